/*
 * Converts between the in-memory store of keys and values and the text form of registry export
 * files, and also reads the program's earlier tagged form. Format writes a version line, then a
 * bracketed header for each key under one fixed root and a line for each value. Parse drops a
 * byte-order mark, splits the text into lines and hands them to a Reader, which files keys and
 * values under their case-folded path and name and keeps the case a key path was first read with.
 * Lines that cannot be read are counted and passed over rather than ending the read, so the caller
 * can tell damage from a sound file.
 */
#include "platform/RegistryText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/Utf8.h"

namespace platform::registry::text {
namespace {

// Written at the top of every file; on reading, it or the older line is skipped only when it is
// the first non-empty line, and a file without either is still read.
constexpr const char* kVersionLine = "Windows Registry Editor Version 5.00";
constexpr const char* kOldVersionLine = "REGEDIT4";
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";
// When the first non-empty line is exactly this, every line after it is read as the earlier tagged
// form instead.
constexpr const char* kEarlierMagic = "BRIVEL-REGISTRY 1";

// Only the types given their own text form; any other type, 2 included, is written as hex(n).
constexpr uint32_t kString = 1;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kDword = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Trims only spaces and tabs; Parse has already removed a carriage return at the end of a line.
std::string Trim(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

// Case-blind match of prefix at s[pos]; false when s ends first, so "DWORD" matches "dword:" only
// if the colon follows.
bool StartsWithNoCase(const std::string& s, size_t pos, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (pos + i >= s.size()) return false;
    if (std::tolower(static_cast<unsigned char>(s[pos + i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A run of 1 to maxDigits hexadecimal digits, the whole text.
bool ParseHexNumber(const std::string& s, size_t maxDigits, uint32_t* out) {
  // Capping the count at 8 digits keeps v * 16 within 32 bits; with maxDigits 2, "1ff" is refused
  // rather than cut to a byte.
  if (s.empty() || s.size() > maxDigits) return false;
  uint32_t v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// ---- Writing

std::string Quote(const std::string& s) {
  // Escapes only backslash and quote, the two escapes ParseQuoted accepts; text with line breaks
  // never gets here as plain text.
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// Text that a quoted string holds as it is: UTF-8 without control characters.
bool IsPlainText(const std::vector<uint8_t>& bytes) {
  // A control byte (zero, CR, LF among them) would break the one-line form, so such a string goes
  // out as hex(1) instead.
  for (uint8_t b : bytes)
    if (b < 0x20 || b == 0x7F) return false;
  return IsValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
    if (i) out += ',';
    out += byte;
  }
  return out;
}

std::string FormatValue(const Value& v) {
  // An empty name is written as "@", which ReadValue reads back as an empty name.
  std::string line = v.name.empty() ? "@" : Quote(v.name);
  line += '=';
  if (v.type == kString && IsPlainText(v.data)) {
    line += Quote(std::string(v.data.begin(), v.data.end()));
  } else if (v.type == kDword && v.data.size() == 4) {
    // The four bytes are little-endian: 78 56 34 12 is written as dword:12345678. A type-4 value
    // of any other length falls through to hex(4).
    const uint32_t n = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
                       static_cast<uint32_t>(v.data[2]) << 16 |
                       static_cast<uint32_t>(v.data[3]) << 24;
    char dword[16];
    std::snprintf(dword, sizeof dword, "dword:%08x", n);
    line += dword;
  } else if (v.type == kBinary) {
    line += "hex:" + HexBytes(v.data);
  } else {
    char prefix[24];
    // Room for "hex(ffffffff):" and its terminator.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
    line += prefix + HexBytes(v.data);
  }
  return line;
}

// ---- Reading

// A quoted text starting at s[*pos] == '"'; *pos ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t* pos, std::string* out) {
  if (*pos >= s.size() || s[*pos] != '"') return false;
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      ++i;
    }
    *out += s[i];
  }
  return false;  // no closing quote
}

class Reader {
 public:
  explicit Reader(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  ParseResult Run() {
    ParseResult result;
    size_t i = 0;
    SkipEmpty(&i);
    if (i < lines_.size() && Trim(lines_[i]) == kEarlierMagic) {
      ReadEarlierForm(i + 1, &result);
      return result;
    }
    if (i < lines_.size() && (Trim(lines_[i]) == kVersionLine || Trim(lines_[i]) == kOldVersionLine))
      ++i;
    Key* key = nullptr;
    for (; i < lines_.size(); ++i) {
      const std::string line = Trim(lines_[i]);
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        // Cleared first, so values under a header that cannot be read are skipped rather than
        // filed under the key above it.
        key = nullptr;
        std::string path;
        if (line.back() == ']' && KeyPath(line.substr(1, line.size() - 2), &path) &&
            Writable(path)) {
          // A repeated header reopens the same key, so its values merge.
          key = &result.store[Fold(path)];
          if (key->path.empty()) key->path = path;
        } else {
          // The values below a header that can't be read have no key to go to.
          ++result.skippedLines;
        }
        continue;
      }
      Value value;
      // A value before any header has no key and is counted as skipped; a repeated name replaces
      // the earlier value.
      if (ReadValue(line, &i, &value) && Writable(value.name) && key) {
        const std::string folded = Fold(value.name);
        key->values[folded] = std::move(value);
      } else {
        ++result.skippedLines;
      }
    }
    return result;
  }

 private:
  void SkipEmpty(size_t* i) const {
    while (*i < lines_.size() && Trim(lines_[*i]).empty()) ++*i;
  }

  // "HKEY_LOCAL_MACHINE\path" gives the path.
  static bool KeyPath(const std::string& inner, std::string* path) {
    const size_t rootLength = std::char_traits<char>::length(kRoot);
    // The root must be followed by a backslash and more; "HKEY_LOCAL_MACHINE\" alone or followed
    // only by backslashes gives an empty path and fails.
    if (!StartsWithNoCase(inner, 0, kRoot) || inner.size() <= rootLength ||
        inner[rootLength] != '\\')
      return false;
    *path = CanonicalPath(inner.substr(rootLength + 1));
    return !path->empty();
  }

  // One value line; a hex value may go on over the lines that follow, which *i then
  // moves past.
  bool ReadValue(const std::string& line, size_t* i, Value* value) const {
    size_t pos = 0;
    // Run passes only non-empty lines, so line[0] exists.
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, &pos, &value->name)) {
      return false;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;

    if (pos < line.size() && line[pos] == '"') {
      std::string text;
      // The closing quote must end the line; anything after it makes the value unreadable.
      if (!ParseQuoted(line, &pos, &text) || pos != line.size()) return false;
      value->type = kString;
      value->data.assign(text.begin(), text.end());
      return true;
    }
    if (StartsWithNoCase(line, pos, "dword:")) {
      uint32_t n = 0;
      // Up to 8 digits, stored little-endian to match FormatValue.
      if (!ParseHexNumber(Trim(line.substr(pos + 6)), 8, &n)) return false;
      value->type = kDword;
      value->data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
      return true;
    }
    if (!StartsWithNoCase(line, pos, "hex")) return false;
    pos += 3;
    // Take the continuation lines first, so that a damaged value is skipped whole.
    // A line that can't be a continuation (it holds more than bytes) is left for the
    // next value.
    std::string bytes = line.substr(pos);
    // A trailing backslash continues the bytes on the next line. When that line holds more than
    // bytes, the value fails and *i is not moved, so Run reads that line again on its own.
    while (!bytes.empty() && bytes.back() == '\\') {
      bytes.pop_back();
      if (*i + 1 >= lines_.size() || !IsByteListLine(lines_[*i + 1])) return false;
      bytes += Trim(lines_[++*i]);
    }
    value->type = kBinary;
    size_t colon = 0;
    if (!bytes.empty() && bytes[0] == '(') {
      const size_t close = bytes.find(')');
      // "hex(n):" gives type n; "hex()" or a missing ")" makes the value unreadable.
      if (close == std::string::npos || !ParseHexNumber(bytes.substr(1, close - 1), 8, &value->type))
        return false;
      colon = close + 1;
    }
    // Bare "hex" or "hex(2)" without a colon fails here.
    if (colon >= bytes.size() || bytes[colon] != ':') return false;
    return ParseByteList(Trim(bytes.substr(colon + 1)), &value->data);
  }

  static bool IsByteListLine(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty()) return false;
    for (char c : t)
      if (HexDigit(c) < 0 && c != ',' && c != '\\' && !IsBlank(c)) return false;
    return true;
  }

  static bool ParseByteList(const std::string& list, std::vector<uint8_t>* out) {
    out->clear();
    // "hex:" with nothing after is a value of zero bytes.
    if (list.empty()) return true;
    std::string token;
    std::istringstream in(list);
    while (std::getline(in, token, ',')) {
      uint32_t b = 0;
      if (!ParseHexNumber(Trim(token), 2, &b)) return false;
      out->push_back(static_cast<uint8_t>(b));
    }
    // getline yields no empty last token, so a trailing comma is caught here, while an empty token
    // in the middle already failed the digit check.
    return list.back() != ',';
  }

  // ---- The earlier form

  static bool FromHex(const std::string& hex, std::string* out) {
    out->clear();
    // Fields are split on blanks, so "-" stands for empty text; otherwise pairs of digits give
    // bytes, "4142" giving "AB".
    if (hex == "-") return true;
    if (hex.empty() || hex.size() % 2) return false;
    for (size_t k = 0; k < hex.size(); k += 2) {
      const int hi = HexDigit(hex[k]), lo = HexDigit(hex[k + 1]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
    }
    return true;
  }

  void ReadEarlierForm(size_t i, ParseResult* result) const {
    result->earlierForm = true;
    bool ended = false;
    for (; i < lines_.size(); ++i) {
      const std::string line = Trim(lines_[i]);
      if (line.empty()) continue;
      std::istringstream fields(line);
      std::string tag, a, b, c, d, extra;
      fields >> tag;
      bool ok = false;
      // END with nothing after it marks the file complete; lines after it are still read.
      if (tag == "END") {
        ok = !(fields >> extra);
        ended = ended || ok;
      } else if (tag == "K") {
        std::string path;
        ok = (fields >> a) && !(fields >> extra) && FromHex(a, &path) &&
             !CanonicalPath(path).empty() && Writable(path);
        if (ok) {
          path = CanonicalPath(path);
          Key& key = result->store[Fold(path)];
          if (key.path.empty()) key.path = path;
        }
      } else if (tag == "V") {
        std::string path, name, data;
        uint32_t type = 0;
        ok = (fields >> a >> b >> c >> d) && !(fields >> extra) && FromHex(a, &path) &&
             FromHex(b, &name) && FromHex(d, &data) && !CanonicalPath(path).empty() &&
             Writable(path) && Writable(name);
        if (ok) {
          char* end = nullptr;
          const unsigned long t = std::strtoul(c.c_str(), &end, 10);
          // The type is a whole decimal field within 32 bits; trailing characters make the line
          // unreadable.
          ok = !c.empty() && *end == '\0' && t <= 0xFFFFFFFFul;
          type = static_cast<uint32_t>(t);
        }
        if (ok) {
          path = CanonicalPath(path);
          Key& key = result->store[Fold(path)];
          if (key.path.empty()) key.path = path;
          key.values[Fold(name)] = Value{name, type, std::vector<uint8_t>(data.begin(), data.end())};
        }
      }
      if (!ok) ++result->skippedLines;
    }
    // Without a valid END line the earlier file counts as cut short, which Load treats as damage.
    result->cutShort = !ended;
  }

  std::vector<std::string> lines_;
};

}  // namespace

// Strips only leading and trailing backslashes: "\Software\X\" gives "Software\X", and inner
// backslashes stay as they are.
std::string CanonicalPath(const std::string& path) {
  size_t first = 0, last = path.size();
  while (first < last && path[first] == '\\') ++first;
  while (last > first && path[last - 1] == '\\') --last;
  return path.substr(first, last - first);
}

std::string Fold(const std::string& text) {
  std::string out = text;
  // Folds byte by byte with the C library's tolower, so lookups and stored keys are folded the
  // same way.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Writable(const std::string& pathOrName) {
  // Built with its length of 3 so that the zero byte is part of the set searched for.
  return pathOrName.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string Format(const Store& store) {
  std::string out = std::string(kVersionLine) + "\n";
  for (const auto& [folded, key] : store) {
    // A blank line before each header; every value of a key follows its header.
    out += "\n[" + std::string(kRoot) + "\\" + key.path + "]\n";
    for (const auto& [name, value] : key.values) out += FormatValue(value) + "\n";
  }
  return out;
}

ParseResult Parse(const std::string& fileText) {
  std::string body = fileText;
  // Drops a UTF-8 byte-order mark that an editor may have added.
  if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line without a line break is still taken, and a closing line break adds no empty line.
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    // Accepts CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return Reader(std::move(lines)).Run();
}

}  // namespace platform::registry::text
