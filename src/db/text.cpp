/*
 * Converts between Windows-1254 byte strings and UTF-8, one code point at a time. A single
 * byte-to-code-point mapping serves both directions: encoding to 1254 searches it backwards. The
 * strict UTF-8 decoder is shared by the 1254 encoder and the message check, which treat a bad
 * sequence differently: the first substitutes and goes on, the second takes the whole text for
 * 1254.
 */
#include "db/text.h"

#include <cstdint>

namespace fb {

namespace {

// Code points of bytes 0x80–0x9F; 0 where the code page leaves the byte unused.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0,      0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0,      0x0178};

// A byte the code page leaves unused stands for itself (0x81 gives U+0081), so no two bytes share
// a code point and any byte string survives the way to UTF-8 and back.
char32_t Decode1254(unsigned char b) {
  if (b < 0x80) return b;
  if (b < 0xA0) return kHigh[b - 0x80] ? kHigh[b - 0x80] : b;
  switch (b) {
    case 0xD0: return 0x011E;  // Ğ
    case 0xDD: return 0x0130;  // İ
    case 0xDE: return 0x015E;  // Ş
    case 0xF0: return 0x011F;  // ğ
    case 0xFD: return 0x0131;  // ı
    case 0xFE: return 0x015F;  // ş
    default: return b;
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Ğ, U+011E: the upper bits give 0xC4, the lower six give 0x9E.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
size_t DecodeUtf8(const std::string& s, size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  if (b < 0x80) { cp = b; return 1; }
  if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
  else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
  else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
  else return 0;
  // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
  // the string.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest code point by sequence length. It refuses overlong forms: 0xC0 0x80 would
  // otherwise decode to 0.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string Win1254ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char b : bytes) AppendUtf8(out, Decode1254(b));
  return out;
}

std::string Utf8ToWin1254(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(utf8, i, cp);
    // Only one byte is skipped, so the next is tried as a new start: 0xE2 followed by "A" gives
    // "?A".
    if (len == 0) { out += '?'; ++i; continue; }
    i += len;
    char byte = '?';
    if (cp < 0x80) {
      byte = static_cast<char>(cp);
    } else {
      for (unsigned b = 0x80; b <= 0xFF; ++b)
        if (Decode1254(static_cast<unsigned char>(b)) == cp) { byte = static_cast<char>(b); break; }
    }
    out += byte;
  }
  return out;
}

std::string MessageToUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(text, i, cp);
    // One bad sequence anywhere converts the text from its beginning, including parts that were
    // valid UTF-8 so far.
    if (len == 0) return Win1254ToUtf8(text);
    i += len;
  }
  return text;
}

}  // namespace fb
