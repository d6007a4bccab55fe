#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvane {

/// A failure the user can fix: its message is meant to be shown as it stands.
struct Error {
    std::string message;
};

/// Either a value or an Error; failures travel as data, never as exceptions.
template <typename T>
class ErrorOr {
public:
    /// Holds a value.
    ErrorOr(T value) : state_(std::move(value)) {}
    /// Holds a failure.
    ErrorOr(Error error) : state_(std::move(error)) {}

    /// True when a value is held.
    bool ok() const { return std::holds_alternative<T>(state_); }
    /// Same as ok().
    explicit operator bool() const { return ok(); }

    /// The value; only valid when ok().
    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    /// The failure; only valid when !ok().
    const Error& error() const { return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

/// Returns the failure of an ErrorOr expression from the enclosing function, else yields its value.
#define CORVANE_TRY(expression)                                   \
    ({                                                            \
        auto corvane_try_result = (expression);                   \
        if (!corvane_try_result.ok())                             \
            return corvane_try_result.error();                    \
        std::move(corvane_try_result).value();                    \
    })

}  // namespace corvane
