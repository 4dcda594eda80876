#pragma once

#include <string>
#include <utility>

namespace stripconv {

// The one error value that travels up to the driver: which file, and what is
// wrong with it. An empty message means success.
struct Status {
  std::string file;
  std::string message;

  bool ok() const { return message.empty(); }
  std::string ToString() const { return file.empty() ? message : file + ": " + message; }

  static Status Ok() { return {}; }
  static Status Fail(std::string file, std::string message) {
    return Status{std::move(file), std::move(message)};
  }
};

}  // namespace stripconv
