/*
 * Turns the bridge's download commands into engine calls. The two download commands decode their
 * partitionInfo argument, run the image or separate-file engine, and shape its answer into a
 * reply: the error as JSON, or the DownloadResult as a value. The cancel command only raises the
 * shared cancel flag.
 */
#include "workers/commands.hpp"

#include "bridge/records/download.hpp"
#include "workers/cancel.hpp"
#include "workers/download_file.hpp"
#include "workers/download_img.hpp"

namespace quorvane::workers {
namespace {

bridge::Reply reply(const EngineAnswer& answer) {
    if (const auto* error = std::get_if<bridge::EfexError>(&answer)) return bridge::Reply::error_value(bridge::efex_error_to_json(*error));
    return bridge::Reply::value(std::get<bridge::DownloadResult>(answer));
}

}  // namespace

bridge::Reply download_partition(const bridge::Invocation& inv) {
    (void)bridge::arg_app(inv);
    auto request = bridge::decode_arg(inv, "partitionInfo", bridge::decode_partition_download_info);
    auto firmware_path = bridge::arg_text(inv, "firmwarePath");
    return reply(download_partition_from_image(inv.app, request, firmware_path));
}

bridge::Reply download_partition_from_file(const bridge::Invocation& inv) {
    (void)bridge::arg_app(inv);
    auto request = bridge::decode_arg(inv, "partitionInfo", bridge::decode_external_file_download_info);
    return reply(download_partition_from_separate_file(inv.app, request));
}

// Returns at once; the running download sees the request at its next check.
bridge::Reply download_partitions_cancel(const bridge::Invocation&) {
    request_cancel();
    return bridge::Reply::null();
}

}  // namespace quorvane::workers
