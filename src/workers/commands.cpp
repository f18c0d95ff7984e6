#include "workers/commands.hpp"

#include "bridge/not_implemented.hpp"
#include "bridge/records/download.hpp"

namespace quorvane::workers {

bridge::Reply download_partition(const bridge::Invocation& inv) {
    (void)bridge::arg_app(inv);
    (void)bridge::decode_arg(inv, "partitionInfo", bridge::decode_partition_download_info);
    (void)bridge::arg_text(inv, "firmwarePath");
    return bridge::not_implemented("download_partition");
}

bridge::Reply download_partition_from_file(const bridge::Invocation& inv) {
    (void)bridge::arg_app(inv);
    (void)bridge::decode_arg(inv, "partitionInfo", bridge::decode_external_file_download_info);
    return bridge::not_implemented("download_partition_from_file");
}

bridge::Reply download_partitions_cancel(const bridge::Invocation&) { return bridge::not_implemented("download_partitions_cancel"); }

}  // namespace quorvane::workers
