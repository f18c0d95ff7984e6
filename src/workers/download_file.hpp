// Writes one partition from a separate file.
#pragma once

#include <memory>

#include "workers/download.hpp"

namespace quorvane::workers {

EngineAnswer download_partition_from_separate_file(const std::shared_ptr<bridge::AppHandle>& app,
                                                   const bridge::ExternalFileDownloadInfo& request);

}  // namespace quorvane::workers
