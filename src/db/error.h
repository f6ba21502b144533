#pragma once
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fb {

// A failed database call. what() is the client library's own message, its
// lines joined by line feeds; gdscode is the first error code of the status,
// codes() every error code it carries, in order; system_error() the operating
// system's error number that the status carries, 0 when it carries none: an
// errno, or a Windows error code (system_error_is_windows()) when a Windows
// server or client reported it.
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, std::intptr_t gdscode = 0, long sqlcode = 0,
        std::vector<std::intptr_t> codes = {}, long system_error = 0, bool system_error_is_windows = false)
      : std::runtime_error(message),
        gdscode_(gdscode),
        sqlcode_(sqlcode),
        codes_(std::move(codes)),
        system_error_(system_error),
        system_error_is_windows_(system_error_is_windows) {
    if (codes_.empty() && gdscode_ != 0) codes_.push_back(gdscode_);
  }
  std::intptr_t gdscode() const { return gdscode_; }
  long sqlcode() const { return sqlcode_; }
  const std::vector<std::intptr_t>& codes() const { return codes_; }
  bool Has(std::intptr_t code) const { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); }
  long system_error() const { return system_error_; }
  bool system_error_is_windows() const { return system_error_is_windows_; }

 private:
  std::intptr_t gdscode_;
  long sqlcode_;
  std::vector<std::intptr_t> codes_;
  long system_error_;
  bool system_error_is_windows_;
};

// True when the failure is of a kind that a value can cause when the server
// converts it to a column's type: longer than the column (or than any text
// parameter), not representable in the column's character set, or not a
// number the column can hold. Whether the value caused it is told by the
// value alone (catalogue's kFits texts); such a value can match no row.
bool IsValueNotComparable(const Error& error);

// True when the call was cancelled (fb_cancel_operation from another thread).
bool IsCancelled(const Error& error);

// True when a table reservation met another transaction's: one that writes
// the table, or holds it reserved itself (the no-wait lock conflict).
bool IsLockConflict(const Error& error);

// True when a text could not be converted between the connection's character
// set and a column's: a value the column cannot hold, or a stored text the
// connection's code page cannot show.
bool IsUnshowableText(const Error& error);

// True when the failure belongs to the database or its connection rather than
// to the statement's values: the database file cannot be read or written (a
// full disk, a file the engine may not write), the database is shut down or
// read-only, the connection is lost or the server going down, or the engine
// itself failed. Every later statement meets it too, so a write that fails
// this way is no refused row. Constraints, truncation, conversion, a
// trigger's exception and another user's lock are the row's own.
bool IsDatabaseFault(const Error& error);

// The client library could not be loaded at all.
class ClientLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fb
