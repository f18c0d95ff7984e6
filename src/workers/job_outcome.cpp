/*
 * Example deadlines: 1 MiB gives 10 seconds (floor), 5 MiB gives 20, 100 MiB is capped at 120.
 */
#include "workers/job_outcome.hpp"

#include <algorithm>

namespace quorvane::workers {

std::uint64_t verification_deadline_secs(std::uint64_t bytes) {
    const double secs = std::min(120.0, std::max(10.0, static_cast<double>(bytes) / 1048576.0 * 4.0));
    return static_cast<std::uint64_t>(secs);
}

}  // namespace quorvane::workers
