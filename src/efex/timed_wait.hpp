// The timed wait of a device command: its job runs on the runtime's blocking pool,
// the command waits for it until a deadline, and a job that loses the race is let go
// (never joined, never cancelled) so that it can finish and close its device alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "bridge/runtime.hpp"
#include "efex/outcome.hpp"

namespace quorvane::efex {

using Clock = std::chrono::steady_clock;

// Where the deadline lies when start + seconds cannot be represented: 30 years of
// 365 days ahead, so the command in practice waits for its job.
inline constexpr std::chrono::seconds kFarDeadline{946'080'000};

// The moment `seconds` after `start`, computed without overflow.
Clock::time_point deadline_after(Clock::time_point start, std::uint64_t secs);

namespace detail {

template <class T>
class JobSlot {
public:
    void finish(Outcome<T> outcome) {
        {
            std::lock_guard lock(mutex_);
            if (result_) return;
            result_.emplace(std::move(outcome));
        }
        done_.notify_all();
    }

    // The job's result when it is there at any wake-up, even one after the deadline;
    // empty only when the deadline passed while the job was still running.
    std::optional<Outcome<T>> await(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        done_.wait_until(lock, deadline, [this] { return result_.has_value(); });
        return std::move(result_);
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Outcome<T>> result_;
};

std::uint64_t next_job_id();

// The job as the blocking pool holds it. Its slot is shared with the waiting command,
// which may have left already; a runner destroyed without having run (the pool
// dropped it) reports that as a join failure.
template <class T, class F>
class JobRunner {
public:
    JobRunner(std::shared_ptr<JobSlot<T>> slot, F job, std::uint64_t id)
        : slot_(std::move(slot)), job_(std::move(job)), id_(id) {}
    JobRunner(JobRunner&&) noexcept = default;
    JobRunner& operator=(JobRunner&&) = delete;
    ~JobRunner() {
        if (slot_) slot_->finish(task_error(fmt::format("device job {} was cancelled", id_)));
    }

    void operator()() {
        auto slot = std::move(slot_);
        try {
            slot->finish(job_());
        } catch (const std::exception& e) {
            slot->finish(task_error(fmt::format("device job {} failed: {}", id_, e.what())));
        } catch (...) {
            slot->finish(task_error(fmt::format("device job {} failed", id_)));
        }
    }

private:
    std::shared_ptr<JobSlot<T>> slot_;
    F job_;
    std::uint64_t id_;
};

}  // namespace detail

// Runs `job` (returning Outcome<T>) on the blocking pool and waits for it until
// `timeout_secs` after it was started. A finished job always wins, also over a deadline
// that has passed too. Deadline first: Timeout with `timeout_text`, the job runs on and
// its result is dropped. A job that throws or is dropped unrun: TaskError.
template <class F>
auto run_timed(std::uint64_t timeout_secs, std::string timeout_text, F job,
               bridge::Runtime& runtime = bridge::Runtime::instance()) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    using T = typename Result::value_type;
    auto slot = std::make_shared<detail::JobSlot<T>>();
    runtime.spawn_blocking(detail::JobRunner<T, F>(slot, std::move(job), detail::next_job_id()));
    const auto deadline = deadline_after(Clock::now(), timeout_secs);
    if (auto result = slot->await(deadline)) return std::move(*result);
    return timeout_error(std::move(timeout_text));
}

}  // namespace quorvane::efex
