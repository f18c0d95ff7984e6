// Partition download commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::workers {

// Downloads the partition described by partitionInfo from the image at firmwarePath.
bridge::Reply download_partition(const bridge::Invocation& inv);
// Downloads the partition from its own separate file.
bridge::Reply download_partition_from_file(const bridge::Invocation& inv);
bridge::Reply download_partitions_cancel(const bridge::Invocation& inv);

}  // namespace quorvane::workers
