// A language file: an INI file in the Windows profile format that holds the texts of
// the windows, one section per window class.
//
// The reader follows the profile rules the windows rely on:
//  - section names and keys match without regard to case; the first occurrence of a
//    section, and of a key inside it, wins (a later duplicate is never seen);
//  - blanks and tabs around keys and values are trimmed, then a value written as
//    "<text>" loses the two brackets, so "< a >" keeps its inner blanks;
//  - a value that is empty after trimming counts as missing (the caller keeps its
//    current text), while "<>" is a real, empty text;
//  - lines end in CR LF or LF, and a UTF-8 byte-order mark is skipped;
//  - text without the mark is 8-bit text in the character set that the window's
//    "<form>_FontCharset" key names, converted with iconv.
//
// Bad input never throws: a missing, unreadable, over-large or binary file loads as
// an empty file, and an over-long line is skipped.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class LanguageFile {
 public:
  // A file above this size is not a language file.
  static constexpr size_t kMaxFileBytes = 4u << 20;
  // A line above this length is skipped as a whole.
  static constexpr size_t kMaxLineBytes = 8192;

  // Reads and parses the file. False, leaving an empty file, when the file is missing,
  // unreadable, larger than kMaxFileBytes or binary (it holds a zero byte).
  bool Load(const QString& path);
  // Parses file contents by the same rules. False, leaving an empty file, when the
  // bytes are larger than kMaxFileBytes or hold a zero byte.
  bool Parse(std::string_view bytes);

  bool IsEmpty() const { return sections_.empty(); }
  // True when the file began with a UTF-8 byte-order mark.
  bool IsUtf8() const { return utf8_; }

  // The trimmed value with its "<" ">" removed; nullopt when the section or key is
  // missing or the trimmed value is empty.
  std::optional<std::string> RawValue(std::string_view section, std::string_view key) const;
  // RawValue decoded to text: UTF-8 after a byte-order mark, else the character set of
  // the section's formName + "_FontCharset" key.
  std::optional<QString> Text(std::string_view section, std::string_view key,
                              std::string_view formName) const;
  // The number in formName + "_FontCharset", or -1 when it is missing or not a number.
  int FontCharset(std::string_view section, std::string_view formName) const;
  // The number in a key, or nullopt when it is missing or not a whole number.
  std::optional<int> Number(std::string_view section, std::string_view key) const;

 private:
  struct Entry {
    std::string foldedKey;
    std::string value;
  };
  struct Section {
    std::string foldedName;
    std::vector<Entry> entries;
  };

  const Section* FindSection(std::string_view section) const;

  std::vector<Section> sections_;
  bool utf8_ = false;
};

// The iconv name of the code page of a Windows font character set (for example 204,
// RUSSIAN_CHARSET, gives "CP1251"); nullptr for the default and ANSI sets (0, 1),
// -1 and any unknown number, which mean the system's own code page.
const char* CodePageOfCharset(int charset);

// Decodes 8-bit text of a Windows font character set. The system code page is UTF-8
// here; text that is not valid UTF-8 is then read as Western (CP1252), the code page
// that older language files were written in. A byte that the code page cannot map
// becomes U+FFFD.
QString DecodeCharset(std::string_view bytes, int charset);

}  // namespace ui
