/*
 * Tests the registry store, which keeps keys and typed values in one text file chosen with
 * SetRegistryFile and reached through CreateKey, SetValue, QueryValue and KeyExists. The tests
 * cover several behaviours: keys and names match without regard to case, and a write replaces the
 * file by renaming a locked temporary over it. They also check the export text the writer
 * produces, the hand-written variants the reader accepts, and the earlier hex-record form, which
 * is read once and rewritten. Damaged or unreadable files are reported once through
 * TakeDamageReport, and a copy of the damaged file is kept beside it. Temporaries left by killed
 * writers are swept, and a run of failed writes reaches the write-failure handler once. The
 * RegistryText tests drive Parse and Format directly and require that a second round trip changes
 * nothing.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include <cctype>
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Registry.h"
#include "platform/RegistryText.h"

namespace reg = platform::registry;

namespace {

// Each test gets its own TempFolder, with a registry path two folders down that do not exist yet,
// so the store must create them on its first write.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override { reg::SetRegistryFile(folder.File("nested/dir/registry")); }
  // Setting an empty path after each test leaves no test's file selected for the next one.
  void TearDown() override { reg::SetRegistryFile(""); }

  // Puts exact bytes in the registry file without going through the store, so the reader sees text
  // the writer would never produce; the folders are made here because SetUp only chose the path.
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(folder.File("nested/dir"));
    std::ofstream(reg::RegistryFile(), std::ios::binary) << text;
  }

  // The folder the registry path lives in; directory counts and OtherFiles look inside its
  // nested/dir.
  TempFolder folder;
};

TEST_F(RegistryStore, KeyIsCreatedOnFirstWriteAndValuesRoundTrip) {
  EXPECT_FALSE(reg::KeyExists("SOFTWARE\\Brivel\\"));
  // A value needs its key, so SetValue fails before CreateKey has run.
  EXPECT_FALSE(reg::SetValue("SOFTWARE\\Brivel\\", "x", reg::kDword, "abcd", 4))
      << "a value needs its key";
  ASSERT_TRUE(reg::CreateKey("SOFTWARE\\Brivel\\"));
  EXPECT_TRUE(reg::KeyExists("software\\brivel\\")) << "keys match without regard to case";

  // The length 8 is given so the embedded NUL is kept; the bytes also include a newline, '=', a
  // tab, a space and 0xff.
  const std::string binary("a\0b\n=\t \xff", 8);
  ASSERT_TRUE(reg::SetValue("SOFTWARE\\Brivel\\", "Odd Name = [x]", reg::kBinary, binary.data(),
                            binary.size()));
  ASSERT_TRUE(reg::SetValue("SOFTWARE\\Brivel\\", "Empty", reg::kString, "", 0));

  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Both the key and the name are spelled in a different case from when they were written.
  ASSERT_TRUE(reg::QueryValue("SOFTWARE\\BRIVEL\\", "odd name = [X]", &type, &data));
  EXPECT_EQ(type, reg::kBinary);
  EXPECT_EQ(std::string(data.begin(), data.end()), binary);
  ASSERT_TRUE(reg::QueryValue("SOFTWARE\\Brivel\\", "Empty", &type, &data));
  // An empty string value exists and reads back with no bytes, unlike Missing, whose query fails.
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(reg::QueryValue("SOFTWARE\\Brivel\\", "Missing", &type, &data));
}

TEST_F(RegistryStore, WriteReplacesFileAtomicallyAndLeavesNoTemporaries) {
  ASSERT_TRUE(reg::CreateKey("K"));
  ASSERT_TRUE(reg::SetValue("K", "a", reg::kString, "one", 3));
  struct stat before {};
  ASSERT_EQ(::stat(reg::RegistryFile().c_str(), &before), 0);
  ASSERT_TRUE(reg::SetValue("K", "b", reg::kString, "two", 3));
  struct stat after {};
  ASSERT_EQ(::stat(reg::RegistryFile().c_str(), &after), 0);
  // A different inode means the new text went into another file that was renamed over the old one.
  EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced by a rename, not rewritten in place";

  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.File("nested/dir"))) {
    (void)entry;
    ++files;
  }
  // Only the registry file remains, so no temporary outlives a successful write.
  EXPECT_EQ(files, 1);

  std::vector<uint8_t> data;
  // A null type pointer is accepted when only the data is wanted.
  ASSERT_TRUE(reg::QueryValue("K", "a", nullptr, &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "one");
}

TEST_F(RegistryStore, AWriterThatDiedMidWayLeavesTheEarlierValues) {
  ASSERT_TRUE(reg::CreateKey("K"));
  ASSERT_TRUE(reg::SetValue("K", "a", reg::kString, "kept", 4));
  // What a writer killed before its rename leaves behind: a half-written temporary.
  std::ofstream(reg::RegistryFile() + ".Ab12Cd", std::ios::binary) << "BRIVEL-REGISTRY 1\nK 4b\nV 4b";
  std::vector<uint8_t> data;
  ASSERT_TRUE(reg::QueryValue("K", "a", nullptr, &data));
  // The half-written temporary, named as the file plus a dot and six characters, is never read in
  // place of the file, and a later write does not disturb it either.
  EXPECT_EQ(std::string(data.begin(), data.end()), "kept");
  ASSERT_TRUE(reg::SetValue("K", "b", reg::kString, "next", 4));
  ASSERT_TRUE(reg::QueryValue("K", "a", nullptr, &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "kept");
}

TEST_F(RegistryStore, AFolderThatCannotBeMadeFailsTheWrite) {
  std::filesystem::create_directories(folder.File("nested"));
  std::ofstream(folder.File("nested/dir")) << "a file where the folder should be";
  // A plain file sits where the folder must go, so CreateKey fails, and KeyExists shows that no
  // key was kept in memory either.
  EXPECT_FALSE(reg::CreateKey("K"));
  EXPECT_FALSE(reg::KeyExists("K"));
}

// ---- The export form

std::string Dword(uint32_t v) {
  // Packs v least significant byte first: Dword(10) gives 0a 00 00 00, the four bytes a dword
  // value holds.
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// Returns "<missing>" when QueryValue fails, so one EXPECT_EQ can tell an absent value from an
// empty one.
std::string Read(const std::string& key, const std::string& name, uint32_t* type = nullptr) {
  std::vector<uint8_t> data;
  if (!reg::QueryValue(key, name, type, &data)) return "<missing>";
  return std::string(data.begin(), data.end());
}

bool HasLine(const std::string& text, const std::string& line) {
  // Putting a newline before the text and around the line makes only whole lines match, the first
  // line included; the last line matches only if the text ends with a newline.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

const char kKey[] = "SOFTWARE\\Brivel\\";
// The header the store writes first: the version line, a blank line, and the key under
// HKEY_LOCAL_MACHINE without its trailing backslash.
const char kHeader[] = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]\n";

// Each case gives a value and the exact line it must become. Strings go quoted, with backslash and
// quote escaped; those with a line break, NUL, tab, 0x7f or bytes that are not valid UTF-8 go as
// hex(1). Dwords of four bytes go as dword:, other lengths as hex(4). The empty name is written as
// @.
TEST_F(RegistryStore, EveryValueIsWrittenInTheExportFormAndReadsBackByteForByte) {
  const struct {
    std::string name;
    uint32_t type;
    std::string data;
    std::string line;
  } cases[] = {
      {"LanguageFile", reg::kString, "Deutsch.ini", R"("LanguageFile"="Deutsch.ini")"},
      {"Escapes", reg::kString, R"(C:\a "b")", R"("Escapes"="C:\\a \"b\"")"},
      {"Umlaut", reg::kString, "Gr\xc3\xb6\xc3\x9f" "e", "\"Umlaut\"=\"Gr\xc3\xb6\xc3\x9f" "e\""},
      {"Empty", reg::kString, "", R"("Empty"="")"},
      // What a quoted string cannot hold exactly goes as typed bytes.
      {"TwoLines", reg::kString, "a\nb", R"("TwoLines"=hex(1):61,0a,62)"},
      {"WithZero", reg::kString, std::string("ab\0", 3), R"("WithZero"=hex(1):61,62,00)"},
      {"NotUtf8", reg::kString, "\xff" "a", R"("NotUtf8"=hex(1):ff,61)"},
      {"Tab", reg::kString, "a\tb", R"("Tab"=hex(1):61,09,62)"},
      {"Delete", reg::kString, "a\x7f", R"("Delete"=hex(1):61,7f)"},
      {"Overlong", reg::kString, "\xc0\xaf", R"("Overlong"=hex(1):c0,af)"},
      {"Surrogate", reg::kString, "\xed\xa0\x80", R"("Surrogate"=hex(1):ed,a0,80)"},
      {"FourBytes", reg::kString, "\xf0\x9f\x92\xbf", "\"FourBytes\"=\"\xf0\x9f\x92\xbf\""},
      {"SPTI", reg::kDword, Dword(10), R"("SPTI"=dword:0000000a)"},
      {"AllOnes", reg::kDword, Dword(0xFFFFFFFF), R"("AllOnes"=dword:ffffffff)"},
      {"ShortDword", reg::kDword, "\x05\x01", R"("ShortDword"=hex(4):05,01)"},
      {"Blob", reg::kBinary, "\x0a\xff", R"("Blob"=hex:0a,ff)"},
      {"NoBytes", reg::kBinary, "", R"("NoBytes"=hex:)"},
      {"Expand", reg::kExpandString, "%X%", R"("Expand"=hex(2):25,58,25)"},
      {"Odd = [Name] \"q\" \\", reg::kBinary, "\x01", R"("Odd = [Name] \"q\" \\"=hex:01)"},
      {"", reg::kString, "default", R"(@="default")"},
  };
  ASSERT_TRUE(reg::CreateKey(kKey));
  for (const auto& c : cases)
    ASSERT_TRUE(reg::SetValue(kKey, c.name, c.type, c.data.data(), c.data.size())) << c.name;
  // A later write in other case changes the value, not the name.
  ASSERT_TRUE(reg::SetValue(kKey, "SPTI", reg::kDword, Dword(10).data(), 4));
  // "spti" after "SPTI" changes the value but keeps the written name SPTI, which is why the SPTI
  // line check below still holds.
  ASSERT_TRUE(reg::SetValue(kKey, "spti", reg::kDword, Dword(10).data(), 4));

  std::ifstream in(reg::RegistryFile(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind at position 0 returns 0 only when the file starts with kHeader.
  EXPECT_EQ(text.rfind(kHeader, 0), 0u) << text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(HasLine(text, c.line)) << text;
    std::string upper = c.name;
    // Reading with the name upper-cased, and the key in mixed case without its trailing backslash,
    // checks that every case is found by folded name and canonical path; the empty name stays
    // empty.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    uint32_t type = 0;
    EXPECT_EQ(Read("software\\BRIVEL", upper, &type), c.data);
    EXPECT_EQ(type, c.type);
  }
  // A file the store wrote itself reports no damage.
  EXPECT_FALSE(reg::TakeDamageReport(nullptr));

  // Names and keys that one line cannot hold are refused.
  EXPECT_FALSE(reg::SetValue(kKey, "two\nlines", reg::kString, "x", 1));
  EXPECT_FALSE(reg::CreateKey("A\rB"));
  // "\\" leaves no path once its backslashes are dropped, so it is refused like a key holding a
  // line break.
  EXPECT_FALSE(reg::CreateKey("\\"));
}

// Four hand-written versions of the same three values must all read alike, with no damage and no
// kept copy. They cover CR LF line ends, leading blank lines, ';' comments, spaces around '=' and
// in hex lists, upper-case hex, a REGEDIT4 header, a byte-order mark, lower-case root and key, a
// trailing backslash, the short dword "1", a hex list continued on the next line, and no final
// newline.
TEST_F(RegistryStore, ExportsAsPeopleAndRegeditWriteThemAreRead) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF line ends",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]\r\n"
       "\"SPTI\"=dword:00000001\r\n\"LanguageFile\"=\"Deutsch.ini\"\r\n\"Blob\"=hex:0a,ff\r\n"},
      {"blank lines, a comment and a blank line at the end",
       "\n\nWindows Registry Editor Version 5.00\n\n; mended by hand\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]\n\n\"SPTI\"=dword:00000001\n"
       "   \"LanguageFile\" = \"Deutsch.ini\"   \n\"Blob\"=hex:0A, FF\n\n\n"},
      {"REGEDIT4, another case, a byte-order mark, hex over two lines, no version line at all",
       "\xef\xbb\xbfREGEDIT4\n[hkey_local_machine\\software\\brivel\\]\n\"spti\"=DWORD:1\n"
       "\"languagefile\"=\"Deutsch.ini\"\n\"blob\"=hex:0a,\\\n  ff\n"},
      {"no version line", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]\n\"SPTI\"=dword:00000001\n"
                          "\"LanguageFile\"=\"Deutsch.ini\"\n\"Blob\"=hex:0a,ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the file, and the reads below see that case's text.
    WriteFile(c.text);
    uint32_t type = 0;
    EXPECT_EQ(Read(kKey, "SPTI", &type), Dword(1));
    EXPECT_EQ(type, reg::kDword);
    EXPECT_EQ(Read(kKey, "LanguageFile", &type), "Deutsch.ini");
    EXPECT_EQ(type, reg::kString);
    EXPECT_EQ(Read(kKey, "Blob", &type), "\x0a\xff");
    EXPECT_EQ(type, reg::kBinary);
    EXPECT_FALSE(reg::TakeDamageReport(nullptr)) << "nothing in it is damage";
    // Exactly one entry in the folder: a sound file gets no .bad- copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.File("nested/dir")),
                            std::filesystem::directory_iterator()),
              1)
        << "no copy is kept of a sound file";
  }
}

// Files beside the registry file other than itself.
std::vector<std::string> OtherFiles(const std::string& registry) {
  std::vector<std::string> out;
  const std::filesystem::path file(registry);
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    if (entry.path() != file) out.push_back(entry.path().string());
  return out;
}

// Binary mode returns CR and NUL bytes unchanged; a missing file reads as an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each case puts one damaged piece between the good values Before and After, with another key
// after them. A key header without its bracket, or one under another root, loses its own line and
// the value line under it, hence 2. A continuation that never comes loses only its own line, so
// After still reads.
TEST_F(RegistryStore, ADamagedLineLosesOnlyItselfAndTheFileIsKeptAside) {
  const struct {
    const char* name;
    std::string damage;
    int skipped;
  } cases[] = {
      {"a number too long", "\"Bad\"=dword:123456789", 1},
      {"not a number", "\"Bad\"=dword:zz", 1},
      {"no closing quote", "\"Bad\"=\"C:\\\\temp", 1},
      {"an escape the form does not have", "\"Bad\"=\"C:\\temp\"", 1},
      {"a byte that is not hex", "\"Bad\"=hex:0a,1g", 1},
      {"a continuation that never comes", "\"Bad\"=hex:0a,\\", 1},
      {"text after the value", "\"Bad\"=\"x\" y", 1},
      {"no equals sign", "\"Bad\" \"x\"", 1},
      {"an editor's stray text", "this line was typed by mistake", 1},
      {"binary garbage", std::string("\x01\x02\0\xff", 4), 1},
      {"a key header without its bracket, and its values",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\n\"Lost\"=\"x\"\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]",
       2},
      {"a key of another root", "[HKEY_CURRENT_USER\\X]\n\"Lost\"=\"x\"\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(folder.File("nested/dir"));
    // Removes what the previous case left beside the file, its kept copy above all, so each case
    // finds exactly one copy.
    for (const std::string& other : OtherFiles(reg::RegistryFile())) std::filesystem::remove(other);
    const std::string original = std::string(kHeader) + "\"Before\"=\"kept\"\n" + c.damage +
                                 "\n\"After\"=dword:00000007\n\n[HKEY_LOCAL_MACHINE\\Other]\n"
                                 "\"Third\"=hex:01\n";
    WriteFile(original);

    EXPECT_EQ(Read(kKey, "Before"), "kept");
    EXPECT_EQ(Read(kKey, "After"), Dword(7));
    EXPECT_EQ(Read("Other", "Third"), "\x01");
    EXPECT_EQ(Read(kKey, "Bad"), "<missing>");

    reg::DamageReport report;
    // The report is handed out once; later calls return false.
    ASSERT_TRUE(reg::TakeDamageReport(&report));
    EXPECT_FALSE(reg::TakeDamageReport(nullptr)) << "the damage is told once";
    EXPECT_EQ(report.file, reg::RegistryFile());
    EXPECT_TRUE(report.copied);
    EXPECT_FALSE(report.unreadable);
    EXPECT_EQ(report.skippedLines, c.skipped);
    const std::vector<std::string> others = OtherFiles(reg::RegistryFile());
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0], report.keptAs);
    // The copy's name starts with the file's path and ".bad-".
    EXPECT_EQ(report.keptAs.rfind(reg::RegistryFile() + ".bad-", 0), 0u) << report.keptAs;
    EXPECT_EQ(FileBytes(report.keptAs), original) << "the copy is the file as it was";

    // The file now holds what could be read, and later writes keep it.
    ASSERT_TRUE(reg::SetValue(kKey, "Later", reg::kString, "x", 1));
    EXPECT_EQ(Read(kKey, "Before"), "kept");
    EXPECT_EQ(Read(kKey, "After"), Dword(7));
    EXPECT_FALSE(reg::TakeDamageReport(nullptr));
    // Still one copy: the write that followed the damage neither reports it again nor keeps a
    // second copy.
    EXPECT_EQ(OtherFiles(reg::RegistryFile()).size(), 1u);
  }
}

TEST_F(RegistryStore, AFileWithNothingReadableIsKeptAsideAndStartsEmpty) {
  const std::string garbage("\x7f" "ELF\x02\x01\x01\0\0\0\n\xff\xfe", 14);
  WriteFile(garbage);
  EXPECT_FALSE(reg::KeyExists(kKey));
  reg::DamageReport report;
  ASSERT_TRUE(reg::TakeDamageReport(&report));
  EXPECT_TRUE(report.copied);
  // The bytes hold one line break, so they make two lines and both are skipped.
  EXPECT_EQ(report.skippedLines, 2);
  EXPECT_EQ(FileBytes(report.keptAs), garbage);
  // The store starts empty after such a file and takes writes as usual.
  ASSERT_TRUE(reg::CreateKey(kKey));
  EXPECT_TRUE(reg::KeyExists(kKey));
}

TEST_F(RegistryStore, AFileThatCannotBeReadIsLeftAloneAndNotOverwritten) {
  // A folder where the file should be: it opens but does not read.
  std::filesystem::create_directories(reg::RegistryFile());
  EXPECT_FALSE(reg::KeyExists(kKey));
  reg::DamageReport report;
  ASSERT_TRUE(reg::TakeDamageReport(&report));
  // An unreadable file is not copied, and keptAs names the file itself.
  EXPECT_TRUE(report.unreadable);
  EXPECT_FALSE(report.copied);
  EXPECT_EQ(report.keptAs, reg::RegistryFile());
  // Writes fail while the path is a folder, so the folder is never replaced.
  EXPECT_FALSE(reg::CreateKey(kKey));
  EXPECT_TRUE(std::filesystem::is_directory(reg::RegistryFile()));
  EXPECT_FALSE(reg::TakeDamageReport(nullptr)) << "told once, however often it is read";
  EXPECT_TRUE(OtherFiles(reg::RegistryFile()).empty());
}

TEST_F(RegistryStore, AMissingFileStartsEmptyWithoutACopy) {
  EXPECT_FALSE(reg::KeyExists(kKey));
  EXPECT_FALSE(reg::TakeDamageReport(nullptr));
  ASSERT_TRUE(reg::CreateKey(kKey));
  ASSERT_TRUE(reg::SetValue(kKey, "SPTI", reg::kDword, Dword(0).data(), 4));
  EXPECT_TRUE(OtherFiles(reg::RegistryFile()).empty());
  // The smallest file the store writes: the header, then one line for each value, each ending in a
  // newline.
  EXPECT_EQ(FileBytes(reg::RegistryFile()), std::string(kHeader) + "\"SPTI\"=dword:00000000\n");
}

// The earlier form's hex fields.
std::string Hex(const std::string& s) {
  // Two lower-case hex digits for each byte, so Hex("K") gives "4b"; empty input gives "-", which
  // the earlier form reads as no bytes.
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

TEST_F(RegistryStore, TheEarlierFormIsReadOnceAndRewrittenInTheNewForm) {
  const std::string key = Hex("SOFTWARE\\Brivel\\");
  // A V record holds the hex path, the hex name, the decimal type and the hex data. Type 4 comes
  // back as dword:, and type 1 as a quoted string.
  const std::string records = "K " + key + "\nV " + key + " " + Hex("SPTI") + " 4 01000000\nV " +
                              key + " " + Hex("LanguageFile") + " 1 " + Hex("Deutsch.ini") +
                              "\nV " + key + " " + Hex("Empty") + " 1 -\n";
  WriteFile("BRIVEL-REGISTRY 1\n" + records + "END\n\n");  // a blank line after END is no damage
  EXPECT_EQ(Read(kKey, "SPTI"), Dword(1));
  EXPECT_FALSE(reg::TakeDamageReport(nullptr));
  EXPECT_TRUE(OtherFiles(reg::RegistryFile()).empty());
  // The first read rewrote the file in the export form, with no copy. The values are now listed in
  // name order rather than record order.
  EXPECT_EQ(FileBytes(reg::RegistryFile()),
            std::string(kHeader) +
                "\"Empty\"=\"\"\n\"LanguageFile\"=\"Deutsch.ini\"\n\"SPTI\"=dword:00000001\n");

  // Damaged: a bad record and no END. What can be read stays; the file is kept aside.
  const std::string damaged = "BRIVEL-REGISTRY 1\n" + records + "V " + key + " zz 4 01\n";
  WriteFile(damaged);
  EXPECT_EQ(Read(kKey, "LanguageFile"), "Deutsch.ini");
  EXPECT_EQ(Read(kKey, "Empty"), "");
  reg::DamageReport report;
  ASSERT_TRUE(reg::TakeDamageReport(&report));
  EXPECT_EQ(report.skippedLines, 1);
  EXPECT_EQ(FileBytes(report.keptAs), damaged);
  // The damaged earlier form was also rewritten in the export form.
  EXPECT_EQ(FileBytes(reg::RegistryFile()).rfind(kHeader, 0), 0u);
}


// ---- The round trip: what the writer writes, the reader reads back whole

namespace text = platform::registry::text;

// Every key and value of a store, names as written and bytes as hex, one line each.
std::string Describe(const text::Store& store) {
  // Paths, names and data all go through Hex, so line breaks and NULs in them cannot blur the
  // description.
  std::string out;
  for (const auto& [folded, key] : store) {
    out += "K " + Hex(key.path) + "\n";
    for (const auto& [name, value] : key.values)
      out += "  V " + Hex(value.name) + " " + std::to_string(value.type) + " " +
             Hex(std::string(value.data.begin(), value.data.end())) + "\n";
  }
  return out;
}

// One record for EarlierForm: a key path, a value name, a type and raw data bytes.
struct Entry {
  std::string path, name;
  uint32_t type;
  std::string data;
};

// The earlier form's records of the entries (any bytes may stand in their hex fields).
std::string EarlierForm(const std::vector<Entry>& entries) {
  std::string out = "BRIVEL-REGISTRY 1\n";
  for (const Entry& e : entries)
    out += "K " + Hex(e.path) + "\nV " + Hex(e.path) + " " + Hex(e.name) + " " +
           std::to_string(e.type) + " " + Hex(e.data) + "\n";
  return out + "END\n";
}

// Reads the text, writes what it read and reads that again: the second read finds
// nothing damaged and the same keys and values. Returns the first read.
text::ParseResult RoundTrip(const std::string& fileText) {
  text::ParseResult first = text::Parse(fileText);
  const std::string written = text::Format(first.store);
  const text::ParseResult second = text::Parse(written);
  // The text the writer made must parse with nothing skipped, and must not be taken for the
  // earlier form.
  EXPECT_EQ(second.skippedLines, 0) << written;
  EXPECT_FALSE(second.earlierForm);
  EXPECT_EQ(Describe(second.store), Describe(first.store)) << written;
  // Formatting the reread store must give the same bytes again, so Format is stable once the text
  // is in the export form.
  EXPECT_EQ(text::Format(second.store), written) << "the second write is the first";
  return first;
}

const std::vector<std::string>& AwkwardNames() {
  // Names that look like parts of the export form (quotes, backslashes, brackets, '=', comment
  // marks, type prefixes, header lines, a byte-order mark) or that carry unusual bytes. The last
  // group holds a CR, LF or NUL, which must be refused.
  static const std::vector<std::string> names = {
      "", "@", "\"", "\\", "\\\\", "a\"b\\c\"", "[x]", "]", "[", "=", "a=b", "\"=\"", " lead",
      "trail ", "\t", " ", "; comment", "# hash", "hex:00", "dword:00000001", "hex(4):01",
      "\xef\xbb\xbf" "bom", "Gr\xc3\xb6\xc3\x9f" "e", "\xff\xfe", "\xc0\xaf", "\x7f", "\x01\x1f",
      "HKEY_LOCAL_MACHINE\\X", "[HKEY_LOCAL_MACHINE\\X]", "Windows Registry Editor Version 5.00",
      "BRIVEL-REGISTRY 1", "END", std::string(300, 'n'),
      // What one line cannot hold.
      "\n", "a\nb", "\r", "a\rb", "trail\r", "\r\n", std::string("a\0b", 3), std::string(1, '\0')};
  return names;
}

const std::vector<std::string>& AwkwardPaths() {
  // Paths with leading or trailing backslashes and differing case, which canonicalise and fold
  // together, plus paths that contain export syntax.
  static const std::vector<std::string> paths = {
      "SOFTWARE\\Brivel", "\\SOFTWARE\\Brivel\\", "software\\BRIVEL", "a]b", " a ", "[", ";x",
      "a\\\\b", "\xff", "HKEY_LOCAL_MACHINE", "x=y", "\"q\"",
      // Nothing left, or what one line cannot hold.
      "\\", "\\\\", "\n", "a\nb", "x\r", std::string("z\0", 2)};
  return paths;
}

struct AwkwardValue {
  uint32_t type;
  std::string data;
};

const std::vector<AwkwardValue>& AwkwardValues() {
  // Built once; everyByte runs through all 256 byte values.
  static const std::vector<AwkwardValue> values = [] {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    // Dwords of the wrong lengths and types outside the named ones (0, 7, 0x10, 0xFFFFFFFF) must
    // survive as typed bytes.
    return std::vector<AwkwardValue>{
        {reg::kString, ""},          {reg::kString, "plain"},       {reg::kString, "a\"b\\"},
        {reg::kString, "two\nlines"}, {reg::kString, "cr\r"},        {reg::kString, std::string("z\0", 2)},
        {reg::kString, "\xff"},      {reg::kString, everyByte},     {reg::kExpandString, "%X%"},
        {reg::kDword, ""},           {reg::kDword, "\x01"},         {reg::kDword, "\x01\x02\x03"},
        {reg::kDword, "\xff\xff\xff\xff"}, {reg::kDword, "\x01\x02\x03\x04\x05"},
        {reg::kBinary, ""},          {reg::kBinary, everyByte},     {0, "\x00"},
        {7, std::string("a\0b\0\0", 5)}, {0xFFFFFFFF, "x"},          {0x10, "\\"}};
  }();
  return values;
}

// True when s holds no CR, LF or NUL; the length-3 string keeps the NUL in the search set.
bool OnOneLine(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

TEST(RegistryText, EveryAwkwardNameAndValueSurvivesTheRoundTripOrIsRefusedAsDamage) {
  // Names against every value, paths against every name: each file alone, then all
  // of them in one file.
  std::vector<Entry> all;
  // Cycles through the values across path and name pairs, so each pair gets one value without the
  // full product.
  size_t i = 0;
  for (const std::string& name : AwkwardNames())
    for (const AwkwardValue& v : AwkwardValues())
      all.push_back({"SOFTWARE\\Brivel", name, v.type, v.data});
  for (const std::string& path : AwkwardPaths())
    for (const std::string& name : AwkwardNames()) {
      // With 20 values, the 21st pair takes the first value again.
      const AwkwardValue& v = AwkwardValues()[i++ % AwkwardValues().size()];
      all.push_back({path, name, v.type, v.data});
    }
  for (const Entry& e : all) {
    SCOPED_TRACE("path " + Hex(e.path) + ", name " + Hex(e.name) + ", type " + std::to_string(e.type));
    const text::ParseResult read = RoundTrip(EarlierForm({e}));
    // An entry can be written only if its path and name fit on one line and its path keeps
    // something once canonicalised.
    const bool writable = OnOneLine(e.path) && OnOneLine(e.name) && !text::CanonicalPath(e.path).empty();
    // A record that cannot be kept is damage: told, and the file kept aside as it was.
    EXPECT_EQ(read.skippedLines, writable ? 0 : OnOneLine(e.path) && !text::CanonicalPath(e.path).empty() ? 1 : 2);
    // Looks the entry up by folded canonical path and folded name, as the store keys them.
    const auto key = read.store.find(text::Fold(text::CanonicalPath(e.path)));
    const bool kept = key != read.store.end() && key->second.values.count(text::Fold(e.name));
    EXPECT_EQ(kept, writable);
    if (kept) {
      const text::Value& value = key->second.values.at(text::Fold(e.name));
      // The stored name keeps its written form, not the folded one.
      EXPECT_EQ(value.name, e.name);
      EXPECT_EQ(value.type, e.type);
      EXPECT_EQ(std::string(value.data.begin(), value.data.end()), e.data);
    }
  }
  // All the entries in one file, with colliding folded names and refused records together, must
  // still round-trip stably.
  RoundTrip(EarlierForm(all));

  // Every single byte as a name, and every pair of the bytes the form treats specially.
  std::vector<Entry> bytes;
  // The length 17 keeps the leading NUL.
  const std::string special = std::string("\0\t\n\r \"=@;[]\\\x7f\xef\xbb\xbf\xff", 17);
  for (int b = 0; b < 256; ++b) bytes.push_back({"K", std::string(1, static_cast<char>(b)), reg::kDword, "abcd"});
  for (char a : special)
    for (char b : special) bytes.push_back({"K\\" + std::string{a, b}, std::string{b, a}, reg::kString, std::string{a, b}});
  RoundTrip(EarlierForm(bytes));
}

TEST_F(RegistryStore, TheShortestFileWithALineBreakInAKeyPathIsToldDamagedOnceAndThenReadsSound) {
  // A key whose path is a line break, and no END line.
  const std::string original = "BRIVEL-REGISTRY 1\nK 0a";
  WriteFile(original);
  EXPECT_FALSE(reg::KeyExists("\n"));
  reg::DamageReport report;
  ASSERT_TRUE(reg::TakeDamageReport(&report));
  EXPECT_EQ(report.skippedLines, 1);
  EXPECT_EQ(FileBytes(report.keptAs), original);

  // The file the program wrote in its place reads back without damage, again and again.
  EXPECT_FALSE(reg::KeyExists(kKey));
  // The file written after the damage reads back clean.
  EXPECT_FALSE(reg::TakeDamageReport(nullptr)) << FileBytes(reg::RegistryFile());
  ASSERT_TRUE(reg::CreateKey(kKey));
  ASSERT_TRUE(reg::SetValue(kKey, "SPTI", reg::kDword, Dword(1).data(), 4));
  EXPECT_EQ(Read(kKey, "SPTI"), Dword(1));
  EXPECT_FALSE(reg::TakeDamageReport(nullptr));
  // The only other file is the copy kept on the first read.
  EXPECT_EQ(OtherFiles(reg::RegistryFile()).size(), 1u) << "one copy: the file as it first was";

  // A sound earlier-form file with one such name among good values keeps the good ones.
  const std::string key = Hex("SOFTWARE\\Brivel\\");
  // Only the V record whose name holds a line break is lost; LanguageFile survives.
  WriteFile("BRIVEL-REGISTRY 1\nK " + key + "\nV " + key + " " + Hex("Two\nLines") + " 1 " +
            Hex("x") + "\nV " + key + " " + Hex("LanguageFile") + " 1 " + Hex("Deutsch.ini") +
            "\nEND\n");
  EXPECT_EQ(Read(kKey, "LanguageFile"), "Deutsch.ini");
  ASSERT_TRUE(reg::TakeDamageReport(&report));
  EXPECT_EQ(report.skippedLines, 1);
  EXPECT_EQ(Read(kKey, "LanguageFile"), "Deutsch.ini");
  EXPECT_FALSE(reg::TakeDamageReport(nullptr));
}

// ---- Temporaries left by writers that were killed

TEST_F(RegistryStore, TemporariesOfKilledWritersGoWhenTheFileIsFirstUsed) {
  ASSERT_TRUE(reg::CreateKey(kKey));
  ASSERT_TRUE(reg::SetValue(kKey, "a", reg::kString, "kept", 4));
  const std::string file = reg::RegistryFile();
  const std::filesystem::path dir = std::filesystem::path(file).parent_path();
  // Writes a partial earlier-form body, as a writer killed before its rename leaves behind.
  auto make = [](const std::string& path) { std::ofstream(path, std::ios::binary) << "BRIVEL-REGISTRY 1\nK 4b\n"; };
  // Left by writers killed before their rename: nobody holds them.
  for (const char* name : {".Ab12Cd", ".000000", ".zzzzzz"}) make(file + name);
  // One that a writer of another run of the program is still writing: it holds the lock.
  make(file + ".Live12");
  const int live = ::open((file + ".Live12").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // The test holds an exclusive flock on this temporary for the whole test, as a writer still at
  // work would.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  // Names that are not the writer's temporaries stay.
  const std::set<std::string> others = {"registry.bad-20240101-120000", "registry.Ab12C",
                                        "registry.Ab12Cd7", "registry.Ab-2Cd", "other.Ab12Cd",
                                        "registry.Live12"};
  for (const std::string& name : others)
    if (name != "registry.Live12") make((dir / name).string());
  // A folder whose name matches the pattern stays too.
  std::filesystem::create_directory(dir / "registry.Dir123");

  // The next use of the file after this runs the sweep, so the read below triggers it.
  reg::SetRegistryFile(file);  // as when the program starts again
  EXPECT_EQ(Read(kKey, "a"), "kept");
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    left.insert(entry.path().filename().string());
  std::set<std::string> expected = others;
  // Only the three unlocked temporaries are gone.
  expected.insert({"registry", "registry.Dir123"});
  EXPECT_EQ(left, expected);

  // Writes go on beside the live one and leave nothing of their own behind.
  ASSERT_TRUE(reg::SetValue(kKey, "b", reg::kString, "next", 4));
  left.clear();
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, expected);
  ::close(live);
}

// The writer keeps its temporary open, and so keeps the lock that other programs'
// start-up sweeps respect, until the temporary has the file's name: a temporary is never
// closed (unlocked) under its own name, where a sweep would take it for a dead writer's.
TEST_F(RegistryStore, TheTemporaryKeepsItsLockUntilItHasTheFilesName) {
  ASSERT_TRUE(reg::CreateKey(kKey));
  const std::string file = reg::RegistryFile();
  const std::filesystem::path dir = std::filesystem::path(file).parent_path();
  const std::string base = std::filesystem::path(file).filename().string();
  // Nonblocking, so the reading loop ends once the queued events are drained.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_FROM), 0);
  constexpr int kWrites = 5;
  for (int i = 0; i < kWrites; ++i)
    ASSERT_TRUE(reg::SetValue(kKey, "a", reg::kString, "value", 1 + i));

  // The events in order: each write's temporary is moved away from its own name, and
  // closed only under the file's.
  std::vector<std::string> events;
  // Aligned for inotify_event; 64 KiB is ample for ten events.
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    // Each event is a header followed by len name bytes, so the offset advances by both.
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = e->len ? e->name : "";
      // A temporary is the base name, a dot and six characters: base.size() + 7 in all.
      const bool temporary = name.size() == base.size() + 7 && name.compare(0, base.size() + 1, base + ".") == 0;
      if (e->mask & IN_MOVED_FROM) events.push_back(temporary ? "moved temporary" : "moved " + name);
      if (e->mask & IN_CLOSE_WRITE) events.push_back(temporary ? "closed temporary" : "closed " + name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(watch);
  std::vector<std::string> expected;
  // Each write shows one move of its temporary (the rename), then a close under the file's name; a
  // close under a temporary's name never appears.
  for (int i = 0; i < kWrites; ++i) expected.insert(expected.end(), {"moved temporary", "closed " + base});
  EXPECT_EQ(events, expected);
  EXPECT_EQ(Read(kKey, "a"), "value");
}

// ---- A write that fails

TEST_F(RegistryStore, AFailedWriteIsToldOnceUntilAWriteSucceedsAgain) {
  std::vector<reg::WriteFailure> told;
  // Collects each reported failure; the previous handler is restored at the end.
  const reg::WriteFailureHandler previous =
      reg::SetWriteFailureHandler([&told](const reg::WriteFailure& f) { told.push_back(f); });
  // A file where the settings folder should be: nothing can be read, nothing written.
  const std::string blocked = folder.File("blocked");
  std::ofstream(blocked) << "a file";
  // A plain file in the path makes folder creation fail with "Not a directory".
  reg::SetRegistryFile(blocked + "/registry");
  EXPECT_FALSE(reg::CreateKey(kKey));
  EXPECT_FALSE(reg::CreateKey(kKey));
  EXPECT_FALSE(reg::CreateKey("Other"));
  // Three failed writes in a row, one report.
  ASSERT_EQ(told.size(), 1u) << "a run of failed writes is told once";
  EXPECT_EQ(told[0].file, blocked + "/registry");
  EXPECT_EQ(told[0].reason, "Not a directory");

  // A write that succeeds ends the run; the next failure is news again.
  std::filesystem::remove(blocked);
  ASSERT_TRUE(reg::CreateKey(kKey));
  ASSERT_TRUE(reg::SetValue(kKey, "a", reg::kString, "x", 1));
  EXPECT_EQ(told.size(), 1u);
  // blocked is now a folder holding the registry, so remove_all is needed before the plain file
  // goes back.
  std::filesystem::remove_all(blocked);
  std::ofstream(blocked) << "a file again";
  EXPECT_FALSE(reg::CreateKey(kKey));
  EXPECT_EQ(told.size(), 2u);

  // Refusals that are no write are not told: a name one line cannot hold, a missing key.
  std::filesystem::remove(blocked);
  EXPECT_FALSE(reg::SetValue(kKey, "two\nlines", reg::kString, "x", 1));
  EXPECT_FALSE(reg::SetValue("Missing", "a", reg::kString, "x", 1));
  // Neither refusal counts as a failed write, so the count stays 2.
  EXPECT_EQ(told.size(), 2u);
  reg::SetWriteFailureHandler(previous);
}

}  // namespace
