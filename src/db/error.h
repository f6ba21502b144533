#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fb {

// A failed database call. what() is the client library's own message, its
// lines joined by line feeds; gdscode is the first error code of the status.
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, std::intptr_t gdscode = 0, long sqlcode = 0)
      : std::runtime_error(message), gdscode_(gdscode), sqlcode_(sqlcode) {}
  std::intptr_t gdscode() const { return gdscode_; }
  long sqlcode() const { return sqlcode_; }

 private:
  std::intptr_t gdscode_;
  long sqlcode_;
};

// The client library could not be loaded at all.
class ClientLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fb
