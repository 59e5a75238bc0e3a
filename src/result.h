// Result<T>: a value or an error text (the toolchain here predates std::expected).
// Errors are plain messages for the program itself ("bad file name", "empty file"
// ...); they are never shown to the user.
//
//   Result<std::string> r = Read(path);
//   if (!r) return Fail(r.error());
//   use(*r);
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

using Error = std::string;

struct Failure {
  Error message;
};

// Builds the error side of a Result: `return Fail("empty file");`
inline Failure Fail(std::string message) { return Failure{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f.message)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  bool has_value() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error text; empty when the result holds a value.
  const Error& error() const {
    static const Error kNone;
    return ok() ? kNone : std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure f) : err_(std::move(f.message)) {}  // NOLINT

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  bool has_value() const { return ok(); }
  const Error& error() const {
    static const Error kNone;
    return err_ ? *err_ : kNone;
  }

 private:
  std::optional<Error> err_;
};
