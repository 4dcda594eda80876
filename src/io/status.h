// The error type every fallible call returns, and its return-if-error helper.

#pragma once

#include <string>
#include <utility>

namespace stripconv {

// The one error value that travels up to the driver: which file, and what is
// wrong with it. An empty message means success. A dropped one is a lost
// error, so the compiler refuses to let a call's result go unread.
struct [[nodiscard]] Status {
  std::string file;
  std::string message;

  bool ok() const { return message.empty(); }
  std::string ToString() const { return file.empty() ? message : file + ": " + message; }

  static Status Ok() { return {}; }
  static Status Fail(std::string file, std::string message) { return Status{std::move(file), std::move(message)}; }
};

}  // namespace stripconv

// Returns a failed status from the enclosing function; expr is evaluated once.
#define STRIPCONV_RETURN_IF_ERROR(expr)                                      \
  do {                                                                       \
    if (::stripconv::Status status_ = (expr); !status_.ok()) return status_; \
  } while (false)
