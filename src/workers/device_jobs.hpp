// The device jobs of a download. Each opens its own connection (open, claim,
// version query, one operation, close) under the process-wide device lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "bridge/records/device.hpp"
#include "efex/outcome.hpp"
#include "workers/events.hpp"
#include "workers/job_outcome.hpp"

namespace quorvane::workers {

// One block of the sparse engine, written on the calling thread without a deadline.
std::variant<std::uint64_t, bridge::EfexError> write_block_to_device(std::span<const std::uint8_t> data,
                                                                     std::uint32_t start_sector,
                                                                     const ProgressContext& progress);

// The device's checksum of `size` bytes from `start_sector`, on the blocking pool,
// awaited until `deadline_secs` after the job started.
VerifyOutcome verify_partition_on_device(std::uint32_t start_sector, std::uint64_t size, std::uint64_t deadline_secs);

// Flash access on or off, on the blocking pool, awaited without a time-out. A job
// that ended without an answer counts as done.
std::optional<bridge::EfexError> set_flash_access(bool on);

// The timed wait answers a passed deadline and a job that could not be joined as
// errors of its own; the device library never uses their names.
inline bool is_deadline_passed(const bridge::EfexError& e) { return e.code == -110 && e.name == "Timeout"; }
inline bool is_job_failure(const bridge::EfexError& e) { return e.code == -1 && e.name == "TaskError"; }

template <class T>
Waited<T> to_waited(efex::Outcome<T> outcome) {
    if (outcome.ok()) return std::move(outcome).value();
    const bridge::EfexError& error = outcome.error();
    if (is_deadline_passed(error)) return DeadlinePassed{};
    if (is_job_failure(error)) return JobFailed{error.message};
    return error;
}

}  // namespace quorvane::workers
