// Start-up builds the application context on a thread of its own with an 8 MiB
// stack and waits for it without a time limit.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace quorvane {

inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;

// Runs `body` on a new thread with an 8 MiB stack and joins it. A failure to create
// the thread ends the process with "unable to create thread with 8MiB stack: <error>";
// a body that ends abnormally ends it with one standard-error line and exit code 101.
void run_on_context_thread(std::function<void()> body);

template <class Builder>
auto build_on_context_thread(Builder build) -> decltype(build()) {
    std::optional<decltype(build())> result;
    run_on_context_thread([&] { result.emplace(build()); });
    return std::move(*result);
}

}  // namespace quorvane
