// The timed read and write bursts against the simulated drive, through both transports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BurstFixture.h"
#include "platform/Clock.h"

namespace {

using simdrive::Fault;
using simdrive::FaultKind;

class Bursts : public BurstWorld, public ::testing::WithParamInterface<TransportMode> {
 protected:
  // Seconds the drive's log shows for the logged commands of this opcode from index on.
  double LoggedSeconds(uint8_t opcode, size_t from = 0) const {
    const auto entries = Logged(opcode);
    int64_t ns = 0;
    for (size_t i = from; i < entries.size(); ++i) ns += entries[i].durationNs;
    return ns / 1e9;
  }
};

// An 8X CLV reader with a fast interface: each 25-sector read takes the disc's time.
TEST_P(Bursts, ReadRateFollowsTheModelledTimes) {
  AddWith("cdrw-drive", "cdr-disc",
          {{"read_mode_cd", "clv"}, {"read_speed_cd", "1411"}, {"rate_kib_s", "1000000"}});
  auto device = Open(GetParam());
  const long double rate = device->MeasureReadRate(1000, 30, 25);

  const auto seeks = Logged(0x2B);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(LbaOf(seeks[0]), 1000u);
  const auto reads = Logged(0x28);
  ASSERT_EQ(reads.size(), 31u);
  EXPECT_EQ(LbaOf(reads[0]), 968u);  // the untimed pre-read of 32 sectors
  EXPECT_EQ(reads[0].cdb[8], 32);
  for (size_t i = 1; i < reads.size(); ++i) {
    EXPECT_EQ(LbaOf(reads[i]), 1000u + 25 * (i - 1));
    EXPECT_EQ(reads[i].cdb[8], 25);
    EXPECT_EQ(reads[i].length, 25u * 2048);
  }
  // KB/s over the modelled time of the 30 timed reads (the counter reads add microseconds).
  const double fromLog = 30 * 25 * 2 / LoggedSeconds(0x28, 1);
  EXPECT_NEAR(static_cast<double>(rate), fromLog, fromLog * 1e-3);
  // And what the model says: 25 sectors at 1411 / 176.4 X, plus 300 us a command.
  const double x = 1411 / 176.4;
  const double perRead = 25 / (75 * x) + 300e-6;
  EXPECT_NEAR(static_cast<double>(rate), 50 / perRead, 50 / perRead * 1e-3);
  EXPECT_EQ(device->LastStatus()->outcome, 1);
}

TEST_P(Bursts, BurstsSendTheFull32BitLba) {
  const uint32_t lba = 0x01000010;  // beyond 24 bits: a dual-layer BD
  AddWith("bd-writer", "bdre-disc", {},
          {{"capacity", "24438784"}, {"blocks", "24438784"}, {"tracks", "1:0:24438784"},
           {"layers", "2"}, {"format_blocks", "24438784"}});
  auto device = Open(GetParam());
  EXPECT_GT(device->MeasureReadRate(lba, 4, 32), 0);
  const auto reads = Logged(0x28);
  ASSERT_EQ(reads.size(), 5u);
  for (size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(LbaOf(reads[i]), lba + 32 * (i - 1));

  device->FillWritePattern(kPatternDvd, -1, 32, static_cast<int>(lba), true, true);
  EXPECT_GT(device->MeasureWriteRate(kPatternDvd, static_cast<int>(lba), 3, 32, true, 0), 0);
  const auto writes = Logged(0x2A);
  ASSERT_EQ(writes.size(), 3u);
  for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(LbaOf(writes[i]), lba + 32 * i);
}

TEST_P(Bursts, BurstOfNoCommandsSendsNoTransfer) {
  AddWith("dvd-writer", "dvdplusr-disc");
  auto device = Open(GetParam());
  EXPECT_EQ(device->MeasureReadRate(1000, 0, 32), 0);
  EXPECT_EQ(Logged(0x2B).size(), 1u);  // the seek and the pre-read still go
  const auto reads = Logged(0x28);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(LbaOf(reads[0]), 968u);
  sim->ClearLog();
  EXPECT_EQ(device->MeasureWriteRate(kPatternDvd, 0, 0, 32, true, 0), 0);
  EXPECT_TRUE(sim->Log().empty());
}

// The first failure ends a burst; lastStatus then describes that very command.
TEST_P(Bursts, FirstFailureEndsTheBurstWithItsOwnStatus) {
  struct {
    const char* name;
    bool write;
    FaultKind kind;
    simdrive::Sense sense;
    uint8_t outcome;
  } cases[] = {
      {"read error", false, FaultKind::kCheckCondition, {0x03, 0x11, 0x05}, 2},
      {"read transport failure", false, FaultKind::kTransportFailure, {}, 0},
      {"write error", true, FaultKind::kCheckCondition, {0x03, 0x0C, 0x00}, 2},
      {"write transport failure", true, FaultKind::kTransportFailure, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simdrive::RemoveAllDrives();
    AddWith("dvd-writer", c.write ? "dvdplusr-blank" : "dvdplusr-disc");
    auto device = Open(GetParam());
    // An earlier command leaves a different sense behind.
    sim->InjectFault(Fault{FaultKind::kCheckCondition, {0x05, 0x24, 0x00}, 0, 0x00, 1});
    device->TestUnitReady();
    const uint8_t opcode = c.write ? 0x2A : 0x28;
    // The third timed command fails: reads come after a SEEK and a pre-read.
    const uint32_t third = sim->CommandCount() + (c.write ? 3 : 5);
    sim->InjectFault(Fault{c.kind, c.sense, third, opcode, 1});
    const long double rate =
        c.write ? device->MeasureWriteRate(kPatternDvd, 0, 10, 32, true, 0)
                : device->MeasureReadRate(5000, 10, 32);
    EXPECT_EQ(rate, 0);
    const CommandStatus& s = *device->LastStatus();
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(s.senseKey, c.sense.key);
    EXPECT_EQ(s.asc, c.sense.asc);
    EXPECT_EQ(s.ascq, c.sense.ascq);
    EXPECT_EQ(s.cdb[0], opcode);
    const uint32_t failedLba = (c.write ? 0u : 5000u) + 64;
    EXPECT_EQ(static_cast<uint32_t>(s.cdb[2] << 24 | s.cdb[3] << 16 | s.cdb[4] << 8 | s.cdb[5]),
              failedLba);
    const auto sent = Logged(opcode);
    EXPECT_EQ(LbaOf(sent.back()), failedLba) << "nothing follows the failure";
  }
}

TEST_P(Bursts, BusyWritesAreSentAgainUntilTaken) {
  AddWith("dvd-writer", "dvdplusr-blank");
  auto device = Open(GetParam());
  const int sum = device->FillWritePattern(kPatternDvd, -1, 32, 0, true, true);
  sim->InjectFault(Fault{FaultKind::kCheckCondition, {0x02, 0x04, 0x08}, 0, 0x2A, 2});
  sim->InjectFault(Fault{FaultKind::kCheckCondition, {0x02, 0x04, 0x07}, 0, 0x2A, 1});
  EXPECT_GT(device->MeasureWriteRate(kPatternDvd, 0, 4, 32, true, sum), 0);
  const auto writes = Logged(0x2A);
  ASSERT_EQ(writes.size(), 7u);  // three refusals, then the four writes
  for (int i = 0; i < 4; ++i) EXPECT_EQ(LbaOf(writes[i]), 0u);
  for (int i = 4; i < 7; ++i) EXPECT_EQ(LbaOf(writes[i]), 32u * (i - 3));
  EXPECT_EQ(device->LastStatus()->outcome, 1);
  EXPECT_EQ(sim->data.NextWritableAddress(), 128);
}

// BUSY or "becoming ready" on the third WRITE of a burst: the drive took the two before
// it, so that WRITE alone is sent again, at its own LBA, and the burst goes on. Without a
// test's retry (limit 0) the burst ends there.
TEST_P(Bursts, ATransientAnswerResendsOnlyTheWriteThatGotIt) {
  for (const FaultKind fault : {FaultKind::kBusy, FaultKind::kNotReady}) {
    for (const double limit : {5.0, 0.0}) {
      SCOPED_TRACE(std::string(fault == FaultKind::kBusy ? "busy" : "becoming ready") + ", limit " +
                   std::to_string(limit));
      simdrive::RemoveAllDrives();
      AddWith("dvd-writer", "dvdplusr-blank");
      auto device = Open(GetParam());
      device->SetTransientRetry(limit);
      const int sum = device->FillWritePattern(kPatternDvd, -1, 32, 0, true, true);
      sim->InjectFault(Fault{fault, {}, sim->CommandCount() + 3, 0x2A, 1});
      const bool resent = limit > 0;
      EXPECT_EQ(device->MeasureWriteRate(kPatternDvd, 0, 5, 32, true, sum) > 0, resent);
      std::vector<uint32_t> lbas;
      for (const auto& w : Logged(0x2A)) lbas.push_back(LbaOf(w));
      const std::vector<uint32_t> expected =
          resent ? std::vector<uint32_t>{0, 32, 64, 64, 96, 128} : std::vector<uint32_t>{0, 32, 64};
      EXPECT_EQ(lbas, expected);
      EXPECT_EQ(sim->data.NextWritableAddress(), resent ? 160 : 64);
      EXPECT_EQ(device->LastStatus()->outcome == kOutcomeGood, resent);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, Bursts,
                         ::testing::Values(kTransportSpti, kTransportAspi),
                         [](const auto& info) {
                           return std::string(info.param == kTransportAspi ? "Aspi" : "Spti");
                         });

class BurstLimits : public BurstWorld {};

TEST_F(BurstLimits, BusyResendEndsAtTheCommandTimeOut) {
  AddWith("dvd-writer", "dvdplusr-blank");
  auto device = Open();
  device->SetTimeout(2);
  sim->InjectFault(Fault{FaultKind::kCheckCondition, {0x02, 0x04, 0x07}, 0, 0x2A, -1});
  const double before = Now();
  EXPECT_EQ(device->MeasureWriteRate(kPatternDvd, 0, 5, 32, true, 0), 0);
  const double took = Now() - before;
  EXPECT_GE(took, 2.0);
  EXPECT_LT(took, 3.0);
  EXPECT_TRUE(device->SenseIs(0x02, 0x04, 0x07));
  EXPECT_EQ(device->LastStatus()->outcome, 2);
  for (const auto& w : Logged(0x2A)) EXPECT_EQ(LbaOf(w), 0u);
}

TEST_F(BurstLimits, StopRequestEndsTheBusyResend) {
  AddWith("dvd-writer", "dvdplusr-blank");
  auto device = Open();
  sim->InjectFault(Fault{FaultKind::kCheckCondition, {0x02, 0x04, 0x08}, 0, 0x2A, -1});
  int asked = 0;
  auto stop = [&asked] { return ++asked == 5; };
  EXPECT_EQ(device->MeasureWriteRate(kPatternDvd, 0, 5, 32, true, 0, stop), 0);
  EXPECT_EQ(Logged(0x2A).size(), 5u);
  EXPECT_TRUE(device->SenseIs(0x02, 0x04, 0x08));

  // The test's stop request (SetStopCheck) ends it the same way.
  sim->ClearLog();
  asked = 0;
  device->SetStopCheck(stop);
  EXPECT_EQ(device->MeasureWriteRate(kPatternDvd, 0, 5, 32, true, 0), 0);
  EXPECT_EQ(Logged(0x2A).size(), 5u);
}

TEST_F(BurstLimits, TransfersBeyondTheBuffersAreRefusedUnsent) {
  AddWith("dvd-writer", "dvdplusr-disc");
  auto device = Open();
  const uint8_t k = static_cast<uint8_t>(device->readCap / 2048 + 1);
  EXPECT_EQ(device->MeasureReadRate(0, 3, k), 0);
  EXPECT_EQ(device->LastStatus()->outcome, 0);
  EXPECT_EQ(device->LastStatus()->cdb[8], k);
  for (const auto& r : Logged(0x28)) EXPECT_NE(r.cdb[8], k) << "the burst never went out";

  sim->ClearLog();
  const uint8_t kw = static_cast<uint8_t>(device->writeCap / 2048 + 1);
  EXPECT_EQ(device->MeasureWriteRate(kPatternDvd, 0, 3, kw, true, 0), 0);
  EXPECT_EQ(device->LastStatus()->outcome, 0);
  EXPECT_TRUE(sim->Log().empty());
}

TEST_F(BurstLimits, NoMeasuredTimeGivesZeroNotADivision) {
  AddWith("dvd-writer", "dvdplusr-disc");
  platform::SetPerformanceCounterAvailable(false);
  auto device = Open();  // its timers find no counter
  EXPECT_EQ(device->MeasureReadRate(0, 3, 32), 0);
  platform::SetPerformanceCounterAvailable(true);
  EXPECT_EQ(Logged(0x28).size(), 3u);  // the reads themselves went well
  EXPECT_EQ(device->LastStatus()->outcome, 1);
}

TEST_F(BurstLimits, WithoutADriveNothingIsSentAndLastStatusStays) {
  AddWith("dvd-writer", "dvdplusr-blank");
  auto device = Open();
  device->CloseDrive();
  CommandStatus sentinel;
  sentinel.outcome = 2;
  sentinel.senseKey = 3;
  sentinel.cdb[0] = 0x99;
  device->lastStatus = sentinel;
  EXPECT_EQ(device->MeasureReadRate(100, 3, 32), 0);
  EXPECT_EQ(device->MeasureWriteRate(kPatternDvd, 0, 3, 32, true, 0), 0);
  EXPECT_TRUE(device->lastStatus == sentinel);
  EXPECT_TRUE(sim->Log().empty());
}

// Write bursts measure the disc's write speed once the drive's buffer is full, and what
// they wrote reads back.
TEST_F(BurstLimits, WriteRateFollowsTheBufferDrainAndTheDataReadsBack) {
  AddWith("cdrw-drive", "cdr-blank",
          {{"write_mode_cd", "clv"}, {"write_speeds_cd", "1764"}, {"buffer_kb", "256"}});
  auto device = Open();
  const int sum = device->FillWritePattern(kPatternCd, -1, 25, 0, true, true);
  // Warm-up: enough writes to fill the 256 KB buffer.
  int pos = 0;
  for (int i = 0; i < 30; ++i, pos += 25) {
    device->FillWritePattern(kPatternCd, sum, 25, pos, false, false);
    while (!device->Write10(false, static_cast<uint32_t>(pos), 25, 2048))
      ASSERT_TRUE(device->SenseIs(0x02, 0x04, 0x08));
  }
  const long double rate = device->MeasureWriteRate(kPatternCd, pos, 30, 25, true, sum);
  // 10X CLV: 1764 / 176.4 = 10 times 75 sectors of 2 KB a second.
  EXPECT_NEAR(static_cast<double>(rate), 1500.0, 1500.0 * 0.02);

  // Read back a sector of the burst: its number and check word are those written.
  ASSERT_TRUE(device->Read10(false, static_cast<uint32_t>(pos + 477), 1)) << device->SenseCodeText();
  const uint8_t* s = device->ReadBuf();
  EXPECT_EQ(static_cast<uint32_t>(s[6] << 24 | s[7] << 16 | s[8] << 8 | s[9]),
            static_cast<uint32_t>(pos + 477));
  EXPECT_EQ(std::memcmp(s + 16, "QUARDEN", 7), 0);
  EXPECT_EQ(WordSum16(s, 2046), s[2046] | s[2047] << 8);
}

}  // namespace
