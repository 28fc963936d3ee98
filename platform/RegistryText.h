// The text of the registry file: the form of Windows registry export files.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Brivel]
//   "LanguageFile"="Deutsch.ini"
//   "SPTI"=dword:00000001
//   "Blob"=hex:0a,ff
//
// Strings are quoted with "\\" and "\"" escaped; a DWORD of four bytes is written as
// dword: and eight hexadecimal digits; binary values as hex: and their bytes. Any value
// that none of these holds exactly (a string with a line break, zero byte or bytes that
// are not UTF-8, a DWORD of another length, another type) is written as hex(type):
// and its bytes, so every value reads back byte for byte. "@" names the key's default
// value, whose name is empty.
//
// The reader keeps every value it can read and counts the lines it cannot. It takes
// CR LF or LF line ends, blank lines, ";" comments and hex values continued over
// several lines with a trailing "\", as regedit writes them. It also reads the
// program's earlier form (a "BRIVEL-REGISTRY 1" line, then K and V records with hex
// fields, then END).
//
// Key paths and value names hold no line break, carriage return or zero byte: the
// writer cannot put them on one line, so the reader counts a key or value whose name
// holds one (as the earlier form's hex fields can) as a line it cannot read. What Format
// writes, Parse reads back whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::registry::text {

struct Value {
  std::string name;  // as first written; lookups fold the case
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct Key {
  std::string path;                     // without the root and outer "\"
  std::map<std::string, Value> values;  // by folded name
};

using Store = std::map<std::string, Key>;  // by folded path

// The key path as the store keeps it: leading and trailing "\" removed.
std::string CanonicalPath(const std::string& path);
// Case-folded (ASCII) text, for lookups.
std::string Fold(const std::string& text);

// True when a key path or value name can be written to the file and read back (no line
// break, carriage return or zero byte).
bool Writable(const std::string& pathOrName);

// The file's text for the store.
std::string Format(const Store& store);

struct ParseResult {
  Store store;
  int skippedLines = 0;   // lines that could not be read, and so were left out
  bool earlierForm = false;  // the file was in the program's earlier form
  bool cutShort = false;     // an earlier-form file without its END line
};

ParseResult Parse(const std::string& fileText);

}  // namespace platform::registry::text
