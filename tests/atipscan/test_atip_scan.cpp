// ATIP/ADIP error scans end to end on the simulated drive: the CD and DVD read scans
// that follow the position the drive reports, and the write scans that sample while
// they write test sectors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AtipFixture.h"
#include "drive/SenseTables.h"
#include "drive/Support.h"
#include "platform/Clock.h"
#include "simdrive/Fields.h"

namespace {

using simdrive::CommandContext;
using simdrive::Fault;
using simdrive::FaultKind;
using simdrive::Reply;
using simdrive::SimDrive;

enum class Disc { kCd, kDvd };

// ATIP levels of the CD-R: 8 % errors and 4 % continuous errors, 6 and 3 in a 75-sector
// stretch. ADIP levels of the DVDs: 50 % and 25 % of the 13 units a sector carries, 104
// and 52 in a 16-sector stretch of 208 units.
const Keys kCdAtip = {{"atip_base", "8"}, {"atip_cont_base", "4"}};
const Keys kDvdAdip = {{"atip_base", "50"}, {"atip_cont_base", "25"}};
// An unformatted DVD+RW whose physical format the drive cannot read yet (a readable one
// counts as formatted).
const Keys kNoPhysicalFormat = {{"physical_format", "0"}};
// Read speeds at which the pickup moves less than a sector per command, so that read
// samples fall exactly one step apart: CD 4X (300 sectors a second), DVD 1X (676).
constexpr float kCdSpeed = 4;
constexpr float kDvdSpeed = 1;

struct Stretch {
  int64_t step;
  int32_t errors, continuous, total;
};
Stretch StretchOf(Disc d) { return d == Disc::kCd ? Stretch{75, 6, 3, 75} : Stretch{16, 104, 52, 208}; }

std::string Text(const char* format, unsigned long v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}
// "mm:ss:ff" of an LBA, as the CD labels show it.
std::string MsfText(int lba) {
  char text[32];
  std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", LbaToMin(lba), LbaToSec(lba), LbaToFrame(lba));
  return text;
}
std::string PositionText(Disc d, int lba) {
  return d == Disc::kCd ? MsfText(lba) + Text(" (%lXh)", static_cast<unsigned long>(lba))
                        : Text("%lXh", static_cast<unsigned long>(lba));
}

// The sample positions of a read scan: a step apart from the start, up to the first
// one with end <= position + step.
std::vector<int32_t> ReadSamples(uint32_t start, uint32_t end, int64_t step) {
  std::vector<int32_t> out;
  for (int64_t p = start + step;; p += step) {
    out.push_back(static_cast<int32_t>(p));
    if (end <= p + step) return out;
  }
}

std::vector<int32_t> SampleLbas(const AtipSampleList& list) {
  std::vector<int32_t> out;
  for (const auto& s : list) out.push_back(s.Lba);
  return out;
}

// A DF sub-command and its first parameter, as DfCommands lists them.
std::pair<uint8_t, uint8_t> Df(uint8_t sub, uint8_t parameter) { return {sub, parameter}; }

const std::vector<std::string> kReadTexts = {"Starting up drive ...", "Scanning ...", "Done."};
const std::vector<std::string> kWriteTexts = {"Starting up drive ...", "Scanning ...", "Closing ...",
                                              "Done."};

class Atip : public AtipScan {
 public:
  // What the case tables below reach.
  using AtipScan::atip;
  using AtipScan::atipView;
  using AtipScan::samples;
  using CdScan::device;
  using CdScan::sim;

  // A read-scan drive: the CD-RW writer with a blank CD-R, or the DVD writer with a blank
  // DVD+R, with the ATIP/ADIP levels above.
  void Use(Disc disc, const Keys& discKeys = {}, const Keys& driveKeys = {}) {
    disc_ = disc;
    Keys k = disc == Disc::kCd ? kCdAtip : kDvdAdip;
    k.insert(k.end(), discKeys.begin(), discKeys.end());
    UseDrive(disc == Disc::kCd ? "cdrw-drive" : "dvd-writer", driveKeys,
             disc == Disc::kCd ? "cdr-blank" : "dvdplusr-blank", k);
  }
  // A DVD writer with one of the shipped DVDs and the ADIP levels.
  void UseDvd(const std::string& discProfile, const Keys& discKeys = {}, const Keys& driveKeys = {}) {
    disc_ = Disc::kDvd;
    Keys k = kDvdAdip;
    k.insert(k.end(), discKeys.begin(), discKeys.end());
    UseDrive("dvd-writer", driveKeys, discProfile, k);
  }

 protected:
  void Read(uint32_t start, uint32_t end) {
    RunAtip(start, end, disc_ == Disc::kCd ? kCdSpeed : kDvdSpeed);
  }
  void Write(uint32_t start, uint32_t end) { RunAtip(start, end, 0, true); }

  // The scan's status texts end with these.
  void ExpectLastTexts(const std::vector<std::string>& texts) const {
    const auto& all = atipView.statuses;
    ASSERT_GE(all.size(), texts.size());
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(texts.size()), all.end()), texts);
  }
  // DF 82 page 9 reads so far (main thread, inside a hand-back or after the scan).
  size_t PositionReads() const {
    size_t n = 0;
    for (const auto& e : Sent(0xDF, 0x82)) n += e.cdb[2] == 9;
    return n;
  }
  // The targets of the DF A0 seeks: LBAs from BCD MSF on a CD, the address on a DVD.
  std::vector<int64_t> SeekTargets() const {
    std::vector<int64_t> out;
    auto bin = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    for (const auto& e : Sent(0xDF, 0xA0)) {
      if (disc_ == Disc::kCd)
        out.push_back(bin(e.cdb[3]) * 4500 + bin(e.cdb[4]) * 75 + bin(e.cdb[5]) - 150);
      else
        out.push_back(Be24(e.cdb.data() + 3));
    }
    return out;
  }
  // The TEST UNIT READYs right after the FORMAT UNIT.
  size_t PollsAfterFormat() const {
    const auto log = sim->Log();
    auto at = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.cdb[0] == 0x04; });
    size_t n = 0;
    while (at != log.end() && ++at != log.end() && at->cdb[0] == 0x00) ++n;
    return n;
  }
  // Every sector written from first up to end is a write-test sector of the layout: the
  // tag, its own number and a check word that sums the words before it.
  void ExpectTestSectors(uint32_t first, uint32_t end, PatternLayout layout) const {
    uint8_t sector[2048];
    const int numberAt = layout == kPatternDvd ? 0 : 6;
    for (uint32_t lba = first; lba < end; ++lba) {
      ASSERT_TRUE(sim->data.sectors.Get(lba, sector)) << lba;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector + 16), 7), "QUARDEN") << lba;
      EXPECT_EQ(Be32(sector + numberAt), lba);
      EXPECT_EQ(sector[2046] | sector[2047] << 8, WordSum16(sector, 2046)) << lba;
    }
  }
  // The write parameters page as the drive keeps it (MODE SELECT).
  const std::vector<uint8_t>& Page05() const { return sim->mmc.page05; }
  // The CLOSE TRACK/SESSION commands: {close function, track number}.
  std::vector<std::pair<int, int>> Closes() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : Sent(0x5B)) out.push_back({e.cdb[2] & 0x07, Be16(e.cdb.data() + 4)});
    return out;
  }

  // Answers DF 82 page 5 with these counts (bytes 5, 12 and 6-7).
  void AnswerCounts(uint8_t errors, uint8_t continuous, uint16_t units) {
    HandlerHooks::Install(0xDF, [=](SimDrive&, const CommandContext& c) -> std::optional<Reply> {
      if (c.cdb[1] != 0x82 || c.cdb[2] != 5) return std::nullopt;
      uint8_t reply[128] = {};
      reply[5] = errors;
      reply[12] = continuous;
      simdrive::Put16(reply + 6, units);
      return simdrive::Answer(c, reply, sizeof reply, sizeof reply);
    });
  }

  Disc disc_ = Disc::kCd;
};

// ---- The read scans

struct ReadCase {
  const char* name;
  Disc disc;
  uint32_t start, end;
  const char* speedLabel;  // lblCurSpeedX1 at the end
};

class ReadScans : public Atip, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadScans, RecordOneSamplePerStretchUpToTheEndOfTheRange) {
  const ReadCase& c = GetParam();
  Use(c.disc);
  Read(c.start, c.end);

  EXPECT_EQ(atipView.statuses, kReadTexts);
  const Stretch s = StretchOf(c.disc);
  const std::vector<int32_t> expected = ReadSamples(c.start, c.end, s.step);
  ASSERT_EQ(SampleLbas(samples), expected);
  for (const auto& r : samples) {
    EXPECT_EQ(r.Errors, s.errors) << r.Lba;
    EXPECT_EQ(r.Continuous, s.continuous) << r.Lba;
    EXPECT_EQ(r.Total, s.total) << r.Lba;
  }

  // Set-up, one seek to the start (a DVD seeks again in measurement mode), a new count
  // before the pass and after every sample; the measurement mode left at the end.
  const auto df = DfCommands();
  const bool dvd = c.disc == Disc::kDvd;
  ASSERT_GE(df.size(), 6u);
  EXPECT_EQ(df[0], Df(0x90, 0x01));
  EXPECT_EQ(df[1].first, 0xA0);
  EXPECT_EQ(df[2], Df(0x07, 0x01));
  EXPECT_EQ(df[3], Df(0x01, 0x00));
  EXPECT_EQ(df[4].first, dvd ? 0xA0 : 0x98);
  const std::vector<int64_t> seeks(dvd ? 2 : 1, c.start);
  EXPECT_EQ(SeekTargets(), seeks);
  EXPECT_EQ(Sent(0xDF, 0x98).size(), samples.size() + 1);
  EXPECT_TRUE(LeftMeasurementModeLast());

  const int32_t last = expected.back();
  const float percent = s.errors * 100.0f / s.total;
  const std::map<LabelId, std::string> labels = {
      {LabelId::lblCurC11, FormatFixed(percent, 3, 1)},
      {LabelId::lblCurC21, std::to_string(s.continuous)},
      {LabelId::lblAvgC11, FormatFixed(s.errors, 4, 2)},
      {LabelId::lblAvgC21, FormatFixed(s.continuous, 4, 2)},
      {LabelId::lblTotC11, std::to_string(s.errors * static_cast<int>(expected.size()))},
      {LabelId::lblTotC21, std::to_string(s.continuous * static_cast<int>(expected.size()))},
      {LabelId::lblCurSpeedX1, c.speedLabel},
      {LabelId::lblCurPos1, PositionText(c.disc, last)},
      {LabelId::lblProgress1, FormatFixed((last - c.start) * 100.0 / (c.end - c.start), 3, 1)},
  };
  EXPECT_EQ(atipView.labels, labels);
  EXPECT_TRUE(atipView.bars.empty()) << "bars only in realtime mode";
}

INSTANTIATE_TEST_SUITE_P(
    Atip, ReadScans,
    ::testing::Values(ReadCase{"CdFromZero", Disc::kCd, 0, 750, "4.0"},
                      ReadCase{"CdFromInside", Disc::kCd, 1000, 1400, "4.0"},
                      ReadCase{"DvdFromZero", Disc::kDvd, 0, 320, "0.0"},
                      ReadCase{"DvdFromInside", Disc::kDvd, 0x4000, 0x4400, "1.0"}),
    CaseName{});

TEST_F(Atip, CdScanWaitsForSecondTwoBeforeScanning) {
  // The seek to LBA 0 (00:02:00) lands 50 sectors early, at 00:01:25: the scan reads the
  // position until the second is 2, so the sample loop never sees the pre-gap.
  for (const int offset : {0, -50}) {
    SCOPED_TRACE(offset);
    simdrive::RemoveAllDrives();
    atipView.statuses.clear();
    samples.clear();
    ended = false;
    Use(Disc::kCd, {}, {{"measure_seek_offset", std::to_string(offset)}});
    size_t readsBeforeScanning = 0;
    atipView.onStatus = [&](const std::string& text) {
      if (text == "Scanning ...") readsBeforeScanning = PositionReads();
    };
    Read(0, 450);
    EXPECT_EQ(atipView.statuses, kReadTexts);
    if (offset == 0)
      EXPECT_EQ(readsBeforeScanning, 1u);
    else
      EXPECT_GT(readsBeforeScanning, 100u) << "50 sectors at 4X take many readings";
    EXPECT_EQ(SampleLbas(samples), ReadSamples(0, 450, 75));
  }
}

// ---- Skips

struct SkipCase {
  const char* name;
  Disc disc;
  const char* slip;        // where the pickup loses the track, and how far it jumps
  uint32_t end;
  int32_t skipAt;          // the stretch given up
  const char* text;        // the skip message
  int32_t speedAt;         // the first sample with a speed figure after the skip
  const char* speedLabel;  // its speed
};

class Skips : public Atip, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(Skips, AJumpGivesTheSkipTextAndTheNextSampleIsOneStepOn) {
  const SkipCase& c = GetParam();
  Use(c.disc, {{"track_slips", c.slip}});
  Read(0, c.end);

  const std::vector<std::string> texts = {"Starting up drive ...", "Scanning ...", c.text, "Done."};
  EXPECT_EQ(atipView.statuses, texts);
  // Every stretch is sampled but the one given up; the seek goes to its start.
  std::vector<int32_t> expected = ReadSamples(0, c.end, StretchOf(c.disc).step);
  std::erase(expected, c.skipAt);
  EXPECT_EQ(SampleLbas(samples), expected);
  EXPECT_EQ(SeekTargets().back(), c.skipAt);
  // The speed reference and its stopwatch start again at the seek.
  bool checked = false;
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i].Lba == c.speedAt) {
      EXPECT_EQ(atipView.shown[i].at(LabelId::lblCurSpeedX1), c.speedLabel);
      checked = true;
    }
  EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(
    Atip, Skips,
    ::testing::Values(
        // Past 300 the CD pickup lands at 800 (00:12:50); the samples go on at 375.
        SkipCase{"Cd", Disc::kCd, "300:500", 1500, 300, "PUH Skipped ! ATIP Address = 00:12:50", 600, "4.0"},
        // Past 160 the DVD pickup lands at 2160 (870h); the samples go on at 176.
        SkipCase{"Dvd", Disc::kDvd, "160:2000", 640, 160, "PUH Skipped ! ADIP Address = 870", 416, "1.0"}),
    CaseName{});

struct EarlyCase {
  const char* name;
  Disc disc;
  const char* slip;
  uint32_t end;
  int32_t lost;  // the one stretch the slip costs
};

class EarlyLanding : public Atip, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyLanding, AReadingShortlyBelowTheSeekTargetCountsAsAtItAndOnlyTheSlipsStretchIsLost) {
  // Every DF A0 seek lands 10 sectors before its target. The reading after the seek of
  // the skip lies below the stretch it starts: it counts as at it, so every stretch after
  // the slip is measured.
  const EarlyCase& c = GetParam();
  Use(c.disc, {{"track_slips", c.slip}}, {{"measure_seek_offset", "-10"}});
  Read(0, c.end);

  std::vector<int32_t> expected = ReadSamples(0, c.end, StretchOf(c.disc).step);
  std::erase(expected, c.lost);
  EXPECT_EQ(SampleLbas(samples), expected);
  ASSERT_EQ(atipView.statuses.size(), 4u) << "one skip";
  EXPECT_EQ(atipView.statuses[2].rfind("PUH Skipped !", 0), 0u);
  EXPECT_EQ(atipView.statuses.back(), "Done.");
  // The seek to the start, and one seek to the lost stretch.
  EXPECT_EQ(SeekTargets().back(), c.lost);
  EXPECT_EQ(SeekTargets().size(), c.disc == Disc::kCd ? 2u : 3u);
  EXPECT_TRUE(LeftMeasurementModeLast());
}

INSTANTIATE_TEST_SUITE_P(
    Atip, EarlyLanding,
    ::testing::Values(
        // After three samples the CD pickup jumps from 280 to 780: the stretch up to 300 is
        // lost, the seek to 300 lands at 290, and the samples go on at 375.
        EarlyCase{"CdAfterThreeSamples", Disc::kCd, "280:500", 1500, 300},
        // The pickup jumps at once: the first stretch is lost, the samples begin at 150.
        EarlyCase{"CdAtTheStart", Disc::kCd, "5:1000", 1500, 75},
        EarlyCase{"Dvd", Disc::kDvd, "150:2000", 640, 160}),
    CaseName{});

// ---- The end of a read scan

TEST_F(Atip, TheEndIsComparedUnsigned) {
  // An end at 2^31 lies beyond every position; it is not a negative number.
  Use(Disc::kCd);
  atipView.onSample = [this] {
    if (samples.size() == 5) atip->Terminate();
  };
  Read(0, 0x80000000u);
  EXPECT_EQ(samples.size(), 5u);
  EXPECT_EQ(atipView.statuses.back(), "Cancelled.");
}

TEST_F(Atip, APassThatEndsWithoutARecordRunsAgainWithoutASeek) {
  // Without a list the scan never holds a record: each pass runs to the end and the
  // next one starts from where the drive is, until Stop.
  Use(Disc::kCd);
  AtipScanParams p = AtipParams(0, 300, kCdSpeed);
  p.lstAtip = nullptr;
  int passes = 0;
  atipView.onStatus = [&](const std::string& text) {
    if (text == "Scanning ..." && ++passes == 3) atip->Terminate();
  };
  RunAtip(p);

  EXPECT_EQ(atipView.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...",
                                                         "Scanning ...", "Scanning ...", "Cancelled."}));
  EXPECT_EQ(Sent(0xDF, 0xA0).size(), 1u);
  // The first pass samples 75, 150 and 225; the second samples 225 again at once, as
  // the last sample stays 150 (with no errors: nothing was passed since the new count);
  // the third is stopped before its first reading.
  ASSERT_EQ(atipView.shown.size(), 4u);
  EXPECT_EQ(atipView.shown[3].at(LabelId::lblCurPos1), "00:05:00 (E1h)");
  EXPECT_EQ(atipView.labels.at(LabelId::lblAvgC11), "0.00") << "no record to divide by";
  EXPECT_EQ(atipView.labels.at(LabelId::lblTotC11), "18");
  EXPECT_TRUE(LeftMeasurementModeLast());
}

// ---- The write scans

struct CdWriteCase {
  const char* name;
  uint32_t start;
  const char* firstProgress;
};

class CdWrites : public Atip, public ::testing::WithParamInterface<CdWriteCase> {};

TEST_P(CdWrites, SampleAfterEveryThirdWriteFromTheNextWritableAddress) {
  const CdWriteCase& c = GetParam();
  Use(Disc::kCd);
  Write(c.start, 960);

  EXPECT_EQ(atipView.statuses, kWriteTexts);
  // The range's start is not used: writing begins at the next writable address, 0.
  std::vector<uint32_t> writes;
  for (uint32_t lba = 0; lba < 960; lba += 32) writes.push_back(lba);
  EXPECT_EQ(Lbas(0x2A), writes);
  ExpectTestSectors(0, 960, kPatternCd);
  std::vector<int32_t> positions;
  for (int32_t p = 96; p <= 960; p += 96) positions.push_back(p);
  ASSERT_EQ(SampleLbas(samples), positions);
  // 96 written sectors per sample at 8 % and 4 %; fractions carry to the next sample.
  int32_t errors = 0, continuous = 0;
  for (const auto& r : samples) {
    EXPECT_EQ(r.Total, 75);
    errors += r.Errors;
    continuous += r.Continuous;
  }
  EXPECT_EQ(errors, 76);      // 960 x 8 %
  EXPECT_EQ(continuous, 38);  // 960 x 4 %
  ASSERT_FALSE(atipView.shown.empty());
  EXPECT_EQ(atipView.shown[0].at(LabelId::lblCurPos1), "00:03:21 (60h)");
  EXPECT_EQ(atipView.shown[0].at(LabelId::lblProgress1), c.firstProgress);
  EXPECT_EQ(atipView.labels.at(LabelId::lblProgress1), "100.0");

  // Track at once, Mode 2 Form 1, packets of 32, pause 150; then the track and the
  // session are closed.
  const auto& page = Page05();
  ASSERT_GE(page.size(), 16u);
  EXPECT_EQ(page[2] & 0x1F, 0x01) << "track at once, no test write";
  EXPECT_EQ(page[4], 10);
  EXPECT_EQ(Be32(page.data() + 10), 32u);
  EXPECT_EQ(Be16(page.data() + 14), 150);
  EXPECT_EQ(Sent(0x35).size(), 1u);
  EXPECT_EQ(Closes(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}}));
  const simdrive::DiscLayout& L = sim->data.Layout();
  EXPECT_EQ(L.tracks.front().size, 960u);
  EXPECT_EQ(L.sessions.front().state, 3);
}

INSTANTIATE_TEST_SUITE_P(Atip, CdWrites,
                         ::testing::Values(CdWriteCase{"RangeFromZero", 0, "10.0"},
                                           // Below the range's start progress shows 0, never a wrapped number.
                                           CdWriteCase{"RangeFromInside", 480, "0.0"}),
                         CaseName{});

struct CdEndCase {
  const char* name;
  uint32_t capacity;  // the range ends at the end of the recordable area
  uint32_t written;   // the end of the last WRITE
};

class CdWriteToTheEnd : public Atip, public ::testing::WithParamInterface<CdEndCase> {};

// Samples fall every 96 sectors, so the end of the disc can come between two; the WRITEs
// after the last sample stop where the disc does, and the scan ends as any other.
TEST_P(CdWriteToTheEnd, WritesNoFurtherThanTheEndOfTheDisc) {
  const CdEndCase& c = GetParam();
  Use(Disc::kCd, {{"capacity", std::to_string(c.capacity)}});
  Write(0, c.capacity);

  EXPECT_EQ(atipView.statuses, kWriteTexts);
  const std::vector<uint32_t> writes = Lbas(0x2A);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back() + 32, c.written);
  EXPECT_EQ(SampleLbas(samples).back(), 960);
}

INSTANTIATE_TEST_SUITE_P(Atip, CdWriteToTheEnd,
                         ::testing::Values(
                             // The last sample is within 75 sectors of the end: it ends there.
                             CdEndCase{"EndWithinTheLastSamplesMargin", 1020, 960},
                             // Two more WRITEs fit; a third would cross the end.
                             CdEndCase{"EndBetweenTwoSamples", 1040, 1024}),
                         CaseName{});

struct DvdWriteCase {
  const char* name;
  const char* disc;
  uint8_t writeType;  // of the write parameters page
  std::vector<std::pair<int, int>> closes;
};

class DvdWrites : public Atip, public ::testing::WithParamInterface<DvdWriteCase> {};

TEST_P(DvdWrites, SampleAfterEveryWrite) {
  const DvdWriteCase& c = GetParam();
  UseDvd(c.disc);
  Write(0, 320);

  EXPECT_EQ(atipView.statuses, kWriteTexts);
  std::vector<int32_t> positions;
  for (int32_t p = 32; p <= 288; p += 32) positions.push_back(p);
  ASSERT_EQ(SampleLbas(samples), positions);
  EXPECT_EQ(Sent(0x2A).size(), positions.size());
  ExpectTestSectors(0, 288, kPatternDvd);
  for (const auto& r : samples) {
    EXPECT_EQ(r.Total, 32 * 13);
    EXPECT_EQ(r.Errors, 208);
    EXPECT_EQ(r.Continuous, 104);
  }
  EXPECT_EQ(atipView.labels.at(LabelId::lblCurPos1), "120h");
  EXPECT_EQ(atipView.labels.at(LabelId::lblCurC11), "50.0");
  EXPECT_EQ(Page05()[2] & 0x0F, c.writeType);
  EXPECT_EQ(Closes(), c.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Atip, DvdWrites,
    ::testing::Values(
        // Incremental writing; track 1 closed, then the session (track field 2).
        DvdWriteCase{"DvdMinusR", "dvdr-blank", 0, {{1, 1}, {2, 2}}},
        DvdWriteCase{"DvdPlusR", "dvdplusr-blank", 1, {{1, 1}, {2, 2}}}),
    CaseName{});

TEST_F(Atip, ABusyDvdWriteIsSentAgainUntilTheDriveTakesIt) {
  UseDvd("dvdplusr-blank");
  sim->InjectFault(Fault{FaultKind::kCheckCondition, {0x02, 0x04, 0x08}, 0, 0x2A, 2});
  Write(0, 320);
  EXPECT_EQ(atipView.statuses, kWriteTexts);
  const auto writes = Lbas(0x2A);
  ASSERT_EQ(writes.size(), 11u);
  EXPECT_EQ(std::vector<uint32_t>(writes.begin(), writes.begin() + 4), (std::vector<uint32_t>{0, 0, 0, 32}));
  EXPECT_EQ(samples.size(), 9u);
}

TEST_F(Atip, ADvdPlusRwIsWrittenFromItsStartWhateverTheRangeSays) {
  UseDvd("dvdplusrw-formatted");
  Write(0x100, 0x200);
  EXPECT_EQ(atipView.statuses, kWriteTexts);
  const auto writes = Lbas(0x2A);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), 0u);
  EXPECT_EQ(samples.back().Lba, 0x1E0);
  // Fixed packets of 32: write type 0 with FP, track mode 7, Mode 2 Form 1, session format 20h.
  const auto& page = Page05();
  EXPECT_EQ(page[2] & 0x0F, 0);
  EXPECT_EQ(page[3], 0x27);
  EXPECT_EQ(page[4], 10);
  EXPECT_EQ(page[8], 0x20);
  EXPECT_EQ(Be32(page.data() + 10), 32u);
}

struct FormatCase {
  const char* name;
  const char* disc;
  Keys discKeys;
  uint8_t typeByte;  // byte 8 of the FORMAT UNIT list
  uint32_t parameter;
  std::vector<std::string> texts;
};

class Formats : public Atip, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, AnUnformattedRewritableDvdIsFormattedBeforeWriting) {
  const FormatCase& c = GetParam();
  UseDvd(c.disc, c.discKeys, {{"format_quick_ms", "3000"}});
  std::vector<uint8_t> list;
  HandlerHooks::Install(0x04, [&list](SimDrive&, const CommandContext& cc) -> std::optional<Reply> {
    list.assign(cc.data, cc.data + cc.length);
    return std::nullopt;
  });
  Write(0, 320);

  EXPECT_EQ(atipView.statuses, c.texts);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list, (std::vector<uint8_t>{0, 0x82, 0, 8, 0, 0, 0, 0, c.typeByte,
                                        static_cast<uint8_t>(c.parameter >> 16),
                                        static_cast<uint8_t>(c.parameter >> 8),
                                        static_cast<uint8_t>(c.parameter)}));
  // The wait polls TEST UNIT READY every 300 ms while the 3 s format runs.
  const size_t polls = PollsAfterFormat();
  EXPECT_GE(polls, 10u);
  EXPECT_LE(polls, 12u);
  if (c.texts.back() == "Done.") {
    EXPECT_EQ(Lbas(0x2A).front(), 0u);
    EXPECT_EQ(samples.size(), 9u);
  } else {
    EXPECT_TRUE(Sent(0x2A).empty());
    EXPECT_TRUE(Sent(0x5B).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Atip, Formats,
    ::testing::Values(
        FormatCase{"DvdPlusRw", "dvdplusrw-unformatted", kNoPhysicalFormat, 0x98, 0,
                   {"Starting up drive ...", "Formatting ...", "Scanning ...", "Closing ...", "Done."}},
        FormatCase{"DvdPlusRwFormatFails", "dvdplusrw-unformatted",
                   {{"physical_format", "0"}, {"format_fails", "1"}}, 0x98, 0,
                   {"Starting up drive ...", "Formatting ...", "Disc is unformatted!"}},
        FormatCase{"DvdMinusRw", "dvdrw-unformatted", {}, 0x54, 16,
                   {"Starting up drive ...", "Formatting ...", "Scanning ...", "Closing ...", "Done."}}),
    CaseName{});

TEST_F(Atip, AFormattedDvdMinusRwWithoutAWritableAddressIsQuickFormattedFirst) {
  // Restricted overwrite reads as a complete disc: no next writable address until the
  // type 13h quick format has grown the session.
  UseDvd("dvdrw-formatted", {}, {{"format_quick_ms", "3000"}});
  Write(0, 320);
  EXPECT_EQ(atipView.statuses, kWriteTexts);
  EXPECT_EQ(Sent(0x04).size(), 1u);
  EXPECT_EQ(Lbas(0x2A).front(), 0u);
  EXPECT_EQ(samples.size(), 9u);
}

TEST_F(Atip, AWriteOnceDvdWithoutAWritableAddressIsNotWritten) {
  for (const char* disc : {"dvdplusr-disc", "dvdr-disc"}) {
    SCOPED_TRACE(disc);
    simdrive::RemoveAllDrives();
    atipView.statuses.clear();
    ended = false;
    UseDvd(disc);
    Write(0, 320);
    EXPECT_EQ(atipView.statuses,
              (std::vector<std::string>{"Starting up drive ...", "No writable space left on the disc."}));
    EXPECT_TRUE(Sent(0x2A).empty());
    EXPECT_TRUE(Sent(0x5B).empty()) << "nothing to close";
    EXPECT_TRUE(Sent(0xDF, 0x98).empty());
  }
}

// ---- Figures

struct FirstSampleCase {
  const char* name;
  Disc disc;
  uint16_t units;       // what a DVD reading reports
  const char* percent;  // lblCurC11 and the first bar
};

class FirstSample : public Atip, public ::testing::WithParamInterface<FirstSampleCase> {};

TEST_P(FirstSample, AveragesDivideByTheRecordsAndThePercentageByTheUnits) {
  const FirstSampleCase& c = GetParam();
  Use(c.disc);
  AnswerCounts(3, 1, c.units);
  AtipScanParams p = AtipParams(0, c.disc == Disc::kCd ? 300 : 64, c.disc == Disc::kCd ? kCdSpeed : kDvdSpeed);
  p.RealtimeChart = 1;
  RunAtip(p);

  ASSERT_GE(atipView.shown.size(), 2u);
  const auto& first = atipView.shown[0];
  EXPECT_EQ(first.at(LabelId::lblCurC11), c.percent);
  EXPECT_EQ(first.at(LabelId::lblAvgC11), "3.00") << "the error count, not the percentage";
  EXPECT_EQ(first.at(LabelId::lblCurC21), "1");
  EXPECT_EQ(first.at(LabelId::lblAvgC21), "1.00");
  EXPECT_EQ(first.at(LabelId::lblTotC11), "3");
  EXPECT_EQ(atipView.shown[1].at(LabelId::lblTotC11), "6");
  EXPECT_EQ(atipView.shown[1].at(LabelId::lblAvgC11), "3.00");
  EXPECT_EQ(samples[0].Total, c.disc == Disc::kCd ? 75 : c.units);
  ASSERT_FALSE(atipView.bars.empty());
  EXPECT_EQ(FormatFixed(atipView.bars[0].value, 3, 1), c.percent);
}

INSTANTIATE_TEST_SUITE_P(Atip, FirstSample,
                         ::testing::Values(FirstSampleCase{"Cd", Disc::kCd, 0, "4.0"},
                                           FirstSampleCase{"Dvd", Disc::kDvd, 12, "25.0"},
                                           // No units counted: 0 %, never a division by zero.
                                           FirstSampleCase{"DvdWithoutUnits", Disc::kDvd, 0, "0.0"}),
                         CaseName{});

struct RealtimeCase {
  const char* name;
  Disc disc;
  bool write;
  uint32_t end;
};

class Realtime : public Atip, public ::testing::WithParamInterface<RealtimeCase> {};

TEST_P(Realtime, EverySampleAddsOneBarToEachChartLabelledLikeThePosition) {
  const RealtimeCase& c = GetParam();
  Use(c.disc);
  AtipScanParams p = AtipParams(0, c.end, c.write ? 0 : (c.disc == Disc::kCd ? kCdSpeed : kDvdSpeed), c.write);
  p.RealtimeChart = 1;
  RunAtip(p);

  ASSERT_FALSE(samples.empty());
  ASSERT_EQ(atipView.bars.size(), 2 * samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const AtipSample& r = samples[i];
    const std::string label = c.disc == Disc::kCd ? MsfText(r.Lba) : Text("%lXh", static_cast<unsigned long>(r.Lba));
    const AtipView::Bar& a = atipView.bars[2 * i];
    const AtipView::Bar& b = atipView.bars[2 * i + 1];
    EXPECT_EQ(a.series, SeriesId::ATIPSeries1);
    EXPECT_FLOAT_EQ(a.value, AtipPercent(r.Errors, r.Total));
    EXPECT_EQ(a.colour, 0x0000FFu);
    EXPECT_EQ(b.series, SeriesId::ATIPSeries2);
    EXPECT_EQ(b.value, r.Continuous);
    EXPECT_EQ(b.colour, 0x00FF00u);
    EXPECT_EQ(a.label, label);
    EXPECT_EQ(b.label, label);
    EXPECT_EQ(a.records, i + 1) << "drawn with the record in the list";
  }
}

INSTANTIATE_TEST_SUITE_P(Atip, Realtime,
                         ::testing::Values(RealtimeCase{"CdRead", Disc::kCd, false, 450},
                                           RealtimeCase{"DvdRead", Disc::kDvd, false, 160},
                                           RealtimeCase{"CdWrite", Disc::kCd, true, 480}),
                         CaseName{});

TEST_F(Atip, WithoutElapsedTimeTheSpeedKeepsItsLastFigure) {
  // The performance counter goes off once the first speed figure is shown: from then on
  // the stopwatch measures no time, and every later sample shows that figure.
  Use(Disc::kCd);
  std::string figure;
  size_t firstShown = 0;  // the sample that showed it
  atipView.onSample = [&] {
    const std::string& speed = atipView.labels.at(LabelId::lblCurSpeedX1);
    if (!figure.empty() || speed == "0.0") return;
    figure = speed;
    firstShown = atipView.shown.size() - 1;
    platform::SetPerformanceCounterAvailable(false);
  };
  Read(0, 1500);
  platform::SetPerformanceCounterAvailable(true);
  EXPECT_EQ(atipView.statuses.back(), "Done.");
  ASSERT_FALSE(figure.empty()) << "no speed figure was shown";
  ASSERT_EQ(atipView.shown.size(), samples.size());
  // At least two more speed periods (250 sectors each) ran with the counter off.
  ASSERT_GE(samples.back().Lba - samples[firstShown].Lba, 2 * 250);
  for (size_t i = firstShown; i < samples.size(); ++i)
    EXPECT_EQ(atipView.shown[i].at(LabelId::lblCurSpeedX1), figure) << samples[i].Lba;
  EXPECT_EQ(atipView.labels.at(LabelId::lblCurSpeedX1), figure);
}

// ---- Stop

struct StopCase {
  const char* name;
  std::function<void(Atip&)> arm;  // sets up the drive and the stop
  bool write;
  std::vector<std::string> lastTexts;  // the texts the scan ends with
  bool leavesMeasurement;              // DF 01 01 is the last DF command
  bool closes;                         // the write scan's closing commands are sent
};

class Stops : public Atip, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, StopEndsEveryPhase) {
  const StopCase& c = GetParam();
  c.arm(*this);
  RunAtip(0, c.write ? 960 : 1500, c.write ? 0 : kCdSpeed, c.write);

  ExpectLastTexts(c.lastTexts);
  EXPECT_EQ(LeftMeasurementModeLast(), c.leavesMeasurement);
  EXPECT_EQ(!Sent(0x5B).empty(), c.closes);
  EXPECT_LT(Sent(0x00).size(), 20u) << "no wait ran on";
}

// Calls Terminate when the n-th command of an opcode (and sub-command) reaches the drive.
void StopAt(Atip& t, uint8_t opcode, int sub, int n) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  HandlerHooks::Install(opcode, [&t, seen, sub, n](SimDrive&, const CommandContext& c) -> std::optional<Reply> {
    if ((sub < 0 || c.cdb[1] == sub) && ++*seen == n) t.atip->Terminate();
    return std::nullopt;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Atip, Stops,
    ::testing::Values(
        StopCase{"UnitAttentionWait",
                 [](Atip& t) {
                   // From the scan's own wait on: the drive reports a unit attention for ever.
                   t.Use(Disc::kCd);
                   t.atipView.onStatus = [&t](const std::string& s) {
                     if (s != "Starting up drive ...") return;
                     t.sim->InjectFault(Fault{FaultKind::kUnitAttention, {}, 0, 0x00, -1});
                     t.atip->Terminate();
                   };
                 },
                 false, {"Starting up drive ...", "Cancelled."}, false, false},
        StopCase{"WaitForSecondTwo",
                 [](Atip& t) {
                   t.Use(Disc::kCd, {}, {{"measure_seek_offset", "-50"}});
                   StopAt(t, 0xDF, 0x82, 3);
                 },
                 false, {"Scanning ...", "Cancelled."}, true, false},
        StopCase{"ReadLoop",
                 [](Atip& t) {
                   t.Use(Disc::kCd);
                   t.atipView.onSample = [&t] {
                     if (t.samples.size() == 3) t.atip->Terminate();
                   };
                 },
                 false, {"Scanning ...", "Cancelled."}, true, false},
        // The format goes on in the drive; the scan ends at once, without writing or
        // closing, as a stopped scan: the disc left unformatted is no failure of its own.
        StopCase{"DvdPlusRwFormatWait",
                 [](Atip& t) {
                   t.UseDvd("dvdplusrw-unformatted", kNoPhysicalFormat);
                   StopAt(t, 0x00, -1, 5);
                 },
                 true, {"Formatting ...", "Cancelled."}, false, false},
        StopCase{"DvdMinusRwFormatWait",
                 [](Atip& t) {
                   t.UseDvd("dvdrw-unformatted");
                   StopAt(t, 0x00, -1, 5);
                 },
                 true, {"Formatting ...", "Cancelled."}, false, false},
        StopCase{"BusyDvdWrite",
                 [](Atip& t) {
                   t.UseDvd("dvdplusr-blank");
                   auto seen = std::make_shared<std::atomic<int>>(0);
                   HandlerHooks::Install(0x2A, [&t, seen](SimDrive&, const CommandContext&) -> std::optional<Reply> {
                     if (++*seen == 5) t.atip->Terminate();
                     return Reply::Check(0x02, 0x04, 0x08);
                   });
                 },
                 true, {"Scanning ...", "Closing ...", "Cancelled."}, false, true},
        StopCase{"CdWriteLoop",
                 [](Atip& t) {
                   t.Use(Disc::kCd);
                   t.atipView.onSample = [&t] {
                     if (t.samples.size() == 2) t.atip->Terminate();
                   };
                 },
                 true, {"Scanning ...", "Closing ...", "Cancelled."}, false, true}),
    CaseName{});

// ---- Failures

struct FailCase {
  const char* name;
  std::function<void(Atip&)> arm;
  bool write;
  std::vector<std::string> lastTexts;  // the texts the scan ends with
  bool entersMeasurement;              // DF 01 00 was taken: DF 01 01 ends the scan
  bool closes;
};

class Failures : public Atip, public ::testing::WithParamInterface<FailCase> {};

// Makes the n-th command of an opcode (and sub-command, and page byte 2) fail with a sense.
void FailAt(uint8_t opcode, int sub, int page, int n, uint8_t key, uint8_t asc, uint8_t ascq) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  HandlerHooks::Install(opcode, [=](SimDrive&, const CommandContext& c) -> std::optional<Reply> {
    if ((sub >= 0 && c.cdb[1] != sub) || (page >= 0 && c.cdb[2] != page)) return std::nullopt;
    if (++*seen == n) return Reply::Check(key, asc, ascq);
    return std::nullopt;
  });
}

TEST_P(Failures, AFailingCommandEndsWithItsSenseAfterTheClosingCommands) {
  const FailCase& c = GetParam();
  c.arm(*this);
  RunAtip(0, c.write ? 960 : 1500, c.write ? 0 : (disc_ == Disc::kCd ? kCdSpeed : kDvdSpeed), c.write);

  ExpectLastTexts(c.lastTexts);
  const auto df = DfCommands();
  EXPECT_EQ(std::count(df.begin(), df.end(), Df(0x01, 0x01)), c.entersMeasurement ? 1 : 0);
  EXPECT_EQ(LeftMeasurementModeLast(), c.entersMeasurement);
  EXPECT_EQ(!Sent(0x5B).empty(), c.closes);
}

std::vector<std::string> EndsWith(std::vector<std::string> before, uint8_t key, uint8_t asc, uint8_t ascq) {
  before.push_back(SenseCodeAndMessageOf(key, asc, ascq));
  return before;
}

INSTANTIATE_TEST_SUITE_P(
    Atip, Failures,
    ::testing::Values(
        FailCase{"CdPositionRead",
                 [](Atip& t) {
                   t.Use(Disc::kCd);
                   FailAt(0xDF, 0x82, 9, 200, 0x03, 0x02, 0x00);
                 },
                 false, EndsWith({"Scanning ..."}, 0x03, 0x02, 0x00), true, false},
        FailCase{"DvdCountRead",
                 [](Atip& t) {
                   t.Use(Disc::kDvd);
                   FailAt(0xDF, 0x82, 5, 4, 0x04, 0x44, 0x00);
                 },
                 false, EndsWith({"Scanning ..."}, 0x04, 0x44, 0x00), true, false},
        FailCase{"CdSkipSeek",
                 [](Atip& t) {
                   t.Use(Disc::kCd, {{"track_slips", "300:500"}});
                   FailAt(0xDF, 0xA0, -1, 2, 0x05, 0x21, 0x00);
                 },
                 false, EndsWith({"PUH Skipped ! ATIP Address = 00:12:50"}, 0x05, 0x21, 0x00), true, false},
        FailCase{"CdWrite",
                 [](Atip& t) {
                   t.Use(Disc::kCd);
                   FailAt(0x2A, -1, -1, 4, 0x03, 0x0C, 0x00);
                 },
                 true, EndsWith({"Scanning ...", "Closing ..."}, 0x03, 0x0C, 0x00), false, true},
        FailCase{"DvdWriteBusyPastTheTimeOut",
                 [](Atip& t) {
                   t.UseDvd("dvdplusr-blank");
                   t.device->SetTimeout(2);
                   HandlerHooks::Install(0x2A, [](SimDrive&, const CommandContext&) -> std::optional<Reply> {
                     return Reply::Check(0x02, 0x04, 0x08);
                   });
                 },
                 true, EndsWith({"Scanning ...", "Closing ..."}, 0x02, 0x04, 0x08), false, true},
        // Start-up failures: the sense right after the start-up text, nothing more sent.
        FailCase{"EnteringMeasurementMode",
                 [](Atip& t) {
                   t.Use(Disc::kCd);
                   FailAt(0xDF, 0x01, -1, 1, 0x05, 0x24, 0x00);
                 },
                 false, EndsWith({"Starting up drive ..."}, 0x05, 0x24, 0x00), false, false},
        FailCase{"DvdMeasureSetup",
                 [](Atip& t) {
                   t.Use(Disc::kDvd);
                   FailAt(0xDF, 0x90, -1, 1, 0x05, 0x24, 0x00);
                 },
                 false, EndsWith({"Starting up drive ..."}, 0x05, 0x24, 0x00), false, false}),
    CaseName{});

}  // namespace
