// Failures as values: an Error carries a message text and a kind; Expected<T> holds a value or an
// Error. The kind is what callers decide on, so that no caller reads the wording of a message.
#pragma once

#include <string>
#include <utility>
#include <variant>

class Error {
  public:
    // Only the distinctions some caller acts on; everything else is Other.
    enum class Kind {
        Other,
        // What was asked for does not exist: a program in the search path, a file, an etcd lease.
        NotFound,
    };

    explicit Error(std::string message, Kind kind = Kind::Other)
        : m_message(std::move(message)), m_kind(kind) {}

    static Error notFound(std::string message) { return Error(std::move(message), Kind::NotFound); }

    const std::string& message() const { return m_message; }
    Kind kind() const { return m_kind; }
    bool isNotFound() const { return m_kind == Kind::NotFound; }

  private:
    std::string m_message;
    Kind m_kind;
};

template <class T> class [[nodiscard]] Expected {
  public:
    Expected(T value) : m_state(std::move(value)) {}
    Expected(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(m_state); }

  private:
    std::variant<T, Error> m_state;
};

template <> class [[nodiscard]] Expected<void> {
  public:
    Expected() = default;
    Expected(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

  private:
    Error m_error{std::string()};
    bool m_failed = false;
};
