/*
 * One process-wide atomic flag carries a cancel request from the command side to a running
 * download, which polls it through take_cancel_request at its check points.
 */
#include "workers/cancel.hpp"

#include <atomic>

namespace quorvane::workers {
namespace {

std::atomic<bool> cancel_requested{false};

}  // namespace

void request_cancel() { cancel_requested.exchange(true); }

void clear_cancel_request() { cancel_requested.exchange(false); }

std::optional<bridge::EfexError> take_cancel_request() {
    if (!cancel_requested.load()) return std::nullopt;
    cancel_requested.exchange(false);
    return cancelled_error();
}

bridge::EfexError cancelled_error() { return {-1000, "Cancelled", "Download operation cancelled by user"}; }

}  // namespace quorvane::workers
