// How a download's wait for a device job can end.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "bridge/records/device.hpp"

namespace quorvane::workers {

// The job ended through a fault of its own, or the runtime dropped it unrun.
struct JobFailed {
    std::string text;
};

// The deadline passed first; the job runs on unobserved.
struct DeadlinePassed {};

template <class T>
using Waited = std::variant<T, bridge::EfexError, JobFailed, DeadlinePassed>;

using VerifyOutcome = Waited<bridge::VerifyResult>;

// 4 seconds per MiB of the verified bytes, at least 10 and at most 120 seconds.
std::uint64_t verification_deadline_secs(std::uint64_t bytes);

}  // namespace quorvane::workers
