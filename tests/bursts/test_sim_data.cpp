// The simulated drive's data path on its own: speeds by position, seeks, the write
// buffer, writing and closing, formatting, READ BUFFER, drive memory and faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "BurstFixture.h"
#include "platform/Clock.h"

namespace {

using simdrive::DiscLayout;
using simdrive::Fault;
using simdrive::FaultKind;
using simdrive::SimDrive;

struct Answer {
  platform::PassThroughResult result;
  std::vector<uint8_t> data;
  uint8_t Key() const { return result.sense[2] & 0x0F; }
  bool Is(uint8_t key, uint8_t asc, uint8_t ascq) const {
    return result.status == 2 && Key() == key && result.sense[12] == asc && result.sense[13] == ascq;
  }
  bool Good() const { return result.osError == 0 && result.status == 0; }
  double Seconds() const { return result.durationNs / 1e9; }
};

// One command; data out comes from `out`, data in lands in the answer.
Answer Send(SimDrive& drive, std::vector<uint8_t> cdb, uint32_t length = 0,
            std::vector<uint8_t> out = {}) {
  Answer a;
  a.data = out.empty() ? std::vector<uint8_t>(length, 0xCC) : std::move(out);
  cdb.resize(12, 0);
  platform::PassThroughRequest r;
  r.cdb = cdb.data();
  r.cdbLength = 12;
  r.direction = a.data.empty() ? 2 : (length ? 1 : 0);
  r.data = a.data.empty() ? nullptr : a.data.data();
  r.length = static_cast<uint32_t>(a.data.size());
  r.timeoutSeconds = 3600;
  a.result = drive.Execute(r);
  return a;
}

std::vector<uint8_t> Cdb10(uint8_t opcode, uint32_t lba, uint16_t blocks) {
  return {opcode, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0,
          static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks)};
}
Answer Read(SimDrive& d, uint32_t lba, uint16_t blocks) {
  return Send(d, Cdb10(0x28, lba, blocks), blocks * 2048u);
}
Answer Seek(SimDrive& d, uint32_t lba) { return Send(d, Cdb10(0x2B, lba, 0)); }
Answer Write(SimDrive& d, uint32_t lba, const std::vector<uint8_t>& data) {
  return Send(d, Cdb10(0x2A, lba, static_cast<uint16_t>(data.size() / 2048)), 0, data);
}
std::vector<uint8_t> Blocks(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n * 2048);
  std::mt19937 gen(seed);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}
Answer Tur(SimDrive& d) { return Send(d, {0x00}); }
// SET CD SPEED: kB/s, FFFFh = maximum.
Answer SetSpeed(SimDrive& d, uint16_t read, uint16_t write, uint8_t rotation = 0) {
  return Send(d, {0xBB, rotation, static_cast<uint8_t>(read >> 8), static_cast<uint8_t>(read),
                  static_cast<uint8_t>(write >> 8), static_cast<uint8_t>(write)});
}

class SimData : public BurstWorld {
 protected:
  SimDrive& Make(const char* drive, const char* disc, Keys driveKeys = {}, Keys discKeys = {}) {
    AddWith(drive, disc, driveKeys, discKeys);
    return *sim;
  }
};

// ---------------------------------------------------------------------------------------
// Speed by position

// The LBA of a CD at a radius (mm): the area from 25 mm grows evenly with the blocks of
// a full 360000-block disc out to 58 mm.
uint32_t CdLbaAtRadius(double r) {
  return static_cast<uint32_t>((r * r - 25.0 * 25.0) / (58.0 * 58.0 - 25.0 * 25.0) * 360000);
}

TEST_F(SimData, ReadSpeedFollowsTheModeThePositionAndTheSetting) {
  const double inner = 48.0 * 25 / 58;  // a 48X CAV drive at the inner edge
  struct {
    const char* name;
    const char* mode;
    double radius;
    uint16_t settingKBs;  // FFFFh: maximum
    uint8_t rotation;
    double x;
  } cases[] = {
      {"CLV inside", "clv", 25.0, 0xFFFF, 0, 48.0},
      {"CLV outside", "clv", 57.0, 0xFFFF, 0, 48.0},
      {"CAV inside", "cav", 25.0, 0xFFFF, 0, inner},
      {"CAV halfway out", "cav", 41.5, 0xFFFF, 0, 48.0 * 41.5 / 58},
      {"Z-CLV first zone", "zclv", 30.0, 0xFFFF, 0, inner},
      {"Z-CLV third of four zones", "zclv", 45.0, 0xFFFF, 0, inner + (48 - inner) * 2 / 3},
      {"Z-CLV last zone", "zclv", 57.9, 0xFFFF, 0, 48.0},
      {"CLV capped at 8X", "clv", 50.0, 1411, 0, 1411 / 176.4},
      {"CAV below the cap", "cav", 25.0, 7056, 0, inner},
      {"a cap below 1X runs at 1X", "clv", 40.0, 100, 0, 1.0},
      {"pure CAV asked of a CLV drive", "clv", 41.5, 0xFFFF, 1, 48.0 * 41.5 / 58},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simdrive::RemoveAllDrives();
    SimDrive& d = Make("cdrw-drive", "cdr-disc",
                       {{"read_mode_cd", c.mode}, {"read_speed_cd", "8467"},
                        {"latency_us", "0"}, {"rate_kib_s", "100000000"}});
    ASSERT_TRUE(SetSpeed(d, c.settingKBs, 0xFFFF, c.rotation).Good());
    const uint32_t lba = CdLbaAtRadius(c.radius);
    ASSERT_TRUE(Seek(d, lba).Good());
    const Answer a = Read(d, lba, 30);  // follows the seek: no more positioning
    ASSERT_TRUE(a.Good());
    const double x = 30 / (75 * a.Seconds());
    EXPECT_NEAR(x, c.x, c.x * 2e-3);
    EXPECT_EQ(d.data.PickupLba(), lba + 30);
  }
}

TEST_F(SimData, SeeksTakeLongerFurtherOutAndAcrossLayers) {
  // A dual-layer DVD+R: layer 1 runs back from the outer edge.
  SimDrive& d = Make("dvd-writer", "dvdplusr-dl", {{"latency_us", "0"}});
  const uint32_t l0 = d.data.LayerZeroBlocks();
  ASSERT_EQ(l0, 2086912u);
  ASSERT_TRUE(Seek(d, 0).Good());
  EXPECT_EQ(Seek(d, 0).Seconds(), 0.0) << "no move";
  const double near = Seek(d, 2000).Seconds();
  ASSERT_TRUE(Seek(d, 0).Good());
  const double third = Seek(d, l0 / 3).Seconds();
  ASSERT_TRUE(Seek(d, 0).Good());
  const double full = Seek(d, l0 - 1).Seconds();
  EXPECT_LT(near, third);
  EXPECT_LT(third, full);
  EXPECT_GT(near, 0.001);
  EXPECT_LE(full, 0.110 + 1e-6);  // the full stroke of the DVD model
  // The same radius on the other layer: the minimum seek plus the layer change.
  const uint32_t mirror = 2 * l0 - 1 - 100000;
  ASSERT_TRUE(Seek(d, 100000).Good());
  EXPECT_NEAR(Seek(d, mirror).Seconds(), 0.001 + 0.060, 1e-6);
  EXPECT_EQ(d.data.PickupLayer(), 1);
}

// Reading on from the end of layer 0 into layer 1 pays the layer change; reading on
// within a layer does not. The sectors on either side of the change lie at one radius.
TEST_F(SimData, ReadingOnIntoLayerOneChangesLayers) {
  SimDrive& d = Make("dvd-writer", "dvdplusr-dl-errors-disc",
                     {{"latency_us", "0"}, {"rate_kib_s", "100000000"}});
  const uint32_t l0 = d.data.LayerZeroBlocks();
  ASSERT_TRUE(Seek(d, l0 - 64).Good());
  ASSERT_TRUE(Read(d, l0 - 64, 32).Good());
  const double layerZero = Read(d, l0 - 32, 32).Seconds();  // on to the last of layer 0
  const double onto = Read(d, l0, 32).Seconds();            // on into layer 1
  const double layerOne = Read(d, l0 + 32, 32).Seconds();
  EXPECT_NEAR(onto - layerZero, 0.060, 1e-5);
  EXPECT_NEAR(layerOne, layerZero, 1e-5);
  // A read that spans the change, right after a seek to its start.
  ASSERT_TRUE(Seek(d, l0 - 16).Good());
  EXPECT_NEAR(Read(d, l0 - 16, 32).Seconds() - layerZero, 0.060, 1e-5);
}

TEST_F(SimData, AccessPastTheLastBlockIsOutOfRange) {
  SimDrive& d = Make("dvd-writer", "cdr-disc");  // 359849 recorded blocks
  EXPECT_TRUE(Read(d, 359847, 2).Good());
  EXPECT_TRUE(Read(d, 359848, 2).Is(0x05, 0x21, 0x00));
  EXPECT_TRUE(Read(d, 0xFFFFFFFF, 1).Is(0x05, 0x21, 0x00)) << "no wrap";
  EXPECT_TRUE(Seek(d, 359849).Is(0x05, 0x21, 0x00));
  simdrive::RemoveAllDrives();
  SimDrive& blank = Make("dvd-writer", "cdr-blank");
  const uint32_t capacity = blank.data.CapacityBlocks();
  EXPECT_TRUE(Read(blank, 0, 1).Is(0x05, 0x21, 0x00)) << "nothing recorded yet";
  EXPECT_TRUE(Write(blank, capacity - 1, Blocks(2, 1)).Is(0x05, 0x21, 0x00));
}

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(SimData, WritesAreKeptAndMoveTheNextWritableAddress) {
  SimDrive& d = Make("dvd-writer", "dvdplusr-blank");
  EXPECT_EQ(d.data.Layout().discStatus, 0);
  const auto data = Blocks(16, 7);
  ASSERT_TRUE(Write(d, 0, data).Good());
  EXPECT_TRUE(Write(d, 20, Blocks(1, 8)).Is(0x05, 0x21, 0x02)) << "only at the next writable address";
  ASSERT_TRUE(Write(d, 16, Blocks(16, 9)).Good());
  EXPECT_EQ(d.data.NextWritableAddress(), 32);
  const DiscLayout& L = d.data.Layout();
  EXPECT_EQ(L.discStatus, 1);
  EXPECT_EQ(L.sessions.back().state, 1);
  EXPECT_FALSE(L.tracks.back().blank);
  EXPECT_EQ(L.tracks.back().nextWritable, 32u);
  EXPECT_EQ(L.tracks.back().freeBlocks, L.capacity - 32);
  EXPECT_EQ(d.data.ReadableBlocks(), 32u);
  const Answer a = Read(d, 0, 16);
  ASSERT_TRUE(a.Good());
  EXPECT_EQ(a.data, data);
  EXPECT_EQ(Read(d, 16, 16).data, Blocks(16, 9));
  EXPECT_TRUE(Read(d, 32, 1).Is(0x05, 0x21, 0x00));
  // A recorded disc takes no writes; a pressed one none at all.
  simdrive::RemoveAllDrives();
  EXPECT_TRUE(Write(Make("dvd-writer", "dvdr-disc"), 1500000, Blocks(1, 1)).Is(0x05, 0x21, 0x02));
  simdrive::RemoveAllDrives();
  EXPECT_TRUE(Write(Make("dvd-writer", "dvdrom-disc"), 0, Blocks(1, 1)).Is(0x05, 0x30, 0x05));
}

TEST_F(SimData, SectorStoreKeepsAnyDataExactly) {
  simdrive::SectorStore store;
  std::vector<uint8_t> base = Blocks(1, 3), sector(2048), out(2048);
  struct {
    const char* name;
    uint32_t lba;
    int changes;  // bytes changed against base; -1: all new
  } cases[] = {{"the base", 10, 0},        {"a few changes", 11, 6}, {"eight changes", 12, 8},
               {"nine changes", 13, 9},    {"new data", 14, -1},     {"far away", 0xFFFFFFF0, 3},
               {"overwritten", 11, 2}};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected;
  for (const auto& c : cases) {
    sector = c.changes < 0 ? Blocks(1, 99) : base;
    for (int i = 0; i < c.changes; ++i) sector[static_cast<size_t>(i) * 200 + 1] ^= 0x5A;
    store.Put(c.lba, sector.data());
    ASSERT_TRUE(store.Get(c.lba, out.data())) << c.name;
    EXPECT_EQ(out, sector) << c.name;
    std::erase_if(expected, [&](const auto& e) { return e.first == c.lba; });
    expected.emplace_back(c.lba, sector);
  }
  for (const auto& [lba, bytes] : expected) {
    ASSERT_TRUE(store.Get(lba, out.data()));
    EXPECT_EQ(out, bytes) << lba;
  }
  EXPECT_FALSE(store.Has(15));
  EXPECT_LE(store.FullSectors(), 4u) << "near copies cost no full sector";
}

TEST_F(SimData, SectorStoreCountsChangesWhereverTheyLie) {
  // Up to eight changed bytes are kept as changes, nine cost a full sector, however the
  // changes group: together, apart, at either end of the sector.
  const std::vector<uint8_t> base = Blocks(1, 3);
  struct {
    const char* name;
    std::vector<int> at;  // the changed bytes
  } cases[] = {{"none", {}},
               {"the first byte", {0}},
               {"the last byte", {2047}},
               {"eight side by side", {0, 1, 2, 3, 4, 5, 6, 7}},
               {"nine side by side", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
               {"eight across a word's end", {4, 5, 6, 7, 8, 9, 10, 11}},
               {"nine across a word's end", {3, 4, 5, 6, 7, 8, 9, 10, 11}},
               {"eight at the end", {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047}},
               {"nine at the end", {2039, 2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047}},
               {"eight at both ends", {0, 1, 2, 3, 2044, 2045, 2046, 2047}},
               {"nine, the last far on", {0, 1, 2, 3, 4, 5, 6, 7, 2047}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simdrive::SectorStore store;
    store.Put(1, base.data());
    std::vector<uint8_t> sector = base, out(2048);
    for (int i : c.at) sector[static_cast<size_t>(i)] ^= 0xA5;
    store.Put(2, sector.data());
    ASSERT_TRUE(store.Get(2, out.data()));
    EXPECT_EQ(out, sector);
    ASSERT_TRUE(store.Get(1, out.data()));
    EXPECT_EQ(out, base);
    EXPECT_EQ(store.FullSectors(), c.at.size() <= 8 ? 1u : 2u);
  }
}

TEST_F(SimData, FullWriteBufferAnswersLongWriteInProgress) {
  // 10X CLV writing: 1,536,000 bytes a second leave a 64 KB buffer; the host's side
  // takes no time. This drive refuses what does not fit (a CD writer holds it by default).
  SimDrive& d = Make("cdrw-drive", "cdr-blank",
                     {{"write_mode_cd", "clv"}, {"write_speeds_cd", "1764"}, {"buffer_kb", "64"},
                      {"latency_us", "0"}, {"rate_kib_s", "100000000"}, {"full_buffer_cd", "busy"}});
  ASSERT_TRUE(Write(d, 0, Blocks(32, 1)).Good());
  const Answer refused = Write(d, 32, Blocks(1, 2));
  EXPECT_TRUE(refused.Is(0x02, 0x04, 0x08));
  EXPECT_EQ(d.data.NextWritableAddress(), 32) << "a refused write records nothing";
  EXPECT_TRUE(Tur(d).Good()) << "a full buffer alone is no long operation";
  platform::AdvanceSimulatedTime(2048 * 1'000'000'000LL / 1'536'000 + 1);
  EXPECT_TRUE(Write(d, 32, Blocks(1, 2)).Good());
  // SYNCHRONIZE CACHE takes what the buffer still needs, then the buffer is empty.
  const Answer sync = Send(d, {0x35});
  EXPECT_NEAR(sync.Seconds(), 64.0 * 1024 / 1'536'000, 1e-6);
  EXPECT_TRUE(Write(d, 33, Blocks(32, 3)).Good());
}

TEST_F(SimData, FullWriteBufferHoldsACdWriteUntilItFits) {
  // As above, with the CD writer's own way: the write that does not fit waits in the
  // drive for the room it needs (one block of 2048 bytes at 1,536,000 bytes a second).
  SimDrive& d = Make("cdrw-drive", "cdr-blank",
                     {{"write_mode_cd", "clv"}, {"write_speeds_cd", "1764"}, {"buffer_kb", "64"},
                      {"latency_us", "0"}, {"rate_kib_s", "100000000"}});
  ASSERT_TRUE(Write(d, 0, Blocks(32, 1)).Good());
  const Answer held = Write(d, 32, Blocks(1, 2));
  ASSERT_TRUE(held.Good());
  EXPECT_NEAR(held.Seconds(), 2048.0 / 1'536'000, 1e-6);
  EXPECT_EQ(d.data.NextWritableAddress(), 33);
  // The buffer is full again: the buffered rest drains in the SYNCHRONIZE CACHE.
  const Answer sync = Send(d, {0x35});
  EXPECT_NEAR(sync.Seconds(), 64.0 * 1024 / 1'536'000, 1e-6);
  // A DVD writer refuses a DVD write that does not fit, whatever it does with CDs.
  simdrive::RemoveAllDrives();
  SimDrive& dvd = Make("dvd-writer", "dvdplusr-blank",
                       {{"buffer_kb", "64"}, {"latency_us", "0"}, {"rate_kib_s", "100000000"}});
  ASSERT_TRUE(Write(dvd, 0, Blocks(32, 1)).Good());
  EXPECT_TRUE(Write(dvd, 32, Blocks(1, 2)).Is(0x02, 0x04, 0x08));
}

TEST_F(SimData, SynchronizeCacheImmediateRunsInTheBackground) {
  SimDrive& d = Make("cdrw-drive", "cdr-blank", {{"write_speeds_cd", "1764"}, {"write_mode_cd", "clv"}});
  ASSERT_TRUE(Write(d, 0, Blocks(32, 1)).Good());
  const Answer sync = Send(d, {0x35, 0x02});  // Immed
  EXPECT_LT(sync.Seconds(), 0.001);
  EXPECT_TRUE(Tur(d).Is(0x02, 0x04, 0x08));
  platform::AdvanceSimulatedTime(50'000'000);
  EXPECT_TRUE(Tur(d).Good());
}

TEST_F(SimData, ClosingTracksAndSessionsFollowsMmc) {
  SimDrive& d = Make("dvd-writer", "cdr-blank", {{"close_track_ms", "1000"}, {"close_session_ms", "9000"}});
  ASSERT_TRUE(Write(d, 0, Blocks(10, 1)).Good());
  const std::vector<uint8_t> closeTrack = {0x5B, 0x00, 0x01, 0, 0, 1};
  const Answer closed = Send(d, closeTrack);
  ASSERT_TRUE(closed.Good());
  EXPECT_GE(closed.Seconds(), 1.0);
  const DiscLayout& L = d.data.Layout();
  ASSERT_EQ(L.tracks.size(), 2u);
  EXPECT_FALSE(L.tracks[0].writable);
  EXPECT_EQ(L.tracks[0].size, 10u);
  EXPECT_TRUE(L.tracks[1].blank);
  EXPECT_EQ(L.tracks[1].start, 10u);
  EXPECT_EQ(d.data.NextWritableAddress(), 10);
  ASSERT_TRUE(Write(d, 10, Blocks(5, 2)).Good());

  // Closing the session with Immed: the drive works on in the background.
  ASSERT_TRUE(Send(d, {0x5B, 0x01, 0x02}).Good());
  EXPECT_TRUE(Tur(d).Is(0x02, 0x04, 0x07));
  EXPECT_TRUE(Read(d, 0, 1).Is(0x02, 0x04, 0x07));
  platform::AdvanceSimulatedTime(9'100'000'000);
  EXPECT_TRUE(Tur(d).Good());
  ASSERT_EQ(L.sessions.size(), 2u);
  EXPECT_EQ(L.sessions[0].state, 3);
  EXPECT_EQ(L.sessions[1].state, 0);
  EXPECT_EQ(L.discStatus, 1);
  // A CD's second session starts behind the lead-out, the next lead-in and the pre-gap.
  EXPECT_EQ(d.data.NextWritableAddress(), 15 + 6750 + 4500 + 150);
  EXPECT_TRUE(Read(d, 10, 5).Good());

  // Nothing written in the open session: nothing to close. Finalizing ends the disc.
  EXPECT_TRUE(Send(d, {0x5B, 0x00, 0x02}).Is(0x05, 0x2C, 0x00));
  ASSERT_TRUE(Write(d, 11415, Blocks(3, 3)).Good());
  ASSERT_TRUE(Send(d, {0x5B, 0x00, 0x06}).Good());
  EXPECT_EQ(L.discStatus, 2);
  EXPECT_EQ(d.data.NextWritableAddress(), -1);
  EXPECT_TRUE(Write(d, 11418, Blocks(1, 4)).Is(0x05, 0x21, 0x02));
  EXPECT_TRUE(Send(d, {0x5B, 0x00, 0x03}).Is(0x05, 0x24, 0x00)) << "no such close function";
}

// ---------------------------------------------------------------------------------------
// Formatting

std::vector<uint8_t> FormatList(uint8_t type, bool immediate) {
  std::vector<uint8_t> list(12, 0);
  list[1] = immediate ? 0x82 : 0x80;
  list[3] = 8;
  list[8] = static_cast<uint8_t>(type << 2);
  return list;
}

TEST_F(SimData, FormatRunsForItsModelledTime) {
  SimDrive& d = Make("dvd-writer", "dvdrw-unformatted", {{"format_quick_ms", "20000"}});
  const Answer now = Send(d, {0x04, 0x11}, 0, FormatList(0x15, false));
  ASSERT_TRUE(now.Good());
  EXPECT_NEAR(now.Seconds(), 20.0, 0.001);
  EXPECT_TRUE(Tur(d).Good());
  EXPECT_TRUE(d.data.RandomWritable());
  EXPECT_EQ(d.data.ReadableBlocks(), d.data.CapacityBlocks());
  // Writes go anywhere now and read back.
  ASSERT_TRUE(Write(d, 50000, Blocks(4, 5)).Good());
  EXPECT_EQ(Read(d, 50000, 4).data, Blocks(4, 5));
  EXPECT_EQ(Read(d, 0, 1).data, std::vector<uint8_t>(2048, 0));
  EXPECT_EQ(d.data.NextWritableAddress(), 50004);

  // Immediate: TEST UNIT READY and the media commands answer "format in progress".
  const Answer background = Send(d, {0x04, 0x11}, 0, FormatList(0x15, true));
  ASSERT_TRUE(background.Good());
  EXPECT_LT(background.Seconds(), 0.01);
  EXPECT_TRUE(Tur(d).Is(0x02, 0x04, 0x04));
  EXPECT_TRUE(Read(d, 0, 1).Is(0x02, 0x04, 0x04));
  platform::AdvanceSimulatedTime(19'000'000'000);
  EXPECT_TRUE(Tur(d).Is(0x02, 0x04, 0x04));
  platform::AdvanceSimulatedTime(1'000'000'000);
  EXPECT_TRUE(Tur(d).Good());
  EXPECT_EQ(Read(d, 50000, 1).data, std::vector<uint8_t>(2048, 0)) << "the format erased it";
}

TEST_F(SimData, FormatRefusesWhatItCannotDo) {
  struct {
    const char* name;
    const char* disc;
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> list;
    uint8_t asc, ascq;
  } cases[] = {
      {"no FmtData", "dvdrw-unformatted", {0x04, 0x01}, FormatList(0x15, false), 0x24, 0x00},
      {"short list", "dvdrw-unformatted", {0x04, 0x11}, std::vector<uint8_t>(8, 0), 0x1A, 0x00},
      {"unknown type", "dvdrw-unformatted", {0x04, 0x11}, FormatList(0x3F, false), 0x26, 0x00},
      {"write-once disc", "dvdplusr-blank", {0x04, 0x11}, FormatList(0x15, false), 0x30, 0x06},
  };
  for (const auto& c : cases) {
    simdrive::RemoveAllDrives();
    SimDrive& d = Make("dvd-writer", c.disc);
    EXPECT_TRUE(Send(d, c.cdb, 0, c.list).Is(0x05, c.asc, c.ascq)) << c.name;
    EXPECT_TRUE(Tur(d).Good()) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// READ BUFFER and the drive's memory

TEST_F(SimData, ReadBufferTakesTheInterfaceTime) {
  SimDrive& d = Make("dvd-writer", "dvdplusr-disc", {{"buffer_kb", "2048"}});  // 200 us, 27000 KiB/s
  const Answer a = Send(d, {0x3C, 0x01, 0x01, 0, 0, 0, 0x00, 0xFF, 0x00}, 65280);
  ASSERT_TRUE(a.Good());
  EXPECT_EQ(a.result.durationNs, 200'000 + int64_t{65280} * 1'000'000'000 / (27000 * 1024));
  const Answer descriptor = Send(d, {0x3C, 0x03, 0, 0, 0, 0, 0, 0, 4}, 4);
  ASSERT_TRUE(descriptor.Good());
  EXPECT_EQ(descriptor.data, (std::vector<uint8_t>{0x00, 0x20, 0x00, 0x00}));
  EXPECT_TRUE(Send(d, {0x3C, 0x05, 0, 0, 0, 0, 0, 0, 4}, 4).Is(0x05, 0x24, 0x00));
  EXPECT_TRUE(Send(d, {0x3C, 0x01, 0x01, 0x1F, 0xFF, 0xFF, 0, 0, 2}, 2).Is(0x05, 0x24, 0x00))
      << "beyond the buffer";
}

std::vector<uint8_t> MemoryCdb(uint8_t selector, uint8_t bank, uint16_t offset) {
  return {0xDF, 0x83, 0, 0, selector, 0, bank, static_cast<uint8_t>(offset >> 8),
          static_cast<uint8_t>(offset)};
}

TEST_F(SimData, DriveMemoryHoldsTheIdentifyDataKeyedByTheRevision) {
  SimDrive& d = Make("dvd-writer", "dvdplusr-disc", {{"identify_at", "0x20010"}, {"memory_banks", "4"}});
  // The window holding bytes 0 to 111 of the identify data starts 16 bytes in.
  const Answer a = Send(d, MemoryCdb(0xFF, 2, 0), 128);
  ASSERT_TRUE(a.Good());
  for (int i = 0; i < 16; ++i) EXPECT_GE(a.data[i], 0x80) << "filler is never text";
  EXPECT_EQ(a.data[16] | a.data[17] << 8, 0x85C0);
  // Revision "2.10" as the identify data holds it: pairs swapped, four blanks behind.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.data()) + 16 + 46, 8), ".201    ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.data()) + 16 + 54, 6), "ISDMVR");
  struct {
    const char* name;
    std::vector<uint8_t> cdb;
  } refused[] = {{"bank beyond the memory", MemoryCdb(0xFF, 4, 0)},
                 {"window past the bank", MemoryCdb(0xFF, 0, 0xFF81)},
                 {"other selector", MemoryCdb(0x01, 0, 0)}};
  for (const auto& r : refused) EXPECT_TRUE(Send(d, r.cdb, 128).Is(0x05, 0x24, 0x00)) << r.name;
}

TEST_F(SimData, FlashIdReplyHoldsTheChipsTwoBytes) {
  const std::vector<uint8_t> cdb = {0xDF, 0x11};
  {
    SimDrive& d = Make("dvd-writer", "no-disc", {{"flash_id", "0xC2, 0x14"}});
    const Answer a = Send(d, cdb, 128);  // answered without a disc
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.result.residue, 0u);
    std::vector<uint8_t> expected(128, 0);
    expected[0] = 0xC2;
    expected[1] = 0x14;
    EXPECT_EQ(a.data, expected);
  }
  struct {
    const char* name;
    Keys keys;
    uint8_t asc;
  } refused[] = {{"no chip named", {{"flash_id", ""}}, 0x24},
                 {"one byte only", {{"flash_id", "0xC2"}}, 0x24},
                 {"not a byte", {{"flash_id", "0x1C2, 0x14"}}, 0x24},
                 {"a drive of another make", {{"vendor_commands", "f3"}}, 0x20}};
  for (const auto& r : refused) {
    simdrive::RemoveAllDrives();
    SimDrive& d = Make("dvd-writer", "dvdplusr-disc", r.keys);
    EXPECT_TRUE(Send(d, cdb, 128).Is(0x05, r.asc, 0x00)) << r.name;
  }
}

// ---------------------------------------------------------------------------------------
// Faults

TEST_F(SimData, FaultsActAtEveryDataCommand) {
  struct {
    const char* name;
    std::vector<uint8_t> cdb;
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {"READ(10)", Cdb10(0x28, 0, 1), 2048, 0},
      {"WRITE(10)", Cdb10(0x2A, 0, 1), 0, 2048},
      {"SEEK(10)", Cdb10(0x2B, 0, 0), 0, 0},
      {"SET CD SPEED", {0xBB, 0, 0x05, 0x83, 0x05, 0x83}, 0, 0},
      {"SYNCHRONIZE CACHE", {0x35}, 0, 0},
      {"CLOSE TRACK/SESSION", {0x5B, 0, 0x02}, 0, 0},
      {"FORMAT UNIT", {0x04, 0x11}, 0, 12},
      {"READ BUFFER", {0x3C, 0x01, 0x01, 0, 0, 0, 0, 0, 128}, 128, 0},
      {"drive memory", MemoryCdb(0xFF, 0, 0), 128, 0},
  };
  for (const auto& c : cases) {
    simdrive::RemoveAllDrives();
    SimDrive& d = Make("dvd-writer", "dvdplusr-blank");
    d.InjectFault(Fault{FaultKind::kCheckCondition, {0x04, 0x44, 0x00}, 0, c.cdb[0], 1});
    const Answer a = c.out ? Send(d, c.cdb, 0, std::vector<uint8_t>(c.out, 0)) : Send(d, c.cdb, c.in);
    EXPECT_TRUE(a.Is(0x04, 0x44, 0x00)) << c.name;
    EXPECT_TRUE(d.Log().back().faulted) << c.name;
    EXPECT_EQ(d.data.NextWritableAddress(), 0) << c.name << ": the command did nothing";
    EXPECT_EQ(d.data.ReadSpeedSetting(), 0xFFFF) << c.name;
  }
}

}  // namespace
