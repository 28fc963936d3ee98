// The simulated drive's data path: reading, writing, seeking, speed, formatting, the
// write buffer, closing tracks and sessions, READ BUFFER, the drive's memory and its flash
// chip's ID, with the time each takes (MMC-5 and SPC-3 for the commands and their sense).
//
// Timing model:
//   - position: an LBA lies at a radius of its layer, the area from the inner radius
//     growing evenly with the blocks (constant linear density); a second layer runs
//     back from the outer edge (opposite track path);
//   - speed: per disc family and direction the drive runs CLV (the top speed
//     everywhere), CAV (the top speed at the outer edge, in proportion to the radius
//     inside) or Z-CLV (constant steps per radial zone, from the CAV speed of the inner
//     edge up to the top speed), capped by the speed SET CD SPEED chose;
//   - a read that does not follow on from the last one seeks first: a minimum plus a
//     share of the full-stroke time that grows with the square root of the radial
//     distance, plus a penalty for a change of layer, which a read going on from layer 0
//     into layer 1 pays too. SEEK(10) takes the seek alone. Reading from the disc and
//     the transfer to the host overlap; the slower of the two counts;
//   - writes go into the write buffer at the host's rate and drain onto the disc at the
//     write speed; a write that does not fit is refused with 2/04/08 (DVD and BD) or
//     waits in the drive until it fits (CD), as the drive profile's full_buffer_<f> says;
//   - FORMAT UNIT, CLOSE TRACK/SESSION and SYNCHRONIZE CACHE take their modelled time
//     in the command or, when immediate, in the background (TEST UNIT READY then
//     answers 2/04/04, 2/04/07 or 2/04/08).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simdrive/Fields.h"
#include "simdrive/Handlers.h"

namespace simdrive {

Reply PastRecordedData(const SimDrive& drive) {
  const std::string sense = drive.DriveProfile().Get("past_data_sense", "out-of-range");
  if (sense == "blank-check") return Reply::Check(0x08, 0x00, 0x00);
  if (sense == "illegal-mode") return Reply::Check(0x05, 0x64, 0x00);
  return Reply::Check(0x05, 0x21, 0x00);  // logical block address out of range
}

// ---------------------------------------------------------------------------------------
// Written sectors

const SectorStore::Slot* SectorStore::Find(uint32_t lba) const {
  auto it = pages_.find(lba / kPageSectors);
  if (it == pages_.end()) return nullptr;
  const Slot& slot = (*it->second)[lba % kPageSectors];
  return slot.base ? &slot : nullptr;
}

void SectorStore::Put(uint32_t lba, const uint8_t* sector) {
  std::unique_ptr<Page>& page = pages_[lba / kPageSectors];
  if (!page) page = std::make_unique<Page>();
  Slot& slot = (*page)[lba % kPageSectors];
  slot = Slot{};
  if (!bases_.empty()) {
    const uint8_t* base = bases_.back()->data();
    // A word at a time: most words match, and only a word that differs is looked at
    // byte by byte. Past the ninth change the sector is stored whole, so the count stops.
    int n = 0;
    for (uint16_t w = 0; w < 2048 && n <= kMaxChanges; w += 8) {
      uint64_t a, b;
      std::memcpy(&a, sector + w, 8);
      std::memcpy(&b, base + w, 8);
      if (a == b) continue;
      for (uint16_t i = w; i < w + 8 && n <= kMaxChanges; ++i) {
        if (sector[i] == base[i]) continue;
        if (n < kMaxChanges) {
          slot.offsets[n] = i;
          slot.values[n] = sector[i];
        }
        ++n;
      }
    }
    if (n <= kMaxChanges) {
      slot.base = static_cast<uint32_t>(bases_.size());
      slot.changes = static_cast<uint8_t>(n);
      return;
    }
    slot = Slot{};
  }
  auto full = std::make_unique<std::array<uint8_t, 2048>>();
  std::memcpy(full->data(), sector, 2048);
  bases_.push_back(std::move(full));
  slot.base = static_cast<uint32_t>(bases_.size());
}

bool SectorStore::Get(uint32_t lba, uint8_t* out) const {
  const Slot* slot = Find(lba);
  if (!slot) return false;
  std::memcpy(out, bases_[slot->base - 1]->data(), 2048);
  for (int i = 0; i < slot->changes; ++i) out[slot->offsets[i]] = slot->values[i];
  return true;
}

bool SectorStore::Has(uint32_t lba) const { return Find(lba) != nullptr; }

void SectorStore::Clear() {
  pages_.clear();
  bases_.clear();
}

// ---------------------------------------------------------------------------------------
// The disc: families, tracks and sessions

namespace {

struct FamilyFacts {
  const char* key;          // suffix of the drive profile's speed keys
  double sectorsPerSecond;  // user data at 1X
  double kBsPerX;           // 1X in SET CD SPEED's kB/s
  double innerRadius;       // mm, start of the data area
  uint32_t layerBlocks;     // blocks of a full layer
  double seekFullMs;
  double readX, writeX;     // top speeds when the drive profile names none
  int readMode, writeMode;  // 0 CLV, 1 CAV, 2 Z-CLV
};

const FamilyFacts& Facts(DiscFamily f) {
  // 1X: CD 75 sectors/s (176.4 kB/s of audio data); DVD 11.08 Mbit/s; BD 36 Mbit/s.
  static const FamilyFacts kCd{"cd", 75.0, 176.4, 25.0, 360000, 90, 48, 48, 1, 2};
  static const FamilyFacts kDvd{"dvd", 1385000.0 / 2048, 1385.0, 24.0, 2295104, 110, 16, 16, 1, 2};
  static const FamilyFacts kBd{"bd", 4495000.0 / 2048, 4495.0, 24.0, 12219392, 140, 12, 6, 1, 0};
  return f == DiscFamily::kDvd ? kDvd : f == DiscFamily::kBd ? kBd : kCd;
}

}  // namespace

const char* FamilyKey(DiscFamily family) { return Facts(family).key; }

namespace {

constexpr double kOuterRadius = 58.0;  // mm

int ModeOf(const std::string& text, int fallback) {
  if (text == "clv") return 0;
  if (text == "cav") return 1;
  if (text == "zclv") return 2;
  return fallback;
}

// The first number of a list such as "9173, 8467, 7056"; 0 when there is none.
int64_t FirstNumber(const std::string& text) {
  Profile one;
  one.Set("n", text.substr(0, text.find(',')));
  return one.GetInt("n", 0);
}

}  // namespace

bool RecordableProfile(uint16_t p) {
  switch (p) {
    case 0x09: case 0x0A: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16:
    case 0x1A: case 0x1B: case 0x2A: case 0x2B: case 0x41: case 0x42: case 0x43:
      return true;
    default:
      return false;
  }
}

namespace {

// The recordable profiles that take writes anywhere once formatted (DVD-RAM, DVD-RW
// restricted overwrite, DVD+RW, BD-RE).
bool OverwritableProfile(uint16_t p) { return p == 0x12 || p == 0x13 || p == 0x1A || p == 0x43; }

// Behind a closed session a CD leaves its lead-out, the next lead-in and a pre-gap
// (6750 blocks after the first session, 2250 after later ones, then 4500 + 150); DVD
// and BD go straight on.
uint32_t SessionGap(DiscFamily f, int closedSession) {
  if (f != DiscFamily::kCd) return 0;
  return (closedSession == 1 ? 6750 : 2250) + 4500 + 150;
}

}  // namespace

void DataState::Reset(const SimDrive& drive) {
  *this = DataState{};
  const Profile& disc = drive.DiscProfile();
  const Profile& d = drive.DriveProfile();
  layout = LayoutOf(drive);
  const bool present = disc.GetInt("present", 1) != 0;
  if (!present) {
    layout.capacity = layout.readableEnd = 0;
    layout.tracks.clear();
  }
  const FamilyFacts& facts = Facts(layout.family);
  profileBlocks = layout.readableEnd;
  recordable = present && RecordableProfile(layout.profile);
  randomWritable = recordable && layout.erasable && OverwritableProfile(layout.profile) &&
                   disc.Get("format_status", "formatted") != "unformatted";
  if (randomWritable) {
    highestWritten = layout.readableEnd;
    layout.readableEnd = layout.capacity;
  }
  layers = static_cast<int>(std::clamp<int64_t>(disc.GetInt("layers", 1), 1, 2));
  layer0Blocks = layers > 1 ? static_cast<uint32_t>(disc.GetInt("layer0_blocks", layout.capacity / 2))
                            : layout.capacity;
  layerFull = static_cast<uint32_t>(
      std::max<int64_t>(1, disc.GetInt("layer_full_blocks", facts.layerBlocks)));

  // Top speeds from the drive's speed keys (kB/s), the modes from its mode keys.
  const std::string f = facts.key;
  auto speed = [&](const std::string& what, int64_t kBs, double fallbackX, int mode) {
    SpeedModel m;
    m.maxX = kBs > 0 ? kBs / facts.kBsPerX : fallbackX;
    m.mode = ModeOf(d.Get(what + "_mode_" + f), mode);
    m.zones = static_cast<int>(std::clamp<int64_t>(d.GetInt("zclv_zones", 4), 1, 64));
    return m;
  };
  readModel = speed("read", d.GetInt("read_speed_" + f, 0), facts.readX, facts.readMode);
  writeModel = speed("write", FirstNumber(d.Get("write_speeds_" + f)), facts.writeX, facts.writeMode);
  innerRadius = facts.innerRadius;
  outerRadius = kOuterRadius;
  seekMinMs = static_cast<double>(d.GetInt("seek_min_us", 1000)) / 1000.0;
  seekFullMs = static_cast<double>(d.GetInt("seek_full_ms", static_cast<int64_t>(facts.seekFullMs)));
  layerJumpMs = static_cast<double>(d.GetInt("layer_jump_ms", 60));
  bufferCapacity = static_cast<double>(std::max<int64_t>(64, d.GetInt("buffer_kb", 2048))) * 1024;
  formatQuickMs = d.GetInt("format_quick_ms", formatQuickMs);
  formatFullMs = d.GetInt("format_full_ms", formatFullMs);
  closeTrackMs = d.GetInt("close_track_ms", closeTrackMs);
  closeSessionMs = d.GetInt("close_session_ms", closeSessionMs);

  // The identify data in drive memory, as an ATAPI drive's firmware keeps it (ATA/ATAPI:
  // 16-bit words, low byte first; text two characters a word, the first in the high byte).
  memoryBanks = static_cast<int>(std::clamp<int64_t>(d.GetInt("memory_banks", 16), 0, 256));
  if (d.GetInt("identify", 1) != 0) {
    identifyAt = d.GetInt("identify_at", 0x31A40);
    identify.assign(512, 0);
    auto word = [this](int w, uint16_t v) {
      identify[2 * w] = static_cast<uint8_t>(v);
      identify[2 * w + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto text = [this](int firstWord, int words, std::string t) {
      t.resize(static_cast<size_t>(words) * 2, ' ');
      for (int i = 0; i < words; ++i) {
        identify[2 * (firstWord + i)] = static_cast<uint8_t>(t[2 * i + 1]);
        identify[2 * (firstWord + i) + 1] = static_cast<uint8_t>(t[2 * i]);
      }
    };
    word(0, 0x85C0);  // ATAPI, CD/DVD device, removable, 12-byte packets
    text(10, 10, d.Get("serial"));
    text(23, 4, d.Get("revision"));
    text(27, 20, d.Get("vendor") + " " + d.Get("product"));
    const uint16_t defaults[][2] = {
        {49, 0x0F00},  // IORDY, IORDY may be disabled, LBA, DMA
        {53, 0x0006},  // words 64-70 and 88 valid
        {63, 0x0407},  // multiword DMA 0-2 supported, 2 selected
        {64, 0x0003},  // PIO 3 and 4
        {65, 0x0078}, {66, 0x0078}, {67, 0x00B4}, {68, 0x0078},
        {80, 0x0070},  // ATA/ATAPI-4 to -6
        {82, 0x4210},  // NOP, DEVICE RESET, PACKET
        {88, 0x203F},  // Ultra DMA 0-5 supported, 5 selected
    };
    for (const auto& w : defaults) word(w[0], w[1]);
    for (int w = 0; w < 256; ++w) {
      const std::string k = "identify_w" + std::to_string(w);
      if (d.Has(k)) word(w, static_cast<uint16_t>(d.GetInt(k, 0)));
    }
  }
}

int64_t DataState::NextWritableAddress() const {
  if (randomWritable) return highestWritten < layout.capacity ? highestWritten : -1;
  if (!recordable || layout.tracks.empty()) return -1;
  const SimTrack& t = layout.tracks.back();
  if (!t.writable || t.nextWritable >= layout.capacity) return -1;
  return t.nextWritable;
}

// ---------------------------------------------------------------------------------------
// Position, speed and time

namespace {

double RadiusAt(const DataState& s, uint32_t lba) {
  double pos = lba;
  if (s.layers > 1 && lba >= s.layer0Blocks)  // layer 1 runs back outwards-in
    pos = std::max(0.0, static_cast<double>(s.layer0Blocks) - 1 - (lba - s.layer0Blocks));
  const double share = std::min(1.0, pos / s.layerFull);
  const double ri = s.innerRadius, ro = s.outerRadius;
  return std::sqrt(ri * ri + (ro * ro - ri * ri) * share);
}

double SpeedAt(const DataState& s, const DataState::SpeedModel& m, int mode, uint32_t lba,
               uint16_t settingKBs) {
  const double r = RadiusAt(s, lba);
  double x = m.maxX;
  if (mode == 1) {
    x = m.maxX * r / s.outerRadius;
  } else if (mode == 2 && m.zones > 1) {
    const double inner = m.maxX * s.innerRadius / s.outerRadius;
    const int zone = std::min(
        m.zones - 1,
        static_cast<int>((r - s.innerRadius) / (s.outerRadius - s.innerRadius) * m.zones));
    x = inner + (m.maxX - inner) * zone / (m.zones - 1);
  }
  if (settingKBs != 0xFFFF) {
    // The drive runs no slower than 1X, whatever was asked.
    x = std::min(x, std::max(1.0, settingKBs / Facts(s.Family()).kBsPerX));
  }
  return x;
}

int64_t SecondsToNs(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e9)); }

// Time for blocks at the disc at speed x.
int64_t MediaNs(const DataState& s, uint32_t blocks, double x) {
  return SecondsToNs(blocks / (Facts(s.Family()).sectorsPerSecond * x));
}

// The layer jump of a move from block a to block b: layerJumpMs when they lie on
// different layers, else 0.
double LayerJumpMs(const DataState& s, uint32_t a, uint32_t b) {
  const bool layerChange = s.layers > 1 && ((a >= s.layer0Blocks) != (b >= s.layer0Blocks));
  return layerChange ? s.layerJumpMs : 0;
}

int64_t SeekNs(const DataState& s, uint32_t from, uint32_t to) {
  if (from == to) return 0;
  const double span = s.outerRadius - s.innerRadius;
  const double distance = std::min(1.0, std::fabs(RadiusAt(s, from) - RadiusAt(s, to)) / span);
  const double ms = s.seekMinMs + (s.seekFullMs - s.seekMinMs) * std::sqrt(distance);
  return SecondsToNs((ms + LayerJumpMs(s, from, to)) / 1000);
}

// The host transfer, as the drive's interface moves it.
int64_t InterfaceNs(const SimDrive& drive, uint32_t bytes) {
  const int64_t rate = std::max<int64_t>(1, drive.DriveProfile().GetInt("rate_kib_s", 20000)) * 1024;
  return static_cast<int64_t>(bytes) * 1'000'000'000 / rate;
}

double WriteBytesPerSecond(const DataState& s, uint32_t lba) {
  return s.WriteSpeedX(lba) * Facts(s.Family()).sectorsPerSecond * 2048;
}

// Brings the write buffer's drain up to now.
void Drain(DataState& s, int64_t now) {
  if (s.bufferBytes <= 0) {
    s.bufferBytes = 0;
    s.drainNs = now;
    return;
  }
  if (now <= s.drainNs) return;
  const double seconds = (now - s.drainNs) / 1e9;
  const double drained =
      std::min(s.bufferBytes, WriteBytesPerSecond(s, static_cast<uint32_t>(s.drainLba)) * seconds);
  s.bufferBytes -= drained;
  if (s.bufferBytes < 1) s.bufferBytes = 0;  // rounding: less than a byte is empty
  s.drainLba += drained / 2048;
  s.pickupLba = static_cast<uint32_t>(s.drainLba);
  s.streamLba = s.pickupLba;
  s.drainNs = now;
}

// How long the buffer still takes to drain.
int64_t DrainRemainingNs(const DataState& s) {
  if (s.bufferBytes <= 0) return 0;
  return SecondsToNs(s.bufferBytes / WriteBytesPerSecond(s, static_cast<uint32_t>(s.drainLba)));
}

}  // namespace

double DataState::ReadSpeedX(uint32_t lba) const {
  return SpeedAt(*this, readModel, pureCav ? 1 : readModel.mode, lba, readSpeedKBs);
}

double DataState::WriteSpeedX(uint32_t lba) const {
  return SpeedAt(*this, writeModel, writeModel.mode, lba, writeSpeedKBs);
}

uint32_t DataState::ReadKBsAt(uint32_t lba) const {
  return static_cast<uint32_t>(std::lround(ReadSpeedX(lba) * Facts(Family()).kBsPerX));
}

uint32_t DataState::WriteKBsAt(uint32_t lba) const {
  return static_cast<uint32_t>(std::lround(WriteSpeedX(lba) * Facts(Family()).kBsPerX));
}

// ---------------------------------------------------------------------------------------
// Handlers

namespace {


// The contents of a block nobody wrote: a recorded block carries its LBA in its first
// four bytes and a counting pattern behind; a formatted, unwritten block is zero.
void UnwrittenBlock(const DataState& s, uint32_t lba, uint8_t* out, uint32_t bytes) {
  if (lba >= s.profileBlocks) {
    std::memset(out, 0, bytes);
    return;
  }
  for (uint32_t at = 0; at < bytes; ++at)
    out[at] = at < 4 ? static_cast<uint8_t>(lba >> (8 * (3 - at))) : static_cast<uint8_t>(lba + at);
}

// READ(10) (28h).
Reply Read10(SimDrive& drive, const CommandContext& c) {
  Reply reply;
  if (NotReady(drive, &reply)) return reply;
  DataState& s = drive.data;
  const uint32_t lba = Be32(c.cdb + 2);     // cdb[2..5] = LBA
  const uint32_t blocks = Be16(c.cdb + 7);  // cdb[7..8] = transfer length in blocks
  if (static_cast<uint64_t>(lba) + blocks > s.ReadableBlocks()) return PastRecordedData(drive);
  if (blocks == 0) return Reply::Good();
  const uint32_t bytes =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{blocks} * 2048, c.data ? c.length : 0));
  uint8_t sector[2048];
  for (uint32_t done = 0; done < bytes; done += 2048) {
    const uint32_t at = lba + done / 2048, n = std::min<uint32_t>(2048, bytes - done);
    if (s.sectors.Get(at, sector))
      std::memcpy(c.data + done, sector, n);
    else
      UnwrittenBlock(s, at, c.data + done, n);
  }
  // A read that follows on from the last one streams; any other seeks first. Reading on
  // from the end of layer 0 into layer 1 changes layers as a seek does.
  const bool streams = lba == s.streamLba;
  const int64_t seek = streams ? 0 : SeekNs(s, s.pickupLba, lba);
  const uint32_t from = streams && lba > 0 ? lba - 1 : lba, last = lba + blocks - 1;
  const int64_t media = MediaNs(s, blocks, s.ReadSpeedX(lba));
  reply = Reply::Good(bytes);
  reply.extraNs = seek + SecondsToNs(LayerJumpMs(s, from, last) / 1000) +
                  std::max<int64_t>(0, media - InterfaceNs(drive, bytes));
  s.pickupLba = s.streamLba = lba + blocks;
  return reply;
}

// The layout after blocks up to end were written.
void Recorded(DataState& s, uint32_t end) {
  DiscLayout& L = s.layout;
  if (L.tracks.empty()) return;
  if (s.randomWritable) {
    s.highestWritten = std::max(s.highestWritten, end);
    SimTrack& t = L.tracks.back();
    t.nextWritable = s.highestWritten;
    t.freeBlocks = L.capacity - std::min(L.capacity, s.highestWritten);
    return;
  }
  // The blank track becomes the incomplete track, its session and the disc incomplete.
  SimTrack& t = L.tracks.back();
  t.blank = false;
  t.nextWritable = end;
  t.freeBlocks = L.capacity > end ? L.capacity - end : 0;
  SimSession& session = L.sessions.back();
  session.state = 1;
  session.end = end;
  L.discStatus = 1;
  L.readableEnd = std::max(L.readableEnd, end);
}

// Whether a drive with a full write buffer refuses a WRITE with 2/04/08 ("busy") or holds
// it until there is room ("wait"). Drives hold CD writes and refuse DVD and BD ones.
bool RefusesWhenFull(const SimDrive& drive) {
  const DiscFamily f = drive.data.Family();
  const std::string key = std::string("full_buffer_") + Facts(f).key;
  return drive.DriveProfile().Get(key, f == DiscFamily::kCd ? "wait" : "busy") == "busy";
}

// The write parameters (mode page 05h, as MODE SELECT last set them) for a sequential
// write of 2048-byte blocks: false with the sense when the disc cannot be written so.
// A CD takes packet or track-at-once writing of Mode 1 or Mode 2 Form 1 blocks; a
// DVD-R/-RW in sequential recording incremental writing; the write type means nothing
// to the other discs. Session-at-once and disc-at-once need a cue sheet or a
// reservation this drive never gets.
bool WriteParametersFit(const SimDrive& drive, Reply* reply) {
  const std::vector<uint8_t>& page = drive.mmc.page05;
  if (page.size() < 5) return true;  // never set: track at once, Mode 1
  const uint8_t writeType = page[2] & 0x0F;
  const uint8_t blockType = page[4];
  const uint16_t profile = drive.data.Layout().profile;
  const bool dvdMinusSequential = profile == 0x11 || profile == 0x14 || profile == 0x15 || profile == 0x16;
  if (drive.data.Family() == DiscFamily::kCd) {
    if (writeType == 2) *reply = Reply::Check(0x05, 0x2C, 0x00);  // command sequence error
    else if (writeType > 1 || (blockType != 8 && blockType != 10))
      *reply = Reply::Check(0x05, 0x64, 0x00);  // illegal mode for this track
    else return true;
    return false;
  }
  if (!dvdMinusSequential || writeType == 0) return true;
  *reply = writeType == 2 ? Reply::Check(0x05, 0x2C, 0x00) : Reply::Check(0x05, 0x64, 0x00);
  return false;
}

// The Test Write bit of mode page 05h (byte 2, bit 4), as MODE SELECT last set it.
bool TestWriteSet(const SimDrive& drive) {
  const std::vector<uint8_t>& page = drive.mmc.page05;
  return page.size() > 2 && (page[2] & 0x10) != 0;
}

// WRITE(10) (2Ah): 2048-byte blocks into the write buffer. With Test Write set, a disc
// written in sequence takes the write as usual (checked, timed, counted) but records
// nothing: the disc and its next writable address stay as they were, and the next
// simulated WRITE goes on after this one.
Reply Write10(SimDrive& drive, const CommandContext& c) {
  Reply reply;
  if (NotReady(drive, &reply)) return reply;
  DataState& s = drive.data;
  const uint32_t lba = Be32(c.cdb + 2);     // cdb[2..5] = LBA
  const uint32_t blocks = Be16(c.cdb + 7);  // cdb[7..8] = transfer length in blocks
  if (!s.recordable) return Reply::Check(0x05, 0x30, 0x05);  // cannot write medium, incompatible format
  const int64_t nwa = s.NextWritableAddress();
  const bool testWrite = !s.randomWritable && TestWriteSet(drive);
  if (!s.randomWritable && nwa < 0) return Reply::Check(0x05, 0x21, 0x02);  // invalid address for write
  if (static_cast<uint64_t>(lba) + blocks > s.CapacityBlocks())
    return Reply::Check(0x05, 0x21, 0x00);  // logical block address out of range
  const bool goesOn = lba == nwa || (testWrite && lba == s.testWriteNext);
  if (!s.randomWritable && !goesOn) return Reply::Check(0x05, 0x21, 0x02);
  if (!s.randomWritable && !WriteParametersFit(drive, &reply)) return reply;
  if (blocks == 0) return Reply::Good();
  const uint64_t bytes = uint64_t{blocks} * 2048;
  if (c.data == nullptr || c.direction != 0 || c.length < bytes)
    return Reply::Check(0x05, 0x24, 0x00);  // invalid field in CDB: the data does not match

  const int64_t now = ModelNowNs();
  Drain(s, now);
  reply = Reply::Good(static_cast<uint32_t>(bytes));
  // A full buffer refuses the write, or holds it until it fits; one bigger than the
  // whole buffer waits for it to empty.
  if (s.bufferBytes > 0 && s.bufferBytes + bytes > s.bufferCapacity) {
    if (RefusesWhenFull(drive)) return Reply::Check(0x02, 0x04, 0x08);  // long write in progress
    const double over = std::min(s.bufferBytes, s.bufferBytes + bytes - s.bufferCapacity);
    reply.extraNs = SecondsToNs(over / WriteBytesPerSecond(s, static_cast<uint32_t>(s.drainLba)));
    Drain(s, now + reply.extraNs);
  }
  if (s.bufferBytes <= 0) {
    s.drainLba = lba;
    s.drainNs = now + reply.extraNs;
  }
  s.bufferBytes += static_cast<double>(bytes);
  CountWrittenAtip(drive, lba, blocks);
  if (testWrite) {
    s.testWriteNext = int64_t{lba} + blocks;
    return reply;
  }
  s.testWriteNext = -1;
  for (uint32_t i = 0; i < blocks; ++i) s.sectors.Put(lba + i, c.data + size_t{i} * 2048);
  Recorded(s, lba + blocks);
  return reply;
}

// SEEK(10) (2Bh). The pickup lands "measure_seek_offset" sectors from the target (before
// it when negative, kept on the disc), as drives that land a little early do: the
// measurement follows the track from there. A read of the target still reads the target,
// going on from the seek without another one.
Reply Seek10(SimDrive& drive, const CommandContext& c) {
  Reply reply;
  if (NotReady(drive, &reply)) return reply;
  DataState& s = drive.data;
  const uint32_t lba = Be32(c.cdb + 2);  // cdb[2..5] = LBA
  const uint32_t end = std::max(s.ReadableBlocks(), s.CapacityBlocks());
  if (lba >= end) return Reply::Check(0x05, 0x21, 0x00);
  reply.extraNs = SeekNs(s, s.pickupLba, lba);
  const int64_t landing = int64_t{lba} + drive.DriveProfile().GetInt("measure_seek_offset", 0);
  s.pickupLba = static_cast<uint32_t>(std::clamp<int64_t>(landing, 0, int64_t{end} - 1));
  s.streamLba = lba;
  return reply;
}

// SET CD SPEED (BBh): the speeds stay until the next one or a disc change.
Reply SetCdSpeed(SimDrive& drive, const CommandContext& c) {
  DataState& s = drive.data;
  s.pureCav = (c.cdb[1] & 0x03) == 0x01;  // rotation control: 01b pure CAV
  s.readSpeedKBs = Be16(c.cdb + 2);       // cdb[2..3] = read speed, kB/s
  s.writeSpeedKBs = Be16(c.cdb + 4);      // cdb[4..5] = write speed, kB/s
  return Reply::Good();
}

// SYNCHRONIZE CACHE (35h): writes out the buffer; with Immed in the background.
Reply SynchronizeCache(SimDrive& drive, const CommandContext& c) {
  Reply reply;
  if (NotReady(drive, &reply)) return reply;
  DataState& s = drive.data;
  const int64_t now = ModelNowNs();
  Drain(s, now);
  const int64_t remaining = DrainRemainingNs(s);
  if (c.cdb[1] & 0x02) {  // Immed
    if (remaining > 0) s.operation = LongOperation{now + remaining, 0x08};
    return reply;
  }
  reply.extraNs = remaining;
  s.bufferBytes = 0;
  s.drainNs = now + remaining;
  return reply;
}

// Ends the incomplete track at what it holds. With newTrack a blank track follows in
// the same session while the disc has room.
void CloseIncompleteTrack(DataState& s, bool newTrack) {
  DiscLayout& L = s.layout;
  SimTrack& t = L.tracks.back();
  if (t.blank || !t.writable) return;
  const uint32_t end = t.nextWritable;
  t.writable = false;
  t.size = end - t.start;
  t.freeBlocks = 0;
  if (!newTrack || end >= L.capacity) return;
  SimTrack next;
  next.number = t.number + 1;
  next.session = t.session;
  next.start = end;
  next.blank = true;
  next.writable = true;
  next.nextWritable = end;
  next.size = next.freeBlocks = L.capacity - end;
  L.tracks.push_back(next);
  L.sessions.back().lastTrack = next.number;
}

// CLOSE TRACK/SESSION (5Bh): close function 001b closes the incomplete track, 010b the
// session (the disc stays appendable while it has room), 101b and 110b the session and
// the disc. The write buffer is written out first.
Reply CloseTrackSession(SimDrive& drive, const CommandContext& c) {
  Reply reply;
  if (NotReady(drive, &reply)) return reply;
  DataState& s = drive.data;
  DiscLayout& L = s.layout;
  const bool immed = c.cdb[1] & 0x01;
  const uint8_t function = c.cdb[2] & 0x07;
  if (function != 1 && function != 2 && function != 5 && function != 6)
    return Reply::Check(0x05, 0x24, 0x00);  // invalid field in CDB
  if (!s.recordable) return Reply::Check(0x05, 0x30, 0x05);  // cannot write medium
  if (s.randomWritable) return Reply::Good();  // nothing to close on a formatted disc
  if (L.tracks.empty() || !L.tracks.back().writable || L.sessions.back().state == 0)
    return Reply::Check(0x05, 0x2C, 0x00);  // command sequence error: nothing open

  const int64_t now = ModelNowNs();
  Drain(s, now);
  int64_t duration = DrainRemainingNs(s);
  s.bufferBytes = 0;
  if (function == 1) {
    CloseIncompleteTrack(s, true);
    duration += s.closeTrackMs * 1'000'000;
  } else {
    CloseIncompleteTrack(s, false);
    if (L.tracks.back().blank) {  // a blank track ends with its session
      L.tracks.pop_back();
      L.sessions.back().lastTrack = L.tracks.back().number;
    }
    SimSession& closed = L.sessions.back();
    closed.state = 3;
    const uint32_t next = closed.end + SessionGap(L.family, closed.number);
    if (function == 2 && next < L.capacity) {
      SimTrack t;
      t.number = L.tracks.back().number + 1;
      t.session = closed.number + 1;
      t.start = next;
      t.blank = true;
      t.writable = true;
      t.nextWritable = next;
      t.size = t.freeBlocks = L.capacity - next;
      SimSession open;
      open.number = t.session;
      open.state = 0;
      open.firstTrack = open.lastTrack = t.number;
      open.start = open.end = next;
      L.tracks.push_back(t);
      L.sessions.push_back(open);
      L.discStatus = 1;
    } else {
      L.discStatus = 2;
    }
    duration += s.closeSessionMs * 1'000'000;
  }
  if (immed)
    s.operation = LongOperation{now + duration, 0x07};  // operation in progress
  else
    reply.extraNs = duration;
  return reply;
}

// FORMAT UNIT (04h) with a short header and one format descriptor (MMC).
Reply FormatUnit(SimDrive& drive, const CommandContext& c) {
  Reply reply;
  if (NotReady(drive, &reply)) return reply;
  DataState& s = drive.data;
  if ((c.cdb[1] & 0x17) != 0x11) return Reply::Check(0x05, 0x24, 0x00);  // FmtData, format code 001b
  if (c.data == nullptr || c.direction != 0 || c.length < 12)
    return Reply::Check(0x05, 0x1A, 0x00);  // parameter list length error
  const uint8_t* list = c.data;
  const bool immed = (list[1] & 0x82) == 0x82;  // FOV and Immed
  if (Be16(list + 2) != 8) return Reply::Check(0x05, 0x26, 0x00);  // invalid field in parameter list
  const uint8_t type = list[8] >> 2;
  bool quick;
  switch (type) {
    case 0x13: case 0x14: case 0x15: case 0x26:  // DVD-RW quick formats, DVD+RW (background)
      quick = true;
      break;
    case 0x00: case 0x10: case 0x11: case 0x30: case 0x31:
      quick = false;
      break;
    default:
      return Reply::Check(0x05, 0x26, 0x00);
  }
  DiscLayout& L = s.layout;
  if (!s.recordable || !L.erasable)
    return Reply::Check(0x05, 0x30, 0x06);  // cannot format medium, incompatible medium
  const int64_t duration = (quick ? s.formatQuickMs : s.formatFullMs) * 1'000'000;

  // A disc whose profile says "format_fails = 1" takes the format's time and then
  // reports FORMAT COMMAND FAILED; it stays as it was.
  if (drive.DiscProfile().GetInt("format_fails", 0) != 0) {
    if (!immed) {
      reply = Reply::Check(0x03, 0x31, 0x01);
      reply.extraNs = duration;
      return reply;
    }
    s.operation = LongOperation{ModelNowNs() + duration, 0x04, 0x03, 0x31, 0x01};
    return reply;
  }

  // The disc is blank and writable anywhere from now on; a DVD-RW is then in restricted
  // overwrite (profile 13h, fixed packets of 16 blocks).
  s.sectors.Clear();
  s.profileBlocks = 0;
  s.highestWritten = 0;
  s.randomWritable = true;
  s.bufferBytes = 0;
  if (L.profile == 0x14) L.profile = 0x13;
  SimTrack t;
  t.size = L.capacity;
  t.writable = true;
  t.freeBlocks = L.capacity;
  t.fixedPacket = L.family == DiscFamily::kDvd && L.profile == 0x13;
  t.packetSize = t.fixedPacket ? 16 : 0;
  L.tracks.assign(1, t);
  SimSession session;
  session.end = L.capacity;
  L.sessions.assign(1, session);
  L.discStatus = 2;
  // The quick formats of a DVD-RW leave it in the intermediate state: the session stays
  // open and the next writable address valid until a full format or closing.
  if (L.profile == 0x13 && (type == 0x13 || type == 0x15)) {
    L.discStatus = 1;
    L.sessions.back().state = 1;
  }
  L.readableEnd = L.capacity;
  if (immed)
    s.operation = LongOperation{ModelNowNs() + duration, 0x04};  // format in progress
  else
    reply.extraNs = duration;
  return reply;
}

// READ BUFFER (3Ch): modes 01h (vendor specific) and 02h (data) read the drive's buffer
// memory at the interface's rate; mode 03h gives its descriptor.
Reply ReadBuffer(SimDrive& drive, const CommandContext& c) {
  const DataState& s = drive.data;
  const uint8_t mode = c.cdb[1] & 0x1F;
  const uint32_t offset = Be24(c.cdb + 3);      // cdb[3..5] = buffer offset
  const uint32_t allocation = Be24(c.cdb + 6);  // cdb[6..8] = allocation length
  const uint32_t size = static_cast<uint32_t>(s.bufferCapacity);
  const uint32_t room = c.data ? c.length : 0;
  if (mode == 0x03) {
    const uint8_t descriptor[4] = {0, static_cast<uint8_t>(size >> 16),
                                   static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    const uint32_t n = std::min<uint32_t>({4, allocation, room});
    if (n) std::memcpy(c.data, descriptor, n);
    return Reply::Good(n);
  }
  if (mode != 0x01 && mode != 0x02) return Reply::Check(0x05, 0x24, 0x00);
  if (uint64_t{offset} + allocation > size) return Reply::Check(0x05, 0x24, 0x00);
  const uint32_t n = std::min(allocation, room);
  for (uint32_t i = 0; i < n; ++i) c.data[i] = static_cast<uint8_t>(offset + i);
  return Reply::Good(n);
}

constexpr HandlerRow kData[] = {
    {0x04, FormatUnit, true},         // FORMAT UNIT
    {0x28, Read10, true},             // READ(10)
    {0x2A, Write10, true},            // WRITE(10)
    {0x2B, Seek10, true},             // SEEK(10)
    {0x35, SynchronizeCache, true},   // SYNCHRONIZE CACHE
    {0x3C, ReadBuffer, true},         // READ BUFFER
    {0x5B, CloseTrackSession, true},  // CLOSE TRACK/SESSION
    {0xBB, SetCdSpeed, true},         // SET CD SPEED
};

// A byte of drive memory outside the identify data: never a blank or a printable
// character, so nothing there looks like a revision text.
uint8_t MemoryFiller(uint32_t address) {
  return static_cast<uint8_t>(0x80 | ((address * 2654435761u) >> 25));
}

}  // namespace

std::span<const HandlerRow> DataHandlers() { return kData; }

// DF 83: 128 bytes of drive memory, selector FFh (main memory) at cdb[4], bank at cdb[6]
// and the offset in the 64 KiB bank at cdb[7..8].
Reply ReadDriveMemory(SimDrive& drive, const CommandContext& c) {
  const DataState& s = drive.data;
  const uint8_t selector = c.cdb[4];
  const uint8_t bank = c.cdb[6];
  const uint32_t offset = Be16(c.cdb + 7);
  if (selector != 0xFF || bank >= s.memoryBanks || offset + 128 > 65536)
    return Reply::Check(0x05, 0x24, 0x00);  // invalid field in CDB
  const uint32_t n = std::min<uint32_t>(128, c.data ? c.length : 0);
  const int64_t base = int64_t{bank} * 65536 + offset;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t a = base + i;
    const int64_t inIdentify = a - s.identifyAt;
    c.data[i] = (!s.identify.empty() && inIdentify >= 0 && inIdentify < 512)
                    ? s.identify[static_cast<size_t>(inIdentify)]
                    : MemoryFiller(static_cast<uint32_t>(a));
  }
  return Reply::Good(n);
}

// DF 11: the flash chip's identification, as the chip answers its JEDEC ID read: the
// manufacturer byte, then the device byte, the rest of the 128 bytes zero. A drive whose
// profile names no chip ("flash_id") refuses the sub-command.
Reply ReadFlashId(SimDrive& drive, const CommandContext& c) {
  const std::vector<uint32_t> id = NumberList(drive.DriveProfile().Get("flash_id"));
  if (id.size() < 2 || id[0] > 0xFF || id[1] > 0xFF)
    return Reply::Check(0x05, 0x24, 0x00);  // invalid field in CDB
  uint8_t reply[128] = {static_cast<uint8_t>(id[0]), static_cast<uint8_t>(id[1])};
  const uint32_t n = std::min<uint32_t>(sizeof reply, c.data ? c.length : 0);
  if (n) std::memcpy(c.data, reply, n);
  return Reply::Good(n);
}

}  // namespace simdrive
