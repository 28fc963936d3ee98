/*
 * Tests OSInfo's registry helpers, executable version and temp folder lookup. The registry helpers
 * run against a registry kept in a file inside a per-test TempFolder. The version and temp folder
 * tests swap in values through platform testing hooks and reset those hooks before they end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TempFolder.h"
#include "drive/OSInfo.h"
#include "platform/Registry.h"
#include "platform/System.h"

namespace {

// The folder member is constructed before SetUp runs, so the registry file path is ready; TearDown
// clears the path with an empty name.
class OSInfoRegistry : public ::testing::Test {
 protected:
  void SetUp() override { platform::registry::SetRegistryFile(folder.File("registry")); }
  void TearDown() override { platform::registry::SetRegistryFile(""); }

  // Writes raw bytes under a chosen type, bypassing OSInfo, so tests can plant values whose size
  // or type OSInfo would never write itself.
  void Store(const std::string& name, uint32_t type, const std::string& bytes) {
    ASSERT_TRUE(platform::registry::CreateKey("SOFTWARE\\Brivel\\"));
    ASSERT_TRUE(platform::registry::SetValue("SOFTWARE\\Brivel\\", name, type, bytes.data(),
                                             bytes.size()));
  }

  TempFolder folder;
  OSInfo os;
};

// A missing value yields the default without creating the key; only the write creates it.
TEST_F(OSInfoRegistry, IntegersUseTheDefaultUntilWrittenAndCreateTheKey) {
  EXPECT_EQ(os.RegReadInt("Brivel", "LAST_DRIVE", 7u), 7u);
  EXPECT_FALSE(platform::registry::KeyExists("SOFTWARE\\Brivel\\"));
  ASSERT_TRUE(os.RegWriteInt("Brivel", "LAST_DRIVE", 0xDEADBEEF));
  EXPECT_TRUE(platform::registry::KeyExists("SOFTWARE\\Brivel\\"));
  EXPECT_EQ(os.RegReadInt("Brivel", "LAST_DRIVE", 7u), 0xDEADBEEFu);
}

// Two binary bytes 05 01 read back as 0x0105, so a short value is accepted and zero-extended,
// while a five-byte DWORD-typed value is rejected and RegReadInt falls back to 3.
TEST_F(OSInfoRegistry, ReadsFailOnSizeNotOnType) {
  Store("short", platform::registry::kBinary, std::string("\x05\x01", 2));
  Store("long", platform::registry::kDword, "12345");
  uint32_t value = 0;
  ASSERT_TRUE(os.RegReadDword("Brivel", "short", &value));
  EXPECT_EQ(value, 0x0105u);
  EXPECT_FALSE(os.RegReadDword("Brivel", "long", &value));
  EXPECT_EQ(os.RegReadInt("Brivel", "long", 3u), 3u);

  // The 0xAA fill exposes any byte written past the stored length; 256 bytes fit the buffer, 257
  // do not.
  uint8_t raw[256];
  std::memset(raw, 0xAA, sizeof raw);
  ASSERT_TRUE(os.RegReadRaw("Brivel", "long", raw));
  EXPECT_EQ(std::memcmp(raw, "12345", 5), 0);
  EXPECT_EQ(raw[5], 0xAA) << "only the stored bytes are copied";
  Store("huge", platform::registry::kBinary, std::string(257, 'x'));
  EXPECT_FALSE(os.RegReadRaw("Brivel", "huge", raw));
  Store("full", platform::registry::kBinary, std::string(256, 'y'));
  EXPECT_TRUE(os.RegReadRaw("Brivel", "full", raw));
}

TEST_F(OSInfoRegistry, StringsReadBackExactlyAsWritten) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain", "English.ini"},
      {"trailing blanks kept, no padding added", "/music/done.wav  "},
      {"empty", ""},
      {"longer than 256 bytes", "/home/user/" + std::string(300, 'p') + "/done.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(os.RegWriteString("Brivel", "ScanDone_SoundFile", c.text));
    EXPECT_EQ(os.RegReadString("Brivel", "ScanDone_SoundFile", "default"), c.text);
  }
  // The read stops at the first zero byte, dropping what follows it.
  Store("zero-terminated", platform::registry::kString, std::string("abc\0junk", 8));
  EXPECT_EQ(os.RegReadString("Brivel", "zero-terminated", "d"), "abc");
  EXPECT_EQ(os.RegReadString("Brivel", "missing", "the default"), "the default");
}

TEST(OSInfoVersion, ShowsThreeOfTheFourNumbers) {
  const platform::FileVersion v{2, 5, 2, 1};
  platform::SetFileVersionForTesting(&v);
  EXPECT_EQ(OSInfo().GetExeVersion(), "2.5.2");
  platform::SetFileVersionForTesting(nullptr);
  EXPECT_EQ(OSInfo().GetExeVersion(), "");
  platform::ResetFileVersionForTesting();
  EXPECT_FALSE(OSInfo().GetExeVersion().empty());
}

// An empty temp path makes GetTempDir return the executable's folder instead.
TEST(OSInfoTempDir, FallsBackToTheProgramFolder) {
  const std::string temp = "/var/tmp/x/";
  platform::SetTempPathForTesting(&temp);
  EXPECT_EQ(OSInfo().GetTempDir(), temp);
  const std::string none;
  platform::SetTempPathForTesting(&none);
  EXPECT_EQ(OSInfo().GetTempDir(), platform::ExecutableFolder());
  platform::SetTempPathForTesting(nullptr);
  EXPECT_TRUE(OSInfo().IsNT());
}

}  // namespace
