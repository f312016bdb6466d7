#pragma once
#include <concepts>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tovask {

// A message and, where a lower-level failure caused it, that cause.
struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error c)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(c))) {}

  // The message followed, for each cause in turn, by ": " and the cause's text.
  std::string text() const {
    std::string out = message;
    for (const Error* c = cause.get(); c != nullptr; c = c->cause.get()) {
      out += ": ";
      out += c->message;
    }
    return out;
  }
};

// Either a value or an error.
template <class T>
class Result {
 public:
  // Coroutine machinery needs a default; it holds a default value.
  Result() requires std::default_initializable<T> : v_(T{}) {}
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;

}  // namespace tovask
