// The drive object's command transport against the simulated drive, through both
// transports, on the simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "drive/AtapiDevice.h"
#include "platform/UiHooks.h"
#include "OpenDrive.h"
#include "SimFixture.h"

namespace {

using simdrive::Fault;
using simdrive::FaultKind;

const uint8_t kTestUnitReady[12] = {0x00};
const uint8_t kInquiry96[12] = {0x12, 0, 0, 0, 96, 0};  // INQUIRY, allocation length 96

const char* ModeName(TransportMode m) { return m == kTransportAspi ? "Aspi" : "Spti"; }

// The drive object identifies every drive when it is built; the tests below count only
// the commands they send themselves.
void ForgetEnumeration() {
  for (const auto& d : simdrive::Drives()) d->ClearLog();
}

class DriveObject : public SimWorld, public ::testing::WithParamInterface<TransportMode> {
 protected:
  // A drive object whose entry 0 is the first simulated drive, selected.
  std::unique_ptr<AtapiDevice> Open(TransportMode mode) {
    auto device = std::make_unique<AtapiDevice>(mode);
    EXPECT_EQ(device->useAspi, mode == kTransportAspi ? 1 : 0) << "ASPI manager did not load";
    ForgetEnumeration();
    DriveEntry& e = device->drives[0];
    e.present = 1;
    e.viaAspi = device->useAspi;
    std::memcpy(e.rootPath, "D:\\", 4);
    e.port = 0;  // the simulated drives' adapter when the machine has no drive
    e.target = 0;
    e.lun = 0;
    device->driveCount = 1;
    EXPECT_TRUE(device->SelectDrive(0));
    return device;
  }
};

// ---------------------------------------------------------------------------------------
// The status table

struct StatusCase {
  const char* name;
  TransportMode mode;
  FaultKind fault;
  simdrive::Sense sense;  // for kCheckCondition
  int faultTimes;         // -1 = every command, 0 = no fault
  bool result;
  uint8_t outcome;
  uint8_t senseKey, asc, ascq;
  uint8_t timedOut;
  size_t attempts;        // commands that reached the drive
  double minSeconds;      // modelled time the call takes at least
  uint8_t status = simdrive::kStatusCheckCondition;  // kStatusOnly
  uint32_t osError = 0;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name << "/" << ModeName(c.mode); }

class StatusTable : public SimWorld, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTable, LastStatusFollowsTheTable) {
  const StatusCase& c = GetParam();
  auto drive = Add();
  auto device = OpenFirstSimulatedDrive(c.mode);
  ASSERT_TRUE(device);
  device->SetTimeout(20);
  if (c.faultTimes != 0) {
    Fault f;
    f.kind = c.fault;
    f.sense = c.sense;
    f.times = c.faultTimes;
    f.status = c.status;
    drive->InjectFault(f);
  }
  drive->ClearLog();
  const double before = Now();
  EXPECT_EQ(device->SendCdb(kTestUnitReady, kDataIn, 16), c.result);
  const CommandStatus& s = *device->LastStatus();
  EXPECT_EQ(s.outcome, c.outcome);
  EXPECT_EQ(s.senseKey, c.senseKey);
  EXPECT_EQ(s.asc, c.asc);
  EXPECT_EQ(s.ascq, c.ascq);
  EXPECT_EQ(s.timedOut, c.timedOut);
  EXPECT_EQ(s.cdb[0], 0x00);
  EXPECT_EQ(s.osError, c.osError);
  // The status byte the drive last answered with: GOOD 0 (also when a try after the
  // fault went through), none (0) from a transport failure or time-out; a CHECK
  // CONDITION with sense key 0 is good under SPTI but keeps its status byte.
  auto statusOf = [&c] () -> uint8_t {
    const bool keyZeroUnderSpti = c.mode == kTransportSpti && c.fault == FaultKind::kCheckCondition;
    if (c.faultTimes == 0 || (c.outcome == kOutcomeGood && !keyZeroUnderSpti)) return 0x00;
    switch (c.fault) {
      case FaultKind::kBusy: return 0x08;
      case FaultKind::kStatusOnly: return c.status;
      case FaultKind::kTimeOut:
      case FaultKind::kTransportFailure: return 0x00;
      default: return 0x02;
    }
  };
  EXPECT_EQ(s.scsiStatus, statusOf());
  // The drive moves none of the 16 bytes, but a good command's residue of the whole
  // buffer says nothing: both transports count the whole length. A check condition with
  // sense key 0, good under SPTI, keeps its residue: nothing moved.
  const bool checkedGood = c.mode == kTransportSpti && c.fault == FaultKind::kCheckCondition;
  EXPECT_EQ(s.transferLength, c.result && !checkedGood ? 16u : 0u);
  EXPECT_EQ(drive->Log().size(), c.attempts);
  EXPECT_GE(Now() - before, c.minSeconds);
  EXPECT_GT(s.elapsed, 0.0);
}

const StatusCase kStatusCases[] = {
    // name, mode, fault, sense, times, result, outcome, key, asc, ascq, timedOut, attempts, min s
    {"good", kTransportSpti, FaultKind::kBusy, {}, 0, true, 1, 0, 0, 0, 0, 1, 0},
    {"good", kTransportAspi, FaultKind::kBusy, {}, 0, true, 1, 0, 0, 0, 0, 1, 0},
    {"check_condition", kTransportSpti, FaultKind::kCheckCondition, {5, 0x24, 0}, 1, false, 2, 5, 0x24, 0, 0, 1, 0},
    {"check_condition", kTransportAspi, FaultKind::kCheckCondition, {5, 0x24, 0}, 1, false, 2, 5, 0x24, 0, 0, 1, 0},
    // Sense key 0: good under SPTI; ASPI tries six times, 10 ms apart, then fails.
    {"check_condition_key0", kTransportSpti, FaultKind::kCheckCondition, {0, 0, 0}, -1, true, 1, 0, 0, 0, 0, 1, 0},
    {"check_condition_key0", kTransportAspi, FaultKind::kCheckCondition, {0, 0, 0}, -1, false, 2, 0, 0, 0, 0, 6, 0.050},
    {"check_condition_key0_then_good", kTransportAspi, FaultKind::kCheckCondition, {0, 0, 0}, 3, true, 1, 0, 0, 0, 0, 4, 0.030},
    // Busy: a failed call with ERROR_BUSY under SPTI; ASPI tries six times, 1 s apart.
    {"busy", kTransportSpti, FaultKind::kBusy, {}, -1, false, 0, 0, 0, 0, 0, 1, 0, 0, platform::ERROR_BUSY},
    {"busy", kTransportAspi, FaultKind::kBusy, {}, -1, false, 0, 0, 0, 0, 0, 6, 5.0},
    {"busy_then_good", kTransportAspi, FaultKind::kBusy, {}, 2, true, 1, 0, 0, 0, 0, 3, 2.0},
    // Other statuses without sense are never good either (ASPI keeps the target status:
    // a check condition without sense is tried again like one with sense key 0).
    {"reservation_conflict", kTransportSpti, FaultKind::kStatusOnly, {}, -1, false, 0, 0, 0, 0, 0, 1, 0,
     simdrive::kStatusReservationConflict, platform::ERROR_IO_DEVICE},
    {"reservation_conflict", kTransportAspi, FaultKind::kStatusOnly, {}, -1, false, 0, 0, 0, 0, 0, 1, 0,
     simdrive::kStatusReservationConflict},
    {"task_set_full", kTransportSpti, FaultKind::kStatusOnly, {}, -1, false, 0, 0, 0, 0, 0, 1, 0,
     simdrive::kStatusTaskSetFull, platform::ERROR_IO_DEVICE},
    {"check_condition_without_sense", kTransportSpti, FaultKind::kStatusOnly, {}, -1, false, 0, 0, 0, 0, 0, 1, 0,
     simdrive::kStatusCheckCondition, platform::ERROR_IO_DEVICE},
    {"check_condition_without_sense", kTransportAspi, FaultKind::kStatusOnly, {}, -1, false, 2, 0, 0, 0, 0, 6, 0.050,
     simdrive::kStatusCheckCondition},
    {"not_ready", kTransportSpti, FaultKind::kNotReady, {}, 1, false, 2, 2, 4, 1, 0, 1, 0},
    {"not_ready", kTransportAspi, FaultKind::kNotReady, {}, 1, false, 2, 2, 4, 1, 0, 1, 0},
    {"transport_failure", kTransportSpti, FaultKind::kTransportFailure, {}, 1, false, 0, 0, 0, 0, 0, 1, 0,
     0, platform::ERROR_IO_DEVICE},
    {"transport_failure", kTransportAspi, FaultKind::kTransportFailure, {}, 1, false, 0, 0, 0, 0, 0, 1, 0,
     0, platform::ERROR_IO_DEVICE},
    // Time-out after the 20 s command time-out.
    {"time_out", kTransportSpti, FaultKind::kTimeOut, {}, 1, false, 0, 0, 0, 0, 1, 1, 20.0, 0,
     platform::ERROR_SEM_TIMEOUT},
    {"time_out", kTransportAspi, FaultKind::kTimeOut, {}, 1, false, 0, 0, 0, 0, 1, 1, 20.0, 0,
     platform::ERROR_SEM_TIMEOUT},
};

INSTANTIATE_TEST_SUITE_P(BothTransports, StatusTable, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) {
                           return std::string(info.param.name) + "_" + ModeName(info.param.mode);
                         });

// ---------------------------------------------------------------------------------------
// Transfer length, buffers passed, no drive

TEST_P(DriveObject, TransferLengthIsReportedUnderSptiAndRequestedUnderAspi) {
  Add();
  auto device = Open(GetParam());
  // The drive answers 96 bytes of a 200-byte transfer.
  ASSERT_TRUE(device->SendCdb(kInquiry96, kDataIn, 200));
  EXPECT_EQ(device->LastStatus()->transferLength, GetParam() == kTransportAspi ? 200u : 96u);
  EXPECT_EQ(device->ReadBuf()[0], 0x05);  // peripheral type: CD/DVD
  EXPECT_EQ(std::string(reinterpret_cast<char*>(device->ReadBuf()) + 8, 6), "SIMDRV");
}

// A reply shorter than the transfer, with the residue reported exactly or (as several
// Linux drivers do) as the whole buffer, which counts as all of it moved: the bytes the
// drive did not send read as 0, never as what an earlier command left there. Only the
// command's own length is cleared, and a command that reaches no drive clears nothing.
TEST_P(DriveObject, BytesPastAShortReplyReadAsZero) {
  const uint8_t supportedPages[12] = {0x12, 0x01, 0x00, 0x00, 96};  // INQUIRY page 00h: 6 bytes
  for (const char* residue : {"exact", "whole"}) {
    SCOPED_TRACE(residue);
    simdrive::RemoveAllDrives();
    Add({{"residue", residue}}, {});
    auto device = Open(GetParam());
    uint8_t* buffer = device->ReadBuf();
    std::memset(buffer, 0xA5, 256);  // an earlier reply
    ASSERT_TRUE(device->SendCdb(supportedPages, kDataIn, 96));
    EXPECT_EQ(buffer[1], 0x00);
    EXPECT_EQ(buffer[3], 2);  // two pages: 00h and 80h
    EXPECT_EQ(buffer[5], 0x80);
    EXPECT_TRUE(std::all_of(buffer + 6, buffer + 96, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(buffer + 96, buffer + 256, [](uint8_t b) { return b == 0xA5; }));

    // A failed data-in command leaves nothing of the earlier reply either.
    std::memset(buffer, 0xA5, 256);
    const uint8_t unknown[12] = {0xFF};
    EXPECT_FALSE(device->SendCdb(unknown, kDataIn, 128));
    EXPECT_TRUE(std::all_of(buffer, buffer + 128, [](uint8_t b) { return b == 0; }));

    std::memset(buffer, 0xA5, 256);
    device->CloseDrive();
    EXPECT_FALSE(device->SendCdb(supportedPages, kDataIn, 96));
    EXPECT_TRUE(std::all_of(buffer, buffer + 256, [](uint8_t b) { return b == 0xA5; }));
  }
}

TEST_P(DriveObject, LengthZeroOrNoDataPassesNoBuffer) {
  auto drive = Add();
  auto device = Open(GetParam());
  struct {
    DataDirection direction;
    uint32_t length;
  } cases[] = {{kDataIn, 0}, {kNoData, 16}, {kDataOut, 0}};
  for (const auto& c : cases) {
    drive->ClearLog();
    EXPECT_TRUE(device->SendCdb(kTestUnitReady, c.direction, c.length));
    ASSERT_EQ(drive->Log().size(), 1u);
    EXPECT_EQ(drive->Log()[0].direction, 2) << int(c.direction) << "/" << c.length;
    EXPECT_EQ(drive->Log()[0].length, 0u);
    if (GetParam() == kTransportSpti) {
      EXPECT_EQ(device->passThroughBlock.dataBuffer, nullptr);
    } else {
      void* pointer = &pointer;
      std::memcpy(&pointer, device->aspiRequest + aspi::exec::kBufPointer, sizeof pointer);
      EXPECT_EQ(pointer, nullptr);
    }
  }
}

TEST_P(DriveObject, CommandWithoutDriveLeavesLastStatusUntouched) {
  auto drive = Add();
  auto device = std::make_unique<AtapiDevice>(GetParam());  // nothing selected yet
  CommandStatus sentinel;
  sentinel.outcome = 2;
  sentinel.senseKey = 3;
  sentinel.elapsed = 1.5;
  sentinel.cdb[0] = 0x99;
  device->lastStatus = sentinel;
  EXPECT_FALSE(device->SendCdb(kTestUnitReady, kDataIn, 16));
  EXPECT_TRUE(device->lastStatus == sentinel);

  device = Open(GetParam());
  ASSERT_TRUE(device->SendCdb(kInquiry96, kDataIn, 96));
  const CommandStatus after = device->lastStatus;
  device->CloseDrive();
  EXPECT_EQ(device->currentIndex, 0);  // the index stays
  EXPECT_FALSE(device->SendCdb(kTestUnitReady, kDataIn, 16));
  EXPECT_TRUE(device->lastStatus == after);
  EXPECT_EQ(drive->Log().size(), 1u);  // only the INQUIRY reached the drive
}

// A length above the buffer's capacity never reaches the transport.
TEST_P(DriveObject, LengthAboveCapacityFailsBeforeTheTransport) {
  auto drive = Add();
  auto device = Open(GetParam());
  drive->InjectFault(Fault{FaultKind::kCheckCondition, {5, 0x24, 0}, 0, -1, 1});
  ASSERT_FALSE(device->SendCdb(kTestUnitReady, kDataIn, 16));  // leaves sense behind
  drive->ClearLog();
  const uint8_t read10[12] = {0x28, 0, 0, 0, 0, 0, 0, 0, 49};  // READ(10), 49 blocks
  for (DataDirection d : {kDataIn, kDataOut}) {
    EXPECT_FALSE(device->SendCdb(read10, d, AtapiDevice::kDefaultBufferSize + 1));
    const CommandStatus& s = *device->LastStatus();
    EXPECT_EQ(s.outcome, 0);
    EXPECT_EQ(s.senseKey, 0);
    EXPECT_EQ(s.asc, 0);
    EXPECT_EQ(s.transferLength, 0u);
    EXPECT_EQ(s.cdb[0], 0x28);
    EXPECT_EQ(s.cdb[8], 49);
  }
  EXPECT_TRUE(drive->Log().empty());
}

// After a failed growth nothing writes through the missing buffer.
TEST_P(DriveObject, FailedGrowthMakesLaterDataCommandsFailCleanly) {
  auto drive = Add();
  auto device = Open(GetParam());
  AtapiDevice::SetBufferAllocatorForTesting([](uint32_t) -> uint8_t* { return nullptr; });
  EXPECT_FALSE(device->EnsureReadBuf(AtapiDevice::kDefaultBufferSize + 1));
  AtapiDevice::SetBufferAllocatorForTesting(nullptr);
  EXPECT_EQ(device->ReadBuf(), nullptr);
  EXPECT_EQ(device->ReadBufLen(), 0u);
  EXPECT_EQ(device->readCap, 0u);
  drive->ClearLog();
  EXPECT_FALSE(device->SendCdb(kInquiry96, kDataIn, 96));
  EXPECT_EQ(device->LastStatus()->outcome, 0);
  EXPECT_TRUE(drive->Log().empty());
  // Commands without data and the write buffer still work; so does growing again.
  EXPECT_TRUE(device->SendCdb(kTestUnitReady, kDataIn, 0));
  EXPECT_TRUE(device->EnsureReadBuf(96));
  EXPECT_TRUE(device->SendCdb(kInquiry96, kDataIn, 96));
}

// The operating system refuses a command (Linux: a vendor command without CAP_SYS_RAWIO):
// the command fails without reaching the drive, its status keeps why, and the refusal
// is counted for a later look, since other commands may follow it.
TEST_P(DriveObject, ACommandTheSystemRefusesKeepsWhyAndIsCounted) {
  auto drive = Add({{"os_refuses", "vendor"}}, {});
  auto device = Open(GetParam());
  const uint8_t measurePage[12] = {0xDF, 0x82, 0x05};  // a vendor measurement read
  EXPECT_FALSE(device->SendCdb(measurePage, kDataIn, 128));
  const CommandStatus& s = *device->LastStatus();
  EXPECT_TRUE(s.RefusedByOs());
  EXPECT_EQ(s.osError, platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(s.outcome, kOutcomeTransportFailure);
  EXPECT_EQ(s.senseKey, 0);
  EXPECT_EQ(s.timedOut, 0);
  EXPECT_EQ(s.cdb[0], 0xDF);
  EXPECT_TRUE(drive->Log().empty()) << "refused before it reached the drive";
  EXPECT_EQ(device->OsRefusalCount(), 1u);

  EXPECT_TRUE(device->SendCdb(kTestUnitReady, kDataIn, 16)) << "standard commands still go";
  EXPECT_FALSE(device->LastStatus()->RefusedByOs());
  EXPECT_EQ(device->LastStatus()->osError, 0u);
  EXPECT_EQ(device->OsRefusalCount(), 1u);
}

// ---------------------------------------------------------------------------------------
// Transient answers: BUSY and "becoming ready" are sent again while a test allows it

struct TransientCase {
  const char* name;
  FaultKind fault;
  int faultTimes;      // -1: every command
  double limit;        // SetTransientRetry; 0 sends once
  bool stop;           // the stop request answers true
  // Expected:
  bool result;
  size_t attempts;     // commands that reached the drive
  double minSeconds, maxSeconds;  // modelled time the call takes
};

void PrintTo(const TransientCase& c, std::ostream* os) { *os << c.name; }

class Transient : public SimWorld,
                  public ::testing::WithParamInterface<std::tuple<TransportMode, TransientCase>> {};

TEST_P(Transient, AnswersAreWaitedOutWithinTheLimit) {
  const auto& [mode, c] = GetParam();
  auto drive = Add();
  auto device = OpenFirstSimulatedDrive(mode);
  ASSERT_TRUE(device);
  device->SetTransientRetry(c.limit);
  device->SetStopCheck([&c] { return c.stop; });
  drive->InjectFault(Fault{c.fault, {}, 0, -1, c.faultTimes});
  drive->ClearLog();
  const double before = Now();
  EXPECT_EQ(device->SendCdb(kTestUnitReady, kDataIn, 16), c.result);
  const double took = Now() - before;
  EXPECT_GE(took, c.minSeconds);
  // ASPI sends a BUSY command again itself, six times 1 s apart, before the retry does;
  // not once a stop is asked.
  if (!(mode == kTransportAspi && c.fault == FaultKind::kBusy && !c.stop)) {
    EXPECT_EQ(drive->Log().size(), c.attempts);
    EXPECT_LT(took, c.maxSeconds);
  }
  EXPECT_EQ(device->TransientAnswer(), !c.result && (c.fault == FaultKind::kBusy || c.fault == FaultKind::kNotReady));
}

const TransientCase kTransientCases[] = {
    // Once: the second try, 100 ms later, goes through.
    {"BusyOnce", FaultKind::kBusy, 1, 5.0, false, true, 2, 0.1, 0.2},
    {"BecomingReadyOnce", FaultKind::kNotReady, 1, 5.0, false, true, 2, 0.1, 0.2},
    // For ever: given up after the limit, 100 ms apart.
    {"BecomingReadyForEver", FaultKind::kNotReady, -1, 5.0, false, false, 51, 5.0, 5.3},
    // Without a limit (no test running), or once a stop is asked: sent once.
    {"BecomingReadyWithoutLimit", FaultKind::kNotReady, 1, 0.0, false, false, 1, 0.0, 0.1},
    {"BusyForEver", FaultKind::kBusy, -1, 5.0, false, false, 51, 5.0, 5.3},
    {"BecomingReadyAfterAStop", FaultKind::kNotReady, -1, 5.0, true, false, 1, 0.0, 0.1},
    {"BusyAfterAStop", FaultKind::kBusy, -1, 5.0, true, false, 1, 0.0, 0.1},
    // Other answers are never sent again.
    {"UnitAttention", FaultKind::kUnitAttention, 1, 5.0, false, false, 1, 0.0, 0.1},
    {"TransportFailure", FaultKind::kTransportFailure, 1, 5.0, false, false, 1, 0.0, 0.1},
};

INSTANTIATE_TEST_SUITE_P(BothTransports, Transient,
                         ::testing::Combine(::testing::Values(kTransportSpti, kTransportAspi),
                                            ::testing::ValuesIn(kTransientCases)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).name) + "_" +
                                  ModeName(std::get<0>(info.param));
                         });

// A burst (or any series of commands) is run again as a whole.
TEST_F(SimWorld, ARetriedBurstRunsAgainAsAWhole) {
  auto drive = Add("cdrw-drive", "cdr-disc");
  auto device = OpenFirstSimulatedDrive();
  ASSERT_TRUE(device);
  device->SetTransientRetry(5.0);
  drive->ClearLog();
  // The burst's third READ is answered BUSY once.
  drive->InjectFault(Fault{FaultKind::kBusy, {}, drive->CommandCount() + 2 + 3, -1, 1});
  long double kbs = 0;
  int runs = 0;
  EXPECT_TRUE(device->RetryTransient([&] {
    ++runs;
    kbs = device->MeasureReadRate(1000, 10, 25);
    return kbs > 0;
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_GT(kbs, 0);
}

// ---------------------------------------------------------------------------------------
// WaitReady

TEST_P(DriveObject, WaitReadyGivesUpAfterItsLimit) {
  auto drive = Add();
  auto device = Open(GetParam());
  drive->InjectFault(Fault{FaultKind::kNotReady, {}, 0, 0x00, -1});
  const double before = Now();
  EXPECT_FALSE(device->WaitReady(1.0, 100));
  const double waited = Now() - before;
  EXPECT_GE(waited, 1.0);
  EXPECT_LT(waited, 1.3);
  EXPECT_EQ(device->LastStatus()->senseKey, 2);
  EXPECT_GE(drive->Log().size(), 9u);  // about ten polls 100 ms apart
}

TEST_P(DriveObject, WaitReadyWaitsOutSpinUpAndUnitAttention) {
  auto drive = Add({{"vendor", "SIMDRV"}}, {{"present", "1"}, {"spinup_ms", "700"}});
  auto device = Open(GetParam());
  drive->InjectFault(Fault{FaultKind::kUnitAttention, {}, 0, 0x00, 1});
  const double before = Now();
  EXPECT_TRUE(device->WaitReady(0, 300));  // no limit
  EXPECT_GE(Now() - before, 0.6);
  EXPECT_EQ(device->LastStatus()->outcome, 1);
}

TEST_P(DriveObject, WaitReadyEndsOnOtherSense) {
  auto drive = Add("cdrw-drive", "no-disc");
  auto device = Open(GetParam());
  EXPECT_FALSE(device->WaitReady(5.0, 100));
  EXPECT_EQ(drive->Log().size(), 1u);
  EXPECT_EQ(device->LastStatus()->asc, 0x3A);  // medium not present
}

TEST_P(DriveObject, WaitReadyWithoutDriveReturnsAtOnce) {
  Add();
  auto device = Open(GetParam());
  device->lastStatus.senseKey = 2;  // a stale "becoming ready"
  device->lastStatus.asc = 4;
  device->CloseDrive();
  EXPECT_FALSE(device->WaitReady(0, 100));  // would loop for ever on the stale sense
}

INSTANTIATE_TEST_SUITE_P(BothTransports, DriveObject,
                         ::testing::Values(kTransportSpti, kTransportAspi),
                         [](const auto& info) { return ModeName(info.param); });

// ---------------------------------------------------------------------------------------
// Stop inside the drive object's waits. The stop request of SetStopCheck answers true from
// 1 s of modelled time on, which falls inside a pause between two polls or resends; the
// wait ends within a poll step of it, and the call fails as after a wait that ran out.

struct StopCase {
  const char* name;
  FaultKind fault;  // answered to every TEST UNIT READY from the n-th command the call
  int fromCommand;  // sends on (1: from its first)
  std::function<void(AtapiDevice&)> wait;  // the call, with what it gives checked
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopInAWait : public SimWorld,
                    public ::testing::WithParamInterface<std::tuple<TransportMode, StopCase>> {};

TEST_P(StopInAWait, EndsWithinAPollStepOfTheStop) {
  const auto& [mode, c] = GetParam();
  auto drive = Add();
  auto device = OpenFirstSimulatedDrive(mode);
  ASSERT_TRUE(device);
  drive->InjectFault(Fault{c.fault, {}, drive->CommandCount() + c.fromCommand, 0x00, -1});
  const double stopAt = Now() + 1.0;
  device->SetStopCheck([stopAt] { return Now() >= stopAt; });
  c.wait(*device);
  EXPECT_GE(Now(), stopAt) << "ended before the stop";
  EXPECT_LT(Now() - stopAt, 0.15);
  device->SetStopCheck({});
  EXPECT_FALSE(device->StopRequested());
}

const StopCase kStopCases[] = {
    {"WaitReadyForAUnitBecomingReady", FaultKind::kNotReady, 1,
     [](AtapiDevice& d) { EXPECT_FALSE(d.WaitReady(120, 300)); }},
    {"WaitReadyForAUnitAttention", FaultKind::kUnitAttention, 1,
     [](AtapiDevice& d) { EXPECT_FALSE(d.WaitReady(60, 300)); }},
    {"WaitWhileUnitAttention", FaultKind::kUnitAttention, 1,
     [](AtapiDevice& d) {
       d.WaitWhileUnitAttention();
       EXPECT_EQ(d.LastStatus()->senseKey, 0x06);
     }},
    // The queries every test begins with: the media type waits for a disc becoming ready
    // (and then asks the drive kind), the drive kind waits out a unit attention (also
    // inside the media-type query, after its own wait found the unit ready).
    {"MediaTypeOfADiscBecomingReady", FaultKind::kNotReady, 1, [](AtapiDevice& d) { d.GetMediaType(); }},
    {"DriveKindOverAUnitAttention", FaultKind::kUnitAttention, 1, [](AtapiDevice& d) { d.GetDriveKind(); }},
    {"MediaTypeOverAUnitAttention", FaultKind::kUnitAttention, 2, [](AtapiDevice& d) { d.GetMediaType(); }},
    // A command the drive answers BUSY for good: resent by the test's retry (and under
    // ASPI by the manager first, a second apart).
    {"BusyForGood", FaultKind::kBusy, 1,
     [](AtapiDevice& d) {
       d.SetTransientRetry(5.0);
       EXPECT_FALSE(d.SendCdb(kTestUnitReady, kDataIn, 16));
       EXPECT_TRUE(d.TransientAnswer());
     }},
};

INSTANTIATE_TEST_SUITE_P(BothTransports, StopInAWait,
                         ::testing::Combine(::testing::Values(kTransportSpti, kTransportAspi),
                                            ::testing::ValuesIn(kStopCases)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).name) + "_" +
                                  ModeName(std::get<0>(info.param));
                         });

// The ASPI manager's BUSY resends sleep on the real clock too: a Stop from another thread
// ends them within a poll step, not after the five seconds of resends.
TEST_F(SimWorld, AStopEndsTheAspiBusyResendsOnTheRealClock) {
  auto drive = Add();
  auto device = OpenFirstSimulatedDrive(kTransportAspi);
  ASSERT_TRUE(device);
  ASSERT_EQ(device->useAspi, 1);
  drive->InjectFault(Fault{FaultKind::kBusy, {}, 0, 0x00, -1});
  drive->ClearLog();
  platform::UseSimulatedTime(false);
  std::atomic<bool> stop{false};
  device->SetStopCheck([&stop] { return stop.load(); });
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  EXPECT_FALSE(device->SendCdb(kTestUnitReady, kDataIn, 16));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stopper.join();
  platform::UseSimulatedTime(true);
  EXPECT_EQ(device->LastStatus()->scsiStatus, 0x08);
  EXPECT_LT(took, 2.0) << "the five seconds of resends ran on";
  EXPECT_LE(drive->Log().size(), 2u);
}

// ---------------------------------------------------------------------------------------
// Request layouts

TEST_F(SimWorld, SptiRequestLayout) {
  Add();
  Add("dvd-writer", "dvdplusr-disc");
  AtapiDevice device(kTransportSpti);
  ForgetEnumeration();
  DriveEntry& e = device.drives[0];
  e.present = 1;
  std::memcpy(e.rootPath, "E:\\", 4);
  e.port = 0x0102;  // the low byte goes out as PathId
  e.target = 1;
  e.lun = 3;        // not sent: Lun is always 0
  e.path = 7;
  device.driveCount = 1;
  ASSERT_TRUE(device.SelectDrive(0));
  device.SetTimeout(45.9f);
  ASSERT_TRUE(device.SendCdb(kInquiry96, kDataIn, 96));
  const uint8_t* b = device.passThroughBlock.block;
  EXPECT_EQ(platform::GetLe16(b + 0), 44);  // Length
  EXPECT_EQ(b[3], 0x02);                    // PathId = port
  EXPECT_EQ(b[4], 1);                       // TargetId
  EXPECT_EQ(b[5], 0);                       // Lun
  EXPECT_EQ(b[6], 12);                      // CdbLength
  EXPECT_EQ(b[8], 1);                       // DataIn
  EXPECT_EQ(platform::GetLe32(b + 12), 96u);  // DataTransferLength, as moved
  EXPECT_EQ(platform::GetLe32(b + 16), 45u);  // TimeOutValue, whole seconds
  EXPECT_EQ(platform::GetLe32(b + 24), 48u);  // SenseInfoOffset
  EXPECT_EQ(0, std::memcmp(b + 28, kInquiry96, 12));
  EXPECT_EQ(device.passThroughBlock.dataBuffer, device.ReadBuf());
  EXPECT_EQ(sizeof device.passThroughBlock.block, 80u);
  // E: is the second drive: it got the command.
  EXPECT_EQ(simdrive::Drives()[1]->Log().size(), 1u);
  EXPECT_TRUE(simdrive::Drives()[0]->Log().empty());
}

TEST_F(SimWorld, AspiRequestLayout) {
  Add();
  auto second = Add("dvd-writer", "dvdplusr-disc");
  AtapiDevice device(kTransportAspi);
  ASSERT_EQ(device.useAspi, 1);
  ForgetEnumeration();
  DriveEntry& e = device.drives[0];
  e.present = 1;
  e.viaAspi = 1;
  e.port = 0;
  e.target = 1;
  device.driveCount = 1;
  ASSERT_TRUE(device.SelectDrive(0));
  ASSERT_TRUE(device.SendCdb(kInquiry96, kDataIn, 96));
  const uint8_t* r = device.aspiRequest;
  EXPECT_EQ(r[0], aspi::SC_EXEC_SCSI_CMD);
  EXPECT_EQ(r[1], aspi::SS_COMP);
  EXPECT_EQ(r[2], 0);                                     // adapter
  EXPECT_EQ(r[3], aspi::SRB_DIR_IN | aspi::SRB_EVENT_NOTIFY);
  EXPECT_EQ(r[8], 1);                                     // target
  EXPECT_EQ(r[9], 0);                                     // LUN
  EXPECT_EQ(platform::GetLe32(r + 12), 96u);              // buffer length
  EXPECT_EQ(r[20], 14);                                   // sense length
  EXPECT_EQ(r[21], 12);                                   // CDB length
  EXPECT_EQ(0, std::memcmp(r + 48, kInquiry96, 12));      // CDB at 48
  uint8_t* pointer = nullptr;
  std::memcpy(&pointer, r + 32, sizeof pointer);
  EXPECT_EQ(pointer, device.ReadBuf());
  EXPECT_EQ(platform::GetLe32(r + 16), 0u);  // the 32-bit pointer slots stay empty
  EXPECT_EQ(platform::GetLe32(r + 24), 0u);
  EXPECT_EQ(second->Log().size(), 1u);
}

// Sense lands at byte 64 of the ASPI request.
TEST_F(SimWorld, AspiSenseAreaAt64) {
  auto drive = Add();
  AtapiDevice device(kTransportAspi);
  device.drives[0].present = 1;
  device.drives[0].viaAspi = 1;
  device.driveCount = 1;
  ASSERT_TRUE(device.SelectDrive(0));
  drive->InjectFault(Fault{FaultKind::kCheckCondition, {3, 0x11, 0x05}, 0, -1, 1});
  EXPECT_FALSE(device.SendCdb(kTestUnitReady, kDataIn, 16));
  EXPECT_EQ(device.aspiRequest[aspi::exec::kTargStat], 0x02);
  EXPECT_EQ(device.aspiRequest[64 + 2], 3);
  EXPECT_EQ(device.aspiRequest[64 + 12], 0x11);
  EXPECT_EQ(device.aspiRequest[64 + 13], 0x05);
}

// ---------------------------------------------------------------------------------------
// Faults mended

// A time-out code left over from an earlier call must not turn a check condition into a
// time-out.
TEST_F(SimWorld, StaleLastErrorDoesNotMakeATimeOut) {
  auto drive = Add();
  AtapiDevice device(kTransportSpti);
  device.drives[0].present = 1;
  std::memcpy(device.drives[0].rootPath, "D:\\", 4);
  device.driveCount = 1;
  ASSERT_TRUE(device.SelectDrive(0));
  drive->InjectFault(Fault{FaultKind::kCheckCondition, {5, 0x20, 0}, 0, -1, 1});
  platform::SetLastError(platform::ERROR_SEM_TIMEOUT);
  EXPECT_FALSE(device.SendCdb(kTestUnitReady, kDataIn, 16));
  EXPECT_EQ(device.LastStatus()->outcome, 2);
  EXPECT_EQ(device.LastStatus()->timedOut, 0);
}

TEST_F(SimWorld, SptiTimeOutIsAFailedCallWithError121) {
  auto drive = Add();
  platform::Handle h = platform::CreateFile("\\\\.\\D:");
  ASSERT_NE(h, platform::kInvalidHandle);
  drive->InjectFault(Fault{FaultKind::kTimeOut, {}, 0, -1, 1});
  platform::ScsiPassThroughDirectRequest req{};
  platform::PutLe16(req.block, 44);
  req.block[6] = 12;
  req.block[8] = 2;
  platform::PutLe32(req.block + 16, 9);  // TimeOutValue
  uint32_t returned = 0;
  const double before = Now();
  EXPECT_FALSE(platform::DeviceIoControl(h, platform::IOCTL_SCSI_PASS_THROUGH_DIRECT, &req,
                                         sizeof req, &req, sizeof req, &returned));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_SEM_TIMEOUT);
  EXPECT_GE(Now() - before, 9.0);
  platform::CloseHandle(h);
}

// An ASPI manager that never finishes execute requests: they stay pending.
std::vector<uint8_t*> g_heldRequests;
uint32_t HoldingSend(void* srb) {
  auto* r = static_cast<uint8_t*>(srb);
  if (r[0] != aspi::SC_EXEC_SCSI_CMD) {
    r[1] = aspi::SS_COMP;
    return aspi::SS_COMP;
  }
  g_heldRequests.push_back(r);
  return aspi::SS_PENDING;
}

TEST_F(SimWorld, PendingAspiRequestNeverTouchesLaterRequests) {
  Add();
  AtapiDevice device(kTransportAspi);
  device.drives[0].present = 1;
  device.drives[0].viaAspi = 1;
  device.driveCount = 1;
  ASSERT_TRUE(device.SelectDrive(0));
  device.SetTimeout(3);
  const aspi::SendCommandFn real = device.pfnSendAspiCommand;
  g_heldRequests.clear();
  device.pfnSendAspiCommand = HoldingSend;

  uint8_t* const oldBuffer = device.ReadBuf();
  const double before = Now();
  EXPECT_FALSE(device.SendCdb(kInquiry96, kDataIn, 96));
  EXPECT_GE(Now() - before, 6.0);  // the wait: twice the time-out
  EXPECT_EQ(device.LastStatus()->outcome, 0);
  EXPECT_EQ(device.LastStatus()->timedOut, 1);
  ASSERT_EQ(g_heldRequests.size(), 1u);
  EXPECT_EQ(device.ParkedAspiRequestsForTesting(), 1u);
  EXPECT_NE(device.ReadBuf(), oldBuffer);  // the held request keeps the old buffer
  EXPECT_EQ(device.ReadBufLen(), AtapiDevice::kDefaultBufferSize);

  // The object goes on with the real manager.
  device.pfnSendAspiCommand = real;
  ASSERT_TRUE(device.SendCdb(kInquiry96, kDataIn, 96));
  uint8_t requestCopy[80], dataCopy[96];
  std::memcpy(requestCopy, device.aspiRequest, 80);
  std::memcpy(dataCopy, device.ReadBuf(), 96);

  // Now the held request completes, late: it writes its block and its buffer and
  // signals its event, which must still be open.
  uint8_t* held = g_heldRequests[0];
  uint8_t* heldData = nullptr;
  platform::Handle heldEvent = platform::kInvalidHandle;
  std::memcpy(&heldData, held + aspi::exec::kBufPointer, sizeof heldData);
  std::memcpy(&heldEvent, held + aspi::exec::kPostProc, sizeof heldEvent);
  EXPECT_EQ(heldData, oldBuffer);
  std::memset(heldData, 0xEE, 96);
  held[aspi::exec::kTargStat] = 0x02;
  std::atomic_ref<uint8_t>(held[1]).store(aspi::SS_ERR);
  EXPECT_TRUE(platform::SetEvent(heldEvent));

  EXPECT_EQ(0, std::memcmp(requestCopy, device.aspiRequest, 80));
  EXPECT_EQ(0, std::memcmp(dataCopy, device.ReadBuf(), 96));
  // The next command lets go of the finished request.
  ASSERT_TRUE(device.SendCdb(kTestUnitReady, kDataIn, 16));
  EXPECT_EQ(device.ParkedAspiRequestsForTesting(), 0u);
}

TEST_F(SimWorld, AspiWithoutEventPollsTheStatus) {
  auto drive = Add();
  platform::SetEventCreationFailsForTesting(true);
  AtapiDevice device(kTransportAspi);
  device.drives[0].present = 1;
  device.drives[0].viaAspi = 1;
  device.driveCount = 1;
  ASSERT_TRUE(device.SelectDrive(0));
  ASSERT_TRUE(device.SendCdb(kInquiry96, kDataIn, 96));
  EXPECT_EQ(device.aspiRequest[aspi::kFlags] & aspi::SRB_EVENT_NOTIFY, 0);
  EXPECT_EQ(device.ReadBuf()[0], 0x05);
  drive->InjectFault(Fault{FaultKind::kCheckCondition, {5, 0x24, 0}, 0, -1, 1});
  EXPECT_FALSE(device.SendCdb(kTestUnitReady, kDataIn, 16));
  EXPECT_EQ(device.LastStatus()->outcome, 2);
}

// ---------------------------------------------------------------------------------------
// Transport choice and the ASPI manager's absence

TEST_F(SimWorld, MissingAspiManagerFallsBackToSptiQuietlyAndLoadAspiSaysWhy) {
  Add();
  std::vector<std::pair<std::string, std::string>> boxes;
  platform::SetMessageBoxHandler([&boxes](const std::string& text, const std::string& caption,
                                          platform::MessageBoxIcon) {
    boxes.emplace_back(text, caption);
  });
  platform::SetModuleFolderForTesting(emptyDir_.string());
  {
    AtapiDevice device(kTransportAspi);
    EXPECT_EQ(device.useAspi, 0);
    EXPECT_EQ(device.aspiAvailable, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(device.LoadAspi());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "LoadLibrary:\nWNASPI32.DLL not found.");
    EXPECT_EQ(boxes[0].second, "Error FS 002");
    EXPECT_EQ(device.pfnSendAspiCommand, nullptr);
  }
  platform::SetMessageBoxHandler(nullptr);
}

TEST_F(SimWorld, SelectDriveOfAGoneDeviceFailsAndDropsTheAddress) {
  AtapiDevice device(kTransportSpti);
  DriveEntry& e = device.drives[0];
  e.present = 1;
  e.kind = 3;
  e.port = 2;
  std::memcpy(e.rootPath, "D:\\", 4);  // no drive behind D:
  device.driveCount = 1;
  EXPECT_FALSE(device.SelectDrive(0));
  EXPECT_EQ(device.hDevice, platform::kInvalidHandle);
  EXPECT_EQ(device.curPort, -1);
  EXPECT_EQ(device.currentKind, 0);
  EXPECT_FALSE(device.SelectDrive(1));  // absent entry
  EXPECT_FALSE(device.SelectDrive(-1));
  EXPECT_EQ(device.DriveEntryAt(1), nullptr);
  EXPECT_EQ(device.DriveEntryAt(0), &device.drives[0]);
}

// ---------------------------------------------------------------------------------------
// READ CD sector sizes and buffers

struct SectorSizeCase {
  uint8_t type, fields, c2;
  int size;
};

TEST(ReadCdSectorSize, Table) {
  const SectorSizeCase cases[] = {
      {2, 0x10, 1, 2342}, {5, 0x30, 0, -1},   {1, 0x00, 0, -1},   {0, 0xF8, 2, 2648},
      {0, 0x10, 0, 2352}, {1, 0x80, 1, 2646}, {6, 0x10, 0, 0},    {7, 0xF8, 1, 294},
      {2, 0x00, 0, 0},    {3, 0x02, 0, 0},    {4, 0x04, 2, 296},  {2, 0x18, 0, 2336},
      {4, 0x18, 0, 2328}, {3, 0x10, 0, 2336}, {5, 0x10, 0, 2328}, {2, 0x40, 0, 0},
      {4, 0x40, 0, 8},    {4, 0x60, 0, 12},   {5, 0x70, 0, 2340}, {4, 0xB8, 0, -1},
      {2, 0xF8, 0, 2352}, {4, 0xE0, 0, 24},   {2, 0x08, 0, -1},   {3, 0x12, 0, -1},
      {4, 0x38, 1, -1},   {2, 0x10, 3, 2048},
  };
  for (const SectorSizeCase& c : cases)
    EXPECT_EQ(AtapiDevice::ReadCdSectorSize(c.type, c.fields, c.c2), c.size)
        << "type " << int(c.type) << " fields " << std::hex << int(c.fields) << " c2 " << int(c.c2);
}

// Where a buffer starts: SG_IO maps a buffer on a 4096-byte boundary without copying it.
bool OnPageBoundary(const uint8_t* buffer) {
  return reinterpret_cast<uintptr_t>(buffer) % AtapiDevice::kBufferAlignment == 0;
}

TEST_F(SimWorld, BuffersStartAt98304OnAPageBoundaryAndOnlyGrow) {
  AtapiDevice device(kTransportSpti);
  EXPECT_TRUE(OnPageBoundary(device.ReadBuf()));
  EXPECT_TRUE(OnPageBoundary(device.WriteBuf()));
  EXPECT_EQ(device.ReadBufLen(), 98304u);
  EXPECT_EQ(device.WriteBufLen(), 98304u);
  EXPECT_EQ(device.readCap, 98304u);

  // Smaller: only the length changes; contents and buffer stay.
  uint8_t* before = device.ReadBuf();
  before[10] = 0xAB;
  EXPECT_TRUE(device.EnsureReadBuf(2048));
  EXPECT_EQ(device.ReadBuf(), before);
  EXPECT_EQ(device.ReadBufLen(), 2048u);
  EXPECT_EQ(device.readCap, 98304u);
  EXPECT_EQ(device.ReadBuf()[10], 0xAB);

  // Larger: a new buffer of exactly that size, zero-filled, on a page boundary again.
  EXPECT_TRUE(device.EnsureWriteBuf(200000));
  EXPECT_EQ(device.WriteBufLen(), 200000u);
  EXPECT_EQ(device.writeCap, 200000u);
  EXPECT_TRUE(OnPageBoundary(device.WriteBuf()));
  EXPECT_EQ(std::count(device.WriteBuf(), device.WriteBuf() + 200000, 0), 200000);
  EXPECT_TRUE(device.EnsureReadBuf(1u << 20));
  EXPECT_TRUE(OnPageBoundary(device.ReadBuf()));
  EXPECT_TRUE(device.EnsureWriteBuf(150000));
  EXPECT_EQ(device.writeCap, 200000u);

  // A failed allocation: the old buffer is gone, length and capacity 0.
  AtapiDevice::SetBufferAllocatorForTesting([](uint32_t) -> uint8_t* { return nullptr; });
  EXPECT_FALSE(device.EnsureWriteBuf(300000));
  AtapiDevice::SetBufferAllocatorForTesting(nullptr);
  EXPECT_EQ(device.WriteBuf(), nullptr);
  EXPECT_EQ(device.WriteBufLen(), 0u);
  EXPECT_EQ(device.writeCap, 0u);
}

}  // namespace
