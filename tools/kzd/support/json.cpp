#include "support/json.h"

#include <cstdio>

namespace kzd_tool {
namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 if none
// starts there (a stray byte, an overlong form, a surrogate, a cut end).
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void AppendEscape(std::string& out, unsigned code) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", code);
  out += escape;
}

}  // namespace

// File names are bytes: UTF-8 passes through, and any byte that is not part
// of well-formed UTF-8 is written as the code point of the same number, so
// that the output is always valid JSON.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      AppendEscape(out, c);
    } else if (c >= 0x80) {
      const std::size_t length = Utf8SequenceAt(text, at);
      if (length == 0) {
        AppendEscape(out, c);
      } else {
        out.append(text, at, length);
        at += length;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++at;
  }
  return out + "\"";
}

}  // namespace kzd_tool
