#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

// A failure as services report it: never thrown across signal boundaries, always carrying a
// text that can be shown as it is (it never holds an address, key or token).
struct Error {
    QString domain;      // "network", "http", "database", "auth", "json", "config", ...
    int code = 0;        // network: negative codes (-1009 offline, -1001 time-out, ...); http: status
    QString description; // the text shown to the student
    QString status;      // the service's own status name when it gave one (NOT_FOUND, ...)

    bool isNetwork() const { return domain == QLatin1String("network"); }
};

// A value or an error. Result<std::monostate> stands for "nothing or an error".
template <typename T> class Result {
public:
    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(Error error) { return Result(std::move(error)); }

    bool ok() const { return std::holds_alternative<T>(m_data); }
    const T& value() const { return std::get<T>(m_data); }
    T& value() { return std::get<T>(m_data); }
    const Error& error() const { return std::get<Error>(m_data); }

private:
    explicit Result(T v) : m_data(std::move(v)) {}
    explicit Result(Error e) : m_data(std::move(e)) {}
    std::variant<T, Error> m_data;
};

using VoidResult = Result<std::monostate>;
inline VoidResult voidSuccess() { return VoidResult::success(std::monostate{}); }
