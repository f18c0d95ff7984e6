#include "workers/events.hpp"

#include <string>

#include "bridge/records/download.hpp"

namespace quorvane::workers {
namespace {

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

void emit_download_log(bridge::AppHandle& app, std::string_view level, std::string_view message) {
    emit_quietly(app, "download-log", bridge::DownloadLog{std::string(level), std::string(message)});
}

}  // namespace quorvane::workers
