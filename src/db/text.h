#pragma once
// Database texts are Windows-1254 byte strings; they are turned into UTF-8
// only where a person reads them.
#include <cstddef>
#include <string>

namespace fb {

std::string Win1254ToUtf8(const std::string& bytes);

// Characters without a place in code page 1254 become '?'.
std::string Utf8ToWin1254(const std::string& utf8);

// Client messages are plain ASCII, but they may quote a file name (UTF-8 on
// POSIX) or a value (WIN1254): keep valid UTF-8, convert anything else.
std::string MessageToUtf8(const std::string& text);

// How many characters a UTF-8 text shows (continuation bytes not counted).
inline size_t Utf8Length(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace fb
