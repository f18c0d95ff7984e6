// Writes one partition from a byte range of the firmware image.
#pragma once

#include <memory>
#include <string>

#include "workers/download.hpp"

namespace quorvane::workers {

EngineAnswer download_partition_from_image(const std::shared_ptr<bridge::AppHandle>& app,
                                           const bridge::PartitionDownloadInfo& request, const std::string& firmware_path);

}  // namespace quorvane::workers
