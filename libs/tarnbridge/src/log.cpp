/*
 * Returns a logger named after the target, reusing one already registered under that name or else
 * registering a clone of the default logger, so it writes to the same sinks.
 */
#include <spdlog/spdlog.h>

#include "internal.hpp"

namespace tarnbridge::detail {

std::shared_ptr<spdlog::logger> target_logger(const std::string& target) {
    if (auto logger = spdlog::get(target)) return logger;
    auto logger = spdlog::default_logger()->clone(target);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        // Another thread registered it first.
        if (auto existing = spdlog::get(target)) return existing;
    }
    return logger;
}

}  // namespace tarnbridge::detail
