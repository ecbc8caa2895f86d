#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace provlink {

// A value, or the reason there is none. Failures travel as values; exceptions
// are kept for internal faults. A union and a flag, as std::expected (C++23)
// holds them: every call passes several results along, and std::variant
// checks each access and destruction for a valueless state that a Result
// never has.
template <class T, class E>
class Result {
 public:
  Result(T value) : ok_(true) { std::construct_at(&value_, std::move(value)); }  // NOLINT(google-explicit-constructor)
  Result(E error) : ok_(false) { std::construct_at(&error_, std::move(error)); }  // NOLINT(google-explicit-constructor)
  Result(const Result&) = delete;
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (ok_) {
      std::construct_at(&value_, std::move(other.value_));
    } else {
      std::construct_at(&error_, std::move(other.error_));
    }
  }
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;
  ~Result() {
    if (ok_) {
      std::destroy_at(&value_);
    } else {
      std::destroy_at(&error_);
    }
  }

  explicit operator bool() const noexcept { return ok_; }

  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  E& error() & { return error_; }
  const E& error() const& { return error_; }

 private:
  // The one member that ok_ names is alive.
  union {
    T value_;
    E error_;
  };
  bool ok_;
};

// Success, or the reason for failure, where success carries no value.
template <class E>
class Result<void, E> {
 public:
  Result() noexcept = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const noexcept { return !error_.has_value(); }

  E& error() & { return *error_; }
  const E& error() const& { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace provlink
