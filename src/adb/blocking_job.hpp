// Runs one job on the runtime's blocking pool and waits for it, answering a job that
// ended abnormally or never ran with the runtime's join-failure text.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "adb/manager.hpp"
#include "bridge/runtime.hpp"

namespace quorvane::adb {

// The text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted_message(std::string_view text);

template <class F>
auto run_blocking_job(F job) -> decltype(job()) {
    using T = decltype(job());
    static std::atomic<std::uint64_t> next_task_id{1};
    std::uint64_t id = next_task_id++;
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    bridge::Runtime::instance().spawn_blocking([promise, job = std::move(job)]() mutable {
        try {
            promise->set_value(job());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return result.get();
    } catch (const AdbFailure&) {
        throw;  // the job's own error answer
    } catch (const std::future_error&) {
        throw AdbFailure(fmt::format("task {} was cancelled", id));
    } catch (const std::exception& e) {
        throw AdbFailure(fmt::format("task {} panicked with message {}", id, quoted_message(e.what())));
    } catch (...) {
        throw AdbFailure(fmt::format("task {} panicked", id));
    }
}

}  // namespace quorvane::adb
