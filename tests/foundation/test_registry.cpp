#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST_F(RegistryStore, DamagedFilesReadAsEmpty) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"garbage", "not a registry\n\x01\x02"},
      {"cut short before END", "BRIVEL-REGISTRY 1\nK 4b\nV 4b 61 4 01000000\n"},
      {"odd hex", "BRIVEL-REGISTRY 1\nK 4b\nV 4b 6 4 01000000\nEND\n"},
      {"unknown record", "BRIVEL-REGISTRY 1\nX 4b\nEND\n"},
      {"missing fields", "BRIVEL-REGISTRY 1\nV 4b 61\nEND\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.text);
    EXPECT_FALSE(reg::KeyExists("K"));
    EXPECT_FALSE(reg::QueryValue("K", "a", nullptr, nullptr));
  }
  WriteFile("BRIVEL-REGISTRY 1\nK 4b\nV 4b 61 4 01000000\nEND\n");
  std::vector<uint8_t> data;
  EXPECT_TRUE(reg::QueryValue("K", "a", nullptr, &data));
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 0, 0, 0}));
}

}  // namespace
