// The result of a device job: its value, or the EfexError that ended it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge/records/device.hpp"

namespace quorvane::efex {

using bridge::EfexError;

// Jobs without a value answer this.
struct Done {};

template <class T>
class Outcome {
    static_assert(!std::is_same_v<T, EfexError>);

public:
    using value_type = T;

    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Outcome(EfexError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const EfexError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, EfexError> state_;
};

// The answer of a command whose timer fired before its job finished.
inline EfexError timeout_error(std::string message) { return EfexError{-110, "Timeout", std::move(message)}; }

// The answer of a job that could not be joined: it ended by a fault, or was dropped
// before it ran.
inline EfexError task_error(std::string message) { return EfexError{-1, "TaskError", std::move(message)}; }

}  // namespace quorvane::efex
