// The sparse download engine: reads the image in 256 KiB blocks, expands it through
// the resumable parser and verifies every run of RAW chunks against the device.
#pragma once

#include <memory>

#include "workers/download.hpp"

namespace quorvane::workers::sparse {

inline constexpr std::size_t kReadBlock = 262144;

EngineAnswer download_sparse_partition(const std::shared_ptr<bridge::AppHandle>& app,
                                       const bridge::PartitionDownloadInfo& request, InputFile& input,
                                       const EngineOptions& options = {});

}  // namespace quorvane::workers::sparse
