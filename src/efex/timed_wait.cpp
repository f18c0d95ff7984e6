#include "efex/timed_wait.hpp"

namespace quorvane::efex {

Clock::time_point deadline_after(Clock::time_point start, std::uint64_t secs) {
    // Whole seconds still representable after `start`; comparing counts, never adding
    // first, keeps the arithmetic itself from overflowing.
    const auto headroom = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start).count();
    if (headroom >= 0 && secs <= static_cast<std::uint64_t>(headroom)) {
        return start + std::chrono::seconds(static_cast<std::int64_t>(secs));
    }
    if (headroom >= kFarDeadline.count()) return start + kFarDeadline;
    return Clock::time_point::max();
}

namespace detail {

std::uint64_t next_job_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace quorvane::efex
