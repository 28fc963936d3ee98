// Loading the ASPI manager: each way it can fail shows its own system message box, and
// the quiet check that decides the transport never shows one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"
#include "platform/System.h"
#include "platform/UiHooks.h"

namespace {

struct Box {
  std::string text, caption;
  platform::MessageBoxIcon icon;
};

class AspiLoading : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    platform::SetMessageBoxHandler(
        [this](const std::string& text, const std::string& caption, platform::MessageBoxIcon icon) {
          boxes.push_back({text, caption, icon});
        });
  }
  void TearDown() override {
    platform::SetMessageBoxHandler(nullptr);
    SimWorld::TearDown();
  }
  // Makes LoadLibrary find only the manager of this folder under bin/fake-aspi/ ("" for
  // a folder without any manager).
  void UseManager(const std::string& variant) {
    platform::SetModuleFolderForTesting(
        variant.empty() ? emptyDir_.string() : platform::ExecutableFolder() + "fake-aspi/" + variant);
  }

  std::vector<Box> boxes;
};

struct LoadCase {
  const char* name;
  const char* variant;  // folder under bin/fake-aspi/; "" = no manager at all
  const char* text;
  const char* caption;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class EachLoadFailure : public AspiLoading, public ::testing::WithParamInterface<LoadCase> {};

// Texts and captions as the program has always shown them, misspellings included.
const LoadCase kLoadFailures[] = {
    {"library_missing", "", "LoadLibrary:\nWNASPI32.DLL not found.", "Error FS 002"},
    {"no_support_info", "no-support-info", "GetProcAddress:\nGetASPI32SupportInfo not fount.",
     "Error FS 003"},
    {"no_send_command", "no-send", "GetProcAddress:\npfnSendASPI32Command not found.",
     "Error FS 004"},
    {"status_E1", "old-manager", "Old ASPI manager.", "GetASPISupportInfo:"},
    {"status_E2", "real-mode", "ASPI for Windows does not support real mode.",
     "GetASPISupportInfo:"},
    {"status_E3", "no-aspi", "Could not find the ASPI manager.", "GetASPISupportInfo:"},
    {"other_status", "failed", "Error initializing ASPI.", "GetASPISupportInfo:"},
};

INSTANTIATE_TEST_SUITE_P(SevenBoxes, EachLoadFailure, ::testing::ValuesIn(kLoadFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EachLoadFailure, LoadAspiShowsItsBoxAndKeepsNothing) {
  AtapiDevice device(kTransportSpti);
  ASSERT_TRUE(boxes.empty());
  UseManager(GetParam().variant);

  EXPECT_FALSE(device.LoadAspi());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, GetParam().text);
  EXPECT_EQ(boxes[0].caption, GetParam().caption);
  EXPECT_EQ(boxes[0].icon, platform::MessageBoxIcon::kError);
  EXPECT_EQ(device.aspiModule, nullptr);
  EXPECT_EQ(device.pfnGetAspiSupportInfo, nullptr);
  EXPECT_EQ(device.pfnSendAspiCommand, nullptr);
}

TEST_P(EachLoadFailure, AspiAvailableSaysNoWithoutABox) {
  AtapiDevice device(kTransportSpti);
  UseManager(GetParam().variant);
  EXPECT_FALSE(device.AspiAvailable());
  EXPECT_TRUE(boxes.empty());
}

// Mode 1 asks quietly first: a broken manager turns the transport to SPTI, no box.
TEST_P(EachLoadFailure, AspiModeFallsBackToSptiQuietly) {
  Add();
  UseManager(GetParam().variant);
  AtapiDevice device(kTransportAspi);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(device.useAspi, 0);
  EXPECT_EQ(device.aspiAvailable, 0);
  EXPECT_EQ(device.aspiModule, nullptr);
  ASSERT_EQ(device.DriveCount(), 1);  // found through SPTI instead
  EXPECT_EQ(device.DriveEntryAt(0)->viaAspi, 0);
}

TEST_F(AspiLoading, WorkingManagerLoadsWithoutABox) {
  Add();
  AtapiDevice device(kTransportSpti);
  EXPECT_TRUE(device.AspiAvailable());
  EXPECT_TRUE(device.LoadAspi());
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(device.aspiModule, nullptr);
  EXPECT_NE(device.pfnGetAspiSupportInfo, nullptr);
  EXPECT_NE(device.pfnSendAspiCommand, nullptr);
  device.UnloadAspi();
  EXPECT_EQ(device.aspiModule, nullptr);
  EXPECT_EQ(device.pfnSendAspiCommand, nullptr);
}

// The real manager with no device at all reports "no adapters", which is not 01h.
TEST_F(AspiLoading, ManagerWithoutAdaptersIsAnInitialisationError) {
  AtapiDevice device(kTransportSpti);
  EXPECT_FALSE(device.LoadAspi());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error initializing ASPI.");
}

}  // namespace
