/*
 * Sends a download's progress and log records as events on the app handle. Every emission goes
 * through one helper that swallows any exception, so a failed emit never reaches the flash code.
 * The progress text shows megabytes with one decimal beside the raw byte counts.
 */
#include "workers/events.hpp"

#include <string>

#include <fmt/format.h>

#include "bridge/records/download.hpp"

namespace quorvane::workers {
namespace {

// Both building the OrderedJson and emitting it sit inside the try, so a failure in either is
// dropped.
template <class Record>
void emit_quietly(bridge::AppHandle& app, std::string_view event, const Record& record) {
    try {
        app.emit(event, bridge::OrderedJson(record));
    } catch (...) {
        // A page that cannot be reached must not stop a flash in progress.
    }
}

}  // namespace

void emit_download_progress(bridge::AppHandle& app, std::string_view stage, std::string_view partition_name,
                            std::uint64_t bytes_written, std::uint64_t total_bytes) {
    emit_quietly(app, "download-progress",
                 bridge::DownloadProgress{std::string(stage), std::string(partition_name), bytes_written, total_bytes});
}

void emit_downloading_progress(const ProgressContext& progress, std::uint64_t done) {
    // Example: done 3145728 of total 10485760 for partition boot gives the stage "Downloading boot
    // (3.0MB / 10.0MB)", while the counters still go out as exact bytes.
    emit_download_progress(*progress.app,
                           fmt::format("Downloading {} ({:.1f}MB / {:.1f}MB)", progress.partition_name,
                                       static_cast<double>(done) / 1048576.0,
                                       static_cast<double>(progress.total_bytes) / 1048576.0),
                           progress.partition_name, done, progress.total_bytes);
}

void emit_download_log(bridge::AppHandle& app, std::string_view level, std::string_view message) {
    emit_quietly(app, "download-log", bridge::DownloadLog{std::string(level), std::string(message)});
}

}  // namespace quorvane::workers
