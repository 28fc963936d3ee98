// Big-endian fields of CDBs and replies, copying a reply into the host's buffer, and the
// small readers of profile text the handler groups share.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "simdrive/SimDrive.h"

namespace simdrive {

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void Put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  Put16(p + 1, v);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v);
}

// Copies a reply into the data buffer, as much as the allocation length and the buffer
// both take, and answers good with the bytes moved.
inline Reply Answer(const CommandContext& c, const uint8_t* reply, uint32_t size,
                    uint32_t allocation) {
  const uint32_t n = std::min({size, allocation, c.data ? c.length : 0u});
  if (n > 0) std::memcpy(c.data, reply, n);
  return Reply::Good(n);
}
inline Reply Answer(const CommandContext& c, const std::vector<uint8_t>& reply,
                    uint32_t allocation) {
  return Answer(c, reply.data(), static_cast<uint32_t>(reply.size()), allocation);
}

// Two decimal digits as one BCD byte: 59 -> 59h.
inline uint8_t Bcd(int64_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The text without the blanks and tabs around it.
inline std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Numbers of a profile value: "0x0009, 0x0010 17" -> {9, 16, 17}.
inline std::vector<uint32_t> NumberList(const std::string& text) {
  std::vector<uint32_t> out;
  const char* p = text.c_str();
  while (*p) {
    if (std::isspace(static_cast<unsigned char>(*p)) || *p == ',') {
      ++p;
      continue;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p) break;  // not a number: the rest is ignored
    out.push_back(static_cast<uint32_t>(v));
    p = end;
  }
  return out;
}

}  // namespace simdrive
