// The ASPI manager module, driven through its two entry points as the drive object
// drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Aspi.h"
#include "SimFixture.h"

namespace {

// A device that notes which thread runs each command, and in what order, and holds
// each command inside the device while the test keeps it shut.
class GateDevice : public platform::Device {
 public:
  platform::PassThroughResult Execute(const platform::PassThroughRequest& request) override {
    std::unique_lock<std::mutex> lock(lock_);
    threads.push_back(std::this_thread::get_id());
    opcodes.push_back(request.cdb[0]);
    maxInside = std::max(maxInside, ++inside_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !shut_; });
    --inside_;
    return {};
  }
  bool GetAddress(platform::ScsiAddress* address) override {
    *address = platform::ScsiAddress{};
    return true;
  }
  uint32_t BusType() override { return platform::kBusTypeAtapi; }
  void Ids(std::string*, std::string*, std::string*, std::string*) override {}

  void Shut(bool shut) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      shut_ = shut;
    }
    changed_.notify_all();
  }
  // True once n commands have come in, within a generous bound.
  bool WaitForCommands(size_t n) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return opcodes.size() >= n; });
  }
  size_t Commands() {
    std::lock_guard<std::mutex> hold(lock_);
    return opcodes.size();
  }

  std::vector<std::thread::id> threads;
  std::vector<uint8_t> opcodes;
  int maxInside = 0;

  // Opens the gate when the scope ends, so that no caller stays held after a failure.
  struct OpenAtEnd {
    GateDevice& device;
    ~OpenAtEnd() { device.Shut(false); }
  };

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool shut_ = false;
  int inside_ = 0;
};

// Offers one GateDevice at adapter 0, target 0 while it lives.
class GateProvider : public platform::DeviceProvider {
 public:
  GateProvider() { platform::RegisterDeviceProvider(this); }
  ~GateProvider() override { platform::UnregisterDeviceProvider(this); }
  std::vector<platform::DeviceDescription> List(int) override {
    platform::DeviceDescription d;
    d.id = "gate";
    d.addressKnown = true;
    return {d};
  }
  std::shared_ptr<platform::Device> Open(const platform::DeviceDescription&, uint32_t*) override {
    return device;
  }
  std::shared_ptr<GateDevice> device = std::make_shared<GateDevice>();
};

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

  // The time-out of every adapter, target and LUN; 0 takes the limit away.
  void SetTimeouts(uint32_t seconds) {
    alignas(8) uint8_t set[16] = {aspi::SC_GETSET_TIMEOUTS, 0, 0xFF, aspi::timeouts::kFlagSet};
    set[aspi::timeouts::kTarget] = set[aspi::timeouts::kLun] = 0xFF;
    platform::PutLe32(set + aspi::timeouts::kTimeout, seconds);
    ASSERT_EQ(send_(set), aspi::SS_COMP);
  }

  // An execute request of this operation code, no data, with its event.
  struct Request {
    alignas(8) uint8_t srb[aspi::exec::kSize] = {aspi::SC_EXEC_SCSI_CMD};
    platform::Handle event = platform::CreateEvent(true, false);
    explicit Request(uint8_t opcode) {
      srb[aspi::kFlags] = aspi::SRB_EVENT_NOTIFY;
      srb[aspi::exec::kCdbLen] = 12;
      srb[aspi::exec::kCdb] = opcode;
      std::memcpy(srb + aspi::exec::kPostProc, &event, sizeof event);
    }
    ~Request() { platform::CloseHandle(event); }
    uint8_t Status() const {
      return std::atomic_ref<const uint8_t>(srb[aspi::kStatus]).load(std::memory_order_acquire);
    }
  };

  // Sends the request from another thread; the future holds what SendASPI32Command
  // returned.
  std::future<uint32_t> SendElsewhere(Request& r) {
    return std::async(std::launch::async, [this, &r] { return send_(r.srb); });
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

// An idle manager runs the command in the caller's thread and returns it complete, as
// the pass-through does: no worker to wake for each command, and none to be woken by.
TEST_F(AspiModule, IdleManagerAnswersInTheCallersThread) {
  GateProvider gate;
  ASSERT_EQ(info_() >> 8, aspi::SS_COMP);
  SetTimeouts(30);
  for (uint8_t opcode : {0x00, 0x1B}) {
    Request r(opcode);
    EXPECT_EQ(send_(r.srb), aspi::SS_COMP);
    EXPECT_EQ(r.Status(), aspi::SS_COMP);
    // The event is signalled too, for a caller that waits whatever the status says.
    EXPECT_EQ(platform::WaitForSingleObject(r.event, 0), platform::WAIT_OBJECT_0);
  }
  const std::vector<std::thread::id> here(2, std::this_thread::get_id());
  EXPECT_EQ(gate.device->threads, here);
}

// A request that comes while another runs is queued: its caller is not held, and the
// worker runs it once the first has ended, never two at once.
TEST_F(AspiModule, RequestWhileAnotherRunsWaitsItsTurnOnTheWorker) {
  GateProvider gate;
  ASSERT_EQ(info_() >> 8, aspi::SS_COMP);
  SetTimeouts(30);
  Request first(0x00), second(0x1B);
  std::future<uint32_t> firstSent, secondSent;
  GateDevice::OpenAtEnd opener{*gate.device};
  gate.device->Shut(true);
  firstSent = SendElsewhere(first);
  ASSERT_TRUE(gate.device->WaitForCommands(1));

  secondSent = SendElsewhere(second);
  ASSERT_EQ(secondSent.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the second caller is held while the first request runs";
  EXPECT_EQ(secondSent.get(), aspi::SS_PENDING);
  EXPECT_EQ(second.Status(), aspi::SS_PENDING);
  EXPECT_EQ(gate.device->Commands(), 1u);

  gate.device->Shut(false);
  EXPECT_EQ(firstSent.get(), aspi::SS_COMP);
  EXPECT_EQ(platform::WaitForSingleObject(second.event, 600000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(second.Status(), aspi::SS_COMP);
  EXPECT_EQ(gate.device->opcodes, (std::vector<uint8_t>{0x00, 0x1B}));
  EXPECT_EQ(gate.device->maxInside, 1);
}

// Without a time-out the device might never answer: the request goes to the worker, so
// its caller keeps its own bounded wait.
TEST_F(AspiModule, RequestWithoutTimeOutNeverHoldsItsCaller) {
  GateProvider gate;
  ASSERT_EQ(info_() >> 8, aspi::SS_COMP);
  SetTimeouts(0);
  Request r(0x00);
  std::future<uint32_t> sent;
  GateDevice::OpenAtEnd opener{*gate.device};
  gate.device->Shut(true);
  sent = SendElsewhere(r);
  const bool returned = sent.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the caller is held inside the device";
  ASSERT_TRUE(gate.device->WaitForCommands(1));
  EXPECT_EQ(r.Status(), aspi::SS_PENDING);
  gate.device->Shut(false);
  EXPECT_EQ(sent.get(), aspi::SS_PENDING);
  EXPECT_EQ(platform::WaitForSingleObject(r.event, 600000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(r.Status(), aspi::SS_COMP);
  EXPECT_NE(gate.device->threads[0], std::this_thread::get_id());
}

}  // namespace
