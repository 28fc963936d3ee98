#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <cctype>
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Registry.h"

namespace reg = platform::registry;

namespace {

class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override { reg::SetRegistryFile(folder.File("nested/dir/registry")); }
  void TearDown() override { reg::SetRegistryFile(""); }

  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(folder.File("nested/dir"));
    std::ofstream(reg::RegistryFile(), std::ios::binary) << text;
  }

  TempFolder folder;
};

TEST_F(RegistryStore, KeyIsCreatedOnFirstWriteAndValuesRoundTrip) {
  EXPECT_FALSE(reg::KeyExists("SOFTWARE\\Brivel\\"));
  EXPECT_FALSE(reg::SetValue("SOFTWARE\\Brivel\\", "x", reg::kDword, "abcd", 4))
      << "a value needs its key";
  ASSERT_TRUE(reg::CreateKey("SOFTWARE\\Brivel\\"));
  EXPECT_TRUE(reg::KeyExists("software\\brivel\\")) << "keys match without regard to case";

  const std::string binary("a\0b\n=\t \xff", 8);
  ASSERT_TRUE(reg::SetValue("SOFTWARE\\Brivel\\", "Odd Name = [x]", reg::kBinary, binary.data(),
                            binary.size()));
  ASSERT_TRUE(reg::SetValue("SOFTWARE\\Brivel\\", "Empty", reg::kString, "", 0));

  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(reg::QueryValue("SOFTWARE\\BRIVEL\\", "odd name = [X]", &type, &data));
  EXPECT_EQ(type, reg::kBinary);
  EXPECT_EQ(std::string(data.begin(), data.end()), binary);
  ASSERT_TRUE(reg::QueryValue("SOFTWARE\\Brivel\\", "Empty", &type, &data));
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
  EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced by a rename, not rewritten in place";

  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.File("nested/dir"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);

  std::vector<uint8_t> data;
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
  EXPECT_EQ(std::string(data.begin(), data.end()), "kept");
  ASSERT_TRUE(reg::SetValue("K", "b", reg::kString, "next", 4));
  ASSERT_TRUE(reg::QueryValue("K", "a", nullptr, &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "kept");
}

TEST_F(RegistryStore, AFolderThatCannotBeMadeFailsTheWrite) {
  std::filesystem::create_directories(folder.File("nested"));
  std::ofstream(folder.File("nested/dir")) << "a file where the folder should be";
  EXPECT_FALSE(reg::CreateKey("K"));
  EXPECT_FALSE(reg::KeyExists("K"));
}

// ---- The export form

std::string Dword(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

std::string Read(const std::string& key, const std::string& name, uint32_t* type = nullptr) {
  std::vector<uint8_t> data;
  if (!reg::QueryValue(key, name, type, &data)) return "<missing>";
  return std::string(data.begin(), data.end());
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

const char kKey[] = "SOFTWARE\\Brivel\\";
const char kHeader[] = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]\n";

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
  ASSERT_TRUE(reg::SetValue(kKey, "spti", reg::kDword, Dword(10).data(), 4));

  std::ifstream in(reg::RegistryFile(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind(kHeader, 0), 0u) << text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(HasLine(text, c.line)) << text;
    std::string upper = c.name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    uint32_t type = 0;
    EXPECT_EQ(Read("software\\BRIVEL", upper, &type), c.data);
    EXPECT_EQ(type, c.type);
  }
  EXPECT_FALSE(reg::TakeDamageReport(nullptr));

  // Names and keys that one line cannot hold are refused.
  EXPECT_FALSE(reg::SetValue(kKey, "two\nlines", reg::kString, "x", 1));
  EXPECT_FALSE(reg::CreateKey("A\rB"));
  EXPECT_FALSE(reg::CreateKey("\\"));
}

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
    WriteFile(c.text);
    uint32_t type = 0;
    EXPECT_EQ(Read(kKey, "SPTI", &type), Dword(1));
    EXPECT_EQ(type, reg::kDword);
    EXPECT_EQ(Read(kKey, "LanguageFile", &type), "Deutsch.ini");
    EXPECT_EQ(type, reg::kString);
    EXPECT_EQ(Read(kKey, "Blob", &type), "\x0a\xff");
    EXPECT_EQ(type, reg::kBinary);
    EXPECT_FALSE(reg::TakeDamageReport(nullptr)) << "nothing in it is damage";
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

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    ASSERT_TRUE(reg::TakeDamageReport(&report));
    EXPECT_FALSE(reg::TakeDamageReport(nullptr)) << "the damage is told once";
    EXPECT_EQ(report.file, reg::RegistryFile());
    EXPECT_TRUE(report.copied);
    EXPECT_FALSE(report.unreadable);
    EXPECT_EQ(report.skippedLines, c.skipped);
    const std::vector<std::string> others = OtherFiles(reg::RegistryFile());
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0], report.keptAs);
    EXPECT_EQ(report.keptAs.rfind(reg::RegistryFile() + ".bad-", 0), 0u) << report.keptAs;
    EXPECT_EQ(FileBytes(report.keptAs), original) << "the copy is the file as it was";

    // The file now holds what could be read, and later writes keep it.
    ASSERT_TRUE(reg::SetValue(kKey, "Later", reg::kString, "x", 1));
    EXPECT_EQ(Read(kKey, "Before"), "kept");
    EXPECT_EQ(Read(kKey, "After"), Dword(7));
    EXPECT_FALSE(reg::TakeDamageReport(nullptr));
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
  EXPECT_EQ(report.skippedLines, 2);
  EXPECT_EQ(FileBytes(report.keptAs), garbage);
  ASSERT_TRUE(reg::CreateKey(kKey));
  EXPECT_TRUE(reg::KeyExists(kKey));
}

TEST_F(RegistryStore, AFileThatCannotBeReadIsLeftAloneAndNotOverwritten) {
  // A folder where the file should be: it opens but does not read.
  std::filesystem::create_directories(reg::RegistryFile());
  EXPECT_FALSE(reg::KeyExists(kKey));
  reg::DamageReport report;
  ASSERT_TRUE(reg::TakeDamageReport(&report));
  EXPECT_TRUE(report.unreadable);
  EXPECT_FALSE(report.copied);
  EXPECT_EQ(report.keptAs, reg::RegistryFile());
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
  EXPECT_EQ(FileBytes(reg::RegistryFile()), std::string(kHeader) + "\"SPTI\"=dword:00000000\n");
}

// The earlier form's hex fields.
std::string Hex(const std::string& s) {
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
  const std::string records = "K " + key + "\nV " + key + " " + Hex("SPTI") + " 4 01000000\nV " +
                              key + " " + Hex("LanguageFile") + " 1 " + Hex("Deutsch.ini") +
                              "\nV " + key + " " + Hex("Empty") + " 1 -\n";
  WriteFile("BRIVEL-REGISTRY 1\n" + records + "END\n\n");  // a blank line after END is no damage
  EXPECT_EQ(Read(kKey, "SPTI"), Dword(1));
  EXPECT_FALSE(reg::TakeDamageReport(nullptr));
  EXPECT_TRUE(OtherFiles(reg::RegistryFile()).empty());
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
  EXPECT_EQ(FileBytes(reg::RegistryFile()).rfind(kHeader, 0), 0u);
}

}  // namespace
