/*
 * Reads the INI-style language files into memory and turns their values into text. Load reads at
 * most one byte over the size limit and passes the bytes to Parse, which splits them into lines,
 * sections and entries and keeps case-folded names. The lookups build on each other: RawValue
 * finds a section and key and strips the brackets, Number and Text read RawValue, and Text chooses
 * UTF-8 or a code page from the section's "_FontCharset" key. Decoding of 8-bit text goes through
 * iconv, with CP1252 used when bytes are not valid UTF-8 and no code page is named.
 */
#include "ui/LanguageFile.h"

#include <QFile>

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "platform/Utf8.h"

namespace ui {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// ASCII-only case folding. Bytes of multi-byte UTF-8 or code-page characters are left as they are,
// so only A to Z match without regard to case.
char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// iconv from a code page to UTF-8; an unmappable byte becomes U+FFFD and reading
// goes on with the next byte.
QString Iconv(std::string_view bytes, const char* codePage) {
  iconv_t cd = iconv_open("UTF-8", codePage);
  // When iconv does not know the code page, the bytes are taken one to one as Latin-1 rather than
  // lost.
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::string out;
  std::string in(bytes);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // The output buffer is fixed at 1024 bytes. Each call converts as much as fits, and the bytes
    // written so far are appended before the result is checked.
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    // Success means every input byte was used, so inLeft is 0 and the loop ends.
    if (rc != static_cast<size_t>(-1)) continue;
    // E2BIG only means the buffer filled; the next pass gets a fresh buffer and goes on from
    // inPtr.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a cut-off sequence at the end): mark it and go on.
    out += "\xEF\xBF\xBD";
    ++inPtr;
    --inLeft;
    // Resets the converter's shift state so that the byte after the skipped one is read from a
    // clean start.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

bool LanguageFile::Load(const QString& path) {
  sections_.clear();
  utf8_ = false;
  QFile file(path);
  // The sections were already cleared, so a file that cannot be opened leaves the object empty.
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Reading one byte past the limit tells an over-large file (or a device) apart.
  QByteArray bytes = file.read(static_cast<qint64>(kMaxFileBytes) + 1);
  if (bytes.size() > static_cast<qsizetype>(kMaxFileBytes)) return false;
  return Parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool LanguageFile::Parse(std::string_view bytes) {
  sections_.clear();
  utf8_ = false;
  if (bytes.size() > kMaxFileBytes) return false;
  // A zero byte marks the data as binary. It is refused as a whole, not read up to the zero.
  if (bytes.find('\0') != std::string_view::npos) return false;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    utf8_ = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }

  Section* current = nullptr;  // null before the first section and inside a duplicate
  std::vector<std::string> seen;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    // pos may pass the end when the last line has no newline; the loop then stops, so a final line
    // without a newline is still read.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view trimmed = Trim(line);
    // Any trimmed line that starts with "[" is a header, even without "]". The name runs to the
    // first "]" or to the line's end, so "[ TBVSetup ]x" gives "tbvsetup".
    if (!trimmed.empty() && trimmed.front() == '[') {
      current = nullptr;
      // current is already null, so the keys under an over-long header are dropped until the next
      // header.
      if (line.size() > kMaxLineBytes) continue;  // its keys belong to no section
      std::string_view name = trimmed.substr(1);
      if (size_t close = name.find(']'); close != std::string_view::npos)
        name = name.substr(0, close);
      std::string folded = Fold(Trim(name));
      bool duplicate = false;
      for (const Section& s : sections_) duplicate = duplicate || s.foldedName == folded;
      if (duplicate) continue;
      sections_.push_back(Section{folded, {}});
      // This pointer into sections_ stays valid: the vector only grows at a later header, and
      // current is reset to null before that push_back.
      current = &sections_.back();
      continue;
    }
    if (!current || line.size() > kMaxLineBytes) continue;
    // The key ends at the first "=", so a value may itself hold "=" signs.
    size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = Fold(Trim(trimmed.substr(0, eq)));
    if (key.empty()) continue;
    bool duplicate = false;
    for (const Entry& e : current->entries) duplicate = duplicate || e.foldedKey == key;
    if (duplicate) continue;
    // The value is stored trimmed but with any brackets. RawValue removes them, so the empty test
    // there can tell "" apart from "<>".
    current->entries.push_back(Entry{key, std::string(Trim(trimmed.substr(eq + 1)))});
  }
  return true;
}

const LanguageFile::Section* LanguageFile::FindSection(std::string_view section) const {
  const std::string folded = Fold(Trim(section));
  for (const Section& s : sections_)
    if (s.foldedName == folded) return &s;
  return nullptr;
}

std::optional<std::string> LanguageFile::RawValue(std::string_view section,
                                                  std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  const std::string folded = Fold(Trim(key));
  for (const Entry& e : s->entries) {
    if (e.foldedKey != folded) continue;
    // The empty test looks at the value as written, so "<>" gives an empty text.
    if (e.value.empty()) return std::nullopt;
    std::string_view v = e.value;
    // Only a matched pair is removed: "< a >" gives " a ", "<>" gives "", and a lone "<" stays as
    // it is.
    if (v.size() >= 2 && v.front() == '<' && v.back() == '>') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

std::optional<int> LanguageFile::Number(std::string_view section, std::string_view key) const {
  std::optional<std::string> raw = RawValue(section, key);
  if (!raw) return std::nullopt;
  // Trimmed again because bracketed blanks survive RawValue: "< 12 >" gives 12. "12pt", "+12" and
  // values out of int range give nullopt.
  std::string_view v = Trim(*raw);
  int value = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return value;
}

int LanguageFile::FontCharset(std::string_view section, std::string_view formName) const {
  return Number(section, std::string(formName) + "_FontCharset").value_or(-1);
}

std::optional<QString> LanguageFile::Text(std::string_view section, std::string_view key,
                                          std::string_view formName) const {
  std::optional<std::string> raw = RawValue(section, key);
  if (!raw) return std::nullopt;
  // After a byte-order mark every value is UTF-8, and the section's charset key is not read.
  if (utf8_) return QString::fromUtf8(raw->data(), static_cast<qsizetype>(raw->size()));
  return DecodeCharset(*raw, FontCharset(section, formName));
}

const char* CodePageOfCharset(int charset) {
  // The character-set numbers of Windows fonts (wingdi.h) and their code pages.
  struct Row {
    int charset;
    const char* codePage;
  };
  static constexpr Row kRows[] = {
      {2, "ISO-8859-1"},     // SYMBOL_CHARSET: bytes as they are
      {77, "MACINTOSH"},     // MAC_CHARSET
      {128, "CP932"},        // SHIFTJIS_CHARSET
      {129, "CP949"},        // HANGEUL_CHARSET
      {130, "CP1361"},       // JOHAB_CHARSET
      {134, "CP936"},        // GB2312_CHARSET
      {136, "CP950"},        // CHINESEBIG5_CHARSET
      {161, "CP1253"},       // GREEK_CHARSET
      {162, "CP1254"},       // TURKISH_CHARSET
      {163, "CP1258"},       // VIETNAMESE_CHARSET
      {177, "CP1255"},       // HEBREW_CHARSET
      {178, "CP1256"},       // ARABIC_CHARSET
      {186, "CP1257"},       // BALTIC_CHARSET
      {204, "CP1251"},       // RUSSIAN_CHARSET
      {222, "CP874"},        // THAI_CHARSET
      {238, "CP1250"},       // EASTEUROPE_CHARSET
      {255, "CP437"},        // OEM_CHARSET
  };
  // Linear search. 0, 1, -1 and any number not in the table give nullptr.
  for (const Row& row : kRows)
    if (row.charset == charset) return row.codePage;
  return nullptr;
}

QString DecodeCharset(std::string_view bytes, int charset) {
  if (const char* codePage = CodePageOfCharset(charset)) return Iconv(bytes, codePage);
  // Without a named code page, text that is valid UTF-8 is read as UTF-8 and anything else as
  // CP1252.
  if (platform::IsValidUtf8(bytes))
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return Iconv(bytes, "CP1252");
}

}  // namespace ui
