// Device jobs: the one way the program talks to a device.
//
// A device job opens the selected device (or the first matching one when none is
// selected), claims it, queries its version block, runs exactly one operation and
// closes it on every path. The whole job, open to close, holds the process-wide device
// lock, so two jobs never talk to devices at once; a job that outlived its command's
// deadline keeps the lock until it ends and the next job waits for it.
//
//   // On the calling thread (e.g. a download task writing a sparse block):
//   Outcome<Done> r = run_device_job([&](flashwire::DeviceConnection& c) {
//       return c.fes_down(data, size, address, index);
//   });
//
//   // On the blocking pool under a deadline (every command, every raw chunk,
//   // every verification, every flash-access switch):
//   Outcome<flashwire::VerifyAnswer> v = run_timed_device_job(secs, "Verify timeout",
//       [=](flashwire::DeviceConnection& c) { return c.fes_verify_value(addr, size); });
//
// The operation receives a claimed connection whose version block is known and returns
// either a flashwire::Result<T> or an Outcome<T>; the job answers Outcome<T>
// (Outcome<Done> for Result<void>). Library failures become EfexError through the
// wrapper's kinds; a deadline that passes first answers {-110, "Timeout", text}; an
// operation that throws (for instance an allocation that fails) answers
// {-1, "TaskError", ...}. The connection is always closed and the lock always released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include <flashwire/flashwire.hpp>

#include "efex/outcome.hpp"
#include "efex/timed_wait.hpp"

namespace quorvane::efex {

EfexError to_efex_error(const flashwire::DeviceErrorKind& kind);

template <class T>
Outcome<T> lift(flashwire::Result<T> result) {
    if (!result) return to_efex_error(result.error());
    return std::move(result).value();
}

inline Outcome<Done> lift(flashwire::Result<void> result) {
    if (!result) return to_efex_error(result.error());
    return Done{};
}

template <class T>
Outcome<T> lift(Outcome<T> outcome) {
    return outcome;
}

// Held for the whole of every device job and of every scan. Jobs are served first
// come, first served: each takes a ticket as it asks and waits for its turn, so a
// write that timed out and still waits never lands after a later one. It counts the
// jobs that wait, so that a caller can see a job queue behind one that holds the device.
class DeviceLock {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        ++waiting_;
        turn_.wait(guard, [&] { return serving_ == ticket; });
        --waiting_;
    }
    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }
    int waiting() const {
        std::lock_guard guard(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    int waiting_ = 0;
};

DeviceLock& device_lock();

// Opens the selected device (or the first matching one), claims it and queries its
// version block. On failure the connection is closed and the step's error answered.
// The caller holds the device lock.
Outcome<Done> open_selected_device(flashwire::DeviceConnection& connection);

namespace detail {
template <class Op>
using JobOutcome = decltype(lift(std::declval<std::invoke_result_t<Op&, flashwire::DeviceConnection&>>()));
}  // namespace detail

// One device job on the calling thread.
template <class Op>
auto run_device_job(Op op) -> detail::JobOutcome<Op> {
    std::lock_guard lock(device_lock());
    flashwire::DeviceConnection connection;
    if (auto opened = open_selected_device(connection); !opened.ok()) return opened.error();
    // The connection closes itself should the operation throw.
    auto result = lift(op(connection));
    connection.close();
    return result;
}

// One device job on the runtime's blocking pool, waited for until `timeout_secs` after
// it started. `op` is moved into the job, which may outlive the caller.
template <class Op>
auto run_timed_device_job(std::uint64_t timeout_secs, std::string timeout_text, Op op) -> detail::JobOutcome<Op> {
    return run_timed(timeout_secs, std::move(timeout_text), [op = std::move(op)]() mutable { return run_device_job(std::move(op)); });
}

}  // namespace quorvane::efex
