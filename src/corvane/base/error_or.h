#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

/// Who can act on a failure: the user (a file, an input or a request to change) or nobody but a
/// developer (the program or its surroundings misbehaved, for example a worker that died).
enum class ErrorKind { user, internal };

/// A failure; its message is meant to be shown as it stands.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::user;
};

/// Either a value or an Error. Every failure a caller is expected to handle travels as data through
/// ErrorOr, with its kind. An exception means a bug (a broken invariant); the only others left are
/// those of the process itself failing (memory exhausted, the system's random source or digest
/// unavailable), which end the request as an internal error. Input the user can fix never throws.
template <typename T>
class [[nodiscard]] ErrorOr {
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

/// Success without a value, or an Error.
template <>
class [[nodiscard]] ErrorOr<void> {
public:
    /// Success.
    ErrorOr() = default;
    /// Holds a failure.
    ErrorOr(Error error) : error_(std::move(error)) {}

    /// True on success.
    bool ok() const { return !error_.has_value(); }
    /// Same as ok().
    explicit operator bool() const { return ok(); }

    /// Nothing; present so that CORVANE_TRY works on both forms.
    void value() const {}

    /// The failure; only valid when !ok().
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

/// Returns the failure of an ErrorOr expression from the enclosing function, else yields its value.
#define CORVANE_TRY(expression)                 \
    ({                                          \
        auto corvane_try_result = (expression); \
        if (!corvane_try_result.ok())           \
            return corvane_try_result.error();  \
        std::move(corvane_try_result).value();  \
    })

}  // namespace corvane
