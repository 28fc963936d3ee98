// The ASPI manager module, driven through its two entry points as the drive object
// drives it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Aspi.h"
#include "SimFixture.h"

namespace {

class AspiModule : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    module_ = platform::LoadLibrary(aspi::kModuleName);
    ASSERT_NE(module_, nullptr) << "libwnaspi32.so not beside the test";
    info_ = reinterpret_cast<aspi::GetSupportInfoFn>(
        platform::GetProcAddress(module_, aspi::kGetSupportInfoName));
    send_ = reinterpret_cast<aspi::SendCommandFn>(
        platform::GetProcAddress(module_, aspi::kSendCommandName));
    ASSERT_TRUE(info_ && send_);
  }
  void TearDown() override {
    if (module_) platform::FreeLibrary(module_);
    SimWorld::TearDown();
  }

  // Runs an execute request to the end and returns its status.
  uint8_t Execute(uint8_t* srb) {
    platform::Handle event = platform::CreateEvent(true, false);
    srb[aspi::kFlags] |= aspi::SRB_EVENT_NOTIFY;
    std::memcpy(srb + aspi::exec::kPostProc, &event, sizeof event);
    if (send_(srb) == aspi::SS_PENDING) platform::WaitForSingleObject(event, 600000);
    platform::CloseHandle(event);
    return srb[aspi::kStatus];
  }

  platform::ModuleHandle module_ = nullptr;
  aspi::GetSupportInfoFn info_ = nullptr;
  aspi::SendCommandFn send_ = nullptr;
};

TEST_F(AspiModule, SupportInfoCountsAdapters) {
  EXPECT_EQ(info_() >> 8, aspi::SS_NO_ADAPTERS);  // no drive at all
  Add();
  Add("dvd-writer", "dvdplusr-disc");
  EXPECT_EQ(info_(), (uint32_t{aspi::SS_COMP} << 8) | 1);
  Add({{"address", "none"}}, {});  // no address: an adapter of its own
  EXPECT_EQ(info_() & 0xFF, 2u);
}

TEST_F(AspiModule, InquiryAndDeviceTypes) {
  Add();
  Add("dvd-writer", "dvdplusr-disc");
  Add({{"address", "none"}}, {});
  alignas(8) uint8_t inquiry[aspi::inquiry::kSize] = {aspi::SC_HA_INQUIRY};
  EXPECT_EQ(send_(inquiry), aspi::SS_COMP);
  EXPECT_EQ(inquiry[aspi::inquiry::kCount], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 10, 14), "ASPI for WIN32");
  inquiry[aspi::kHaId] = 2;
  EXPECT_EQ(send_(inquiry), aspi::SS_INVALID_HA);

  struct {
    uint8_t adapter, target, lun, status;
  } cases[] = {
      {0, 0, 0, aspi::SS_COMP}, {0, 1, 0, aspi::SS_COMP},      {1, 0, 0, aspi::SS_COMP},
      {0, 2, 0, aspi::SS_NO_DEVICE}, {0, 0, 1, aspi::SS_NO_DEVICE}, {5, 0, 0, aspi::SS_INVALID_HA},
  };
  for (const auto& c : cases) {
    alignas(8) uint8_t srb[aspi::devtype::kSize] = {aspi::SC_GET_DEV_TYPE, 0, c.adapter};
    srb[aspi::devtype::kTarget] = c.target;
    srb[aspi::devtype::kLun] = c.lun;
    EXPECT_EQ(send_(srb), c.status) << int(c.adapter) << ":" << int(c.target) << ":" << int(c.lun);
    if (c.status == aspi::SS_COMP) {
      EXPECT_EQ(srb[aspi::devtype::kDeviceType], 5);
    }
  }
}

TEST_F(AspiModule, TimeoutsApplyToExecuteRequests) {
  auto drive = Add();
  ASSERT_EQ(info_() >> 8, aspi::SS_COMP);
  alignas(8) uint8_t set[16] = {aspi::SC_GETSET_TIMEOUTS, 0, 0xFF, aspi::timeouts::kFlagSet};
  set[aspi::timeouts::kTarget] = set[aspi::timeouts::kLun] = 0xFF;
  platform::PutLe32(set + aspi::timeouts::kTimeout, 7);
  EXPECT_EQ(send_(set), aspi::SS_COMP);
  alignas(8) uint8_t get[16] = {aspi::SC_GETSET_TIMEOUTS, 0, 0, aspi::timeouts::kFlagGet};
  EXPECT_EQ(send_(get), aspi::SS_COMP);
  EXPECT_EQ(platform::GetLe32(get + aspi::timeouts::kTimeout), 7u);

  drive->InjectFault(simdrive::Fault{simdrive::FaultKind::kTimeOut, {}, 0, -1, 1});
  alignas(8) uint8_t srb[aspi::exec::kSize] = {aspi::SC_EXEC_SCSI_CMD};
  srb[aspi::exec::kCdbLen] = 12;  // TEST UNIT READY
  const double before = Now();
  EXPECT_EQ(Execute(srb), aspi::SS_ERR);
  EXPECT_EQ(srb[aspi::exec::kHaStat], aspi::HASTAT_COMMAND_TIMEOUT);
  EXPECT_GE(Now() - before, 7.0);
}

TEST_F(AspiModule, ExecuteReportsTargetStatusAndSense) {
  auto drive = Add("cdrw-drive", "no-disc");
  ASSERT_EQ(info_() >> 8, aspi::SS_COMP);
  alignas(8) uint8_t srb[aspi::exec::kSize] = {aspi::SC_EXEC_SCSI_CMD};
  srb[aspi::exec::kCdbLen] = 12;
  srb[aspi::exec::kSenseLen] = 14;
  EXPECT_EQ(Execute(srb), aspi::SS_ERR);
  EXPECT_EQ(srb[aspi::exec::kTargStat], aspi::STATUS_CHKCOND);
  EXPECT_EQ(srb[aspi::exec::kSense] & 0x7F, 0x70);
  EXPECT_EQ(srb[aspi::exec::kSense + 2], 0x02);
  EXPECT_EQ(srb[aspi::exec::kSense + 12], 0x3A);  // medium not present

  // A request the manager cannot take: no CDB, or data without a buffer.
  alignas(8) uint8_t bad[aspi::exec::kSize] = {aspi::SC_EXEC_SCSI_CMD};
  EXPECT_EQ(send_(bad), aspi::SS_INVALID_SRB);
  bad[aspi::exec::kCdbLen] = 12;
  bad[aspi::kFlags] = aspi::SRB_DIR_IN;
  platform::PutLe32(bad + aspi::exec::kBufLen, 96);
  EXPECT_EQ(send_(bad), aspi::SS_INVALID_SRB);
  alignas(8) uint8_t unknown[aspi::exec::kSize] = {0x42};
  EXPECT_EQ(send_(unknown), aspi::SS_INVALID_CMD);
  EXPECT_EQ(drive->Log().size(), 1u);
}

}  // namespace
