// The two events of a download. Emission never fails towards the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/invocation.hpp"

namespace quorvane::workers {

void emit_download_progress(bridge::AppHandle& app, std::string_view stage, std::string_view partition_name,
                            std::uint64_t bytes_written, std::uint64_t total_bytes);

// The download's log lines exist only as these events; they never reach the
// application's log. `level` is "info", "warn", "error" or "debug".
void emit_download_log(bridge::AppHandle& app, std::string_view level, std::string_view message);

inline void log_info(bridge::AppHandle& app, std::string_view message) { emit_download_log(app, "info", message); }
inline void log_warn(bridge::AppHandle& app, std::string_view message) { emit_download_log(app, "warn", message); }
inline void log_error(bridge::AppHandle& app, std::string_view message) { emit_download_log(app, "error", message); }
inline void log_debug(bridge::AppHandle& app, std::string_view message) { emit_download_log(app, "debug", message); }

}  // namespace quorvane::workers

namespace quorvane::workers {

// What a writer needs to report progress after each device transfer.
struct ProgressContext {
    bridge::AppHandle* app = nullptr;
    std::string_view partition_name;
    std::uint64_t bytes_before = 0;  // counted by the caller before this write
    std::uint64_t total_bytes = 0;
};

// "Downloading <name> (<done>MB / <total>MB)" with `done` of the context's total.
void emit_downloading_progress(const ProgressContext& progress, std::uint64_t done);

}  // namespace quorvane::workers
