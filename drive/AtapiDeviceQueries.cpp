// Disc and drive queries: each sends its commands and reads fixed fields of the reply
// right after the command that produced it. A failed command gives the query's neutral
// value; nothing here shows a message.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drive/AtapiDevice.h"
#include "drive/Commands.h"
#include "drive/Support.h"
#include "platform/Clock.h"
#include "platform/UiHooks.h"

namespace {

const char* const kMediaTypeNames[32] = {
    "NO MEDIA             ", "UNKNOWN              ", "LIGHTSCRIBE          ",
    "CD-ROM               ", "CDR                  ", "CDR                  ",
    "CDR (A-)             ", "CDR (A+)             ", "CDR (B-)             ",
    "CDR (B+)             ", "CDR (C-)             ", "CDR (C+)             ",
    "NORMAL CD-RW         ", "HIGH SPEED CD-RW     ", "ULTRA SPEED CD-RW 24X",
    "ULTRA SPEED CD-RW 32X", "DVD-ROM              ", "DVD-RAM              ",
    "DVD-R                ", "DVD-RW               ", "DVD-R DL             ",
    "DVD-RW DL            ", "DVD+R                ", "DVD+RW               ",
    "DVD+R DL             ", "DVD+RW DL            ", "BD-ROM               ",
    "BD-R                 ", "BD-RE                ", "HD DVD-ROM           ",
    "HD DVD-R             ", "HD DVD-RW            ",
};

const char* const kDriveKindNames[15] = {
    "UNKNOWN  ", "CD-ROM   ", "DVD-ROM  ", "CD-RW    ", "COMBO    ",
    "DVD-R    ", "DVD+R    ", "DVD+RW   ", "DVD-RW   ", "DVD+R/+RW",
    "DVD-R/-RW", "DVD DUAL ", "SUPER ALLWRITE", "BLU-RAY", "HD-DVD",
};

// Book type (high nibble of physical format byte 4) to MediaType, as the disc-type
// detection reads it.
int MediaTypeFromBook(int book) {
  switch (book) {
    case 0x0: return 16;
    case 0x1: return 17;
    case 0x2: return 18;
    case 0x3: return 19;
    case 0x9: return 23;
    case 0xA: return 22;
    case 0xE: return 24;
    default: return 1;
  }
}

// Current profile (GET CONFIGURATION) to MediaType; -1 keeps the provisional result,
// -2 asks for the label-side test.
int MediaTypeFromProfile(uint16_t profile) {
  switch (profile) {
    case 0x0008: return 3;
    case 0x0009: return 6;
    case 0x000A: return 12;
    case 0x0010: return 16;
    case 0x0011: return 18;
    case 0x0012: return 17;
    case 0x0013: case 0x0014: return 19;
    case 0x0015: case 0x0016: return 20;
    case 0x001A: return 23;
    case 0x001B: return 22;
    case 0x002A: return 25;
    case 0x002B: return 24;
    case 0x0040: return 26;
    case 0x0041: case 0x0042: return 27;
    case 0x0043: return 28;
    case 0x0050: return 29;
    case 0x0051: return 30;
    case 0x0052: return 31;
    case 0xFFFF: return -2;
    default: return -1;
  }
}

// How long WaitWhileUnitAttention keeps trying: a drive keeps reporting unit attention
// for a moment after a disc change, never for minutes.
constexpr double kUnitAttentionLimitSeconds = 30.0;

}  // namespace

const char* MediaTypeNameOf(int code) {
  return code >= 0 && code < 32 ? kMediaTypeNames[code] : kMediaTypeNames[1];
}

const char* AtapiDevice::DriveKindName(int code) {
  return code >= 0 && code < 15 ? kDriveKindNames[code] : kDriveKindNames[0];
}

const char* AtapiDevice::MediaTypeName() { return MediaTypeNameOf(GetMediaType()); }

int AtapiDevice::MsfAddressToLba(uint8_t m, uint8_t s, uint8_t f) { return m * 4500 + s * 75 + f - 150; }

uint32_t AtapiDevice::GetBe32(uint32_t offset) const { return Be32(readBuf + offset); }
uint32_t AtapiDevice::GetBe24(uint32_t offset) const { return Be24(readBuf + offset); }
uint16_t AtapiDevice::GetBe16(uint32_t offset) const { return Be16(readBuf + offset); }
void AtapiDevice::PutBe32(uint32_t offset, uint32_t v) { ::PutBe32(writeBuf + offset, v); }
void AtapiDevice::PutBe24(uint32_t offset, uint32_t v) { ::PutBe24(writeBuf + offset, v); }

uint32_t AtapiDevice::ReplyLength(uint32_t asked) const {
  // The bytes the drive actually returned, as far as the transport can tell.
  return lastStatus.transferLength < asked ? lastStatus.transferLength : asked;
}

void AtapiDevice::ClearReply(uint32_t length) {
  if (readBuf && length <= readCap) std::memset(readBuf, 0, length);
}

uint8_t AtapiDevice::GetMediaType() {
  WaitReady(120, 300);
  if (SenseKeyAscIs(2, 0x3A)) return 0;
  if (GetDriveKind() == 1) return 3;

  int provisional = 1;
  ClearReply(16);
  if (ReadDiscStructure(0, 0, 0, 0, 16, 0) &&
      (lastStatus.transferLength < 4 || readBuf[9] == 0x03)) {
    if (lastStatus.transferLength >= 4) provisional = MediaTypeFromBook(readBuf[4] >> 4);
  } else {
    ClearReply(24);
    if (ReadToc(false, 4, 0, 24) && readBuf[1] > 4) {
      const uint8_t b6 = readBuf[6];
      const int subType = (b6 >> 3) & 0x07;
      if (b6 & 0x40) {
        if (subType <= 3) return static_cast<uint8_t>(12 + subType);
      } else {
        return static_cast<uint8_t>(4 + subType);
      }
    }
  }

  ClearReply(204);
  if (!GetConfiguration(0, 0, 204)) return static_cast<uint8_t>(provisional);
  const int byProfile = MediaTypeFromProfile(GetBe16(6));
  if (byProfile == -2) return ModeSense10(false, 0, 0x32, 70) ? 2 : static_cast<uint8_t>(provisional);
  if (byProfile == -1) return static_cast<uint8_t>(provisional);
  return static_cast<uint8_t>(byProfile);
}

uint8_t AtapiDevice::BookType() {
  WaitReady(120, 300);
  if (SenseKeyAscIs(2, 0x3A)) return 0;
  // Only the DVD physical format carries a book type. A BD's disc information begins with
  // its "DI" identifier, whose 'D' would read as book type 4 (HD DVD-ROM): a BD has none.
  ClearReply(16);
  if (!ReadDiscStructure(0, 0, 0, 0, 16, 0)) return 1;
  if (lastStatus.transferLength < 4) return 1;
  switch (readBuf[4] >> 4) {
    case 0x4: return 29;
    case 0x5: return 31;
    case 0x6: return 30;
    default: return static_cast<uint8_t>(MediaTypeFromBook(readBuf[4] >> 4));
  }
}

bool AtapiDevice::HasFeature(uint16_t feature) {
  ClearReply(1024);
  if (!GetConfiguration(2, feature, 1024)) return false;
  if (ReplyLength(1024) < 10) return false;
  return GetBe16(2) >= 8 && GetBe16(8) == feature;
}

uint8_t AtapiDevice::GetDriveKind() {
  WaitWhileUnitAttention();
  if (HasFeature(0x0041)) return 13;
  if (HasFeature(0x0051)) return 14;
  ClearReply(42);
  if (!ModeSense10(false, 0, 0x2A, 42)) return 0;
  const uint8_t r = readBuf[10];
  const uint8_t w = readBuf[11];
  if (!(w & 0x01) && !(r & 0x08)) return 1;
  if ((r & 0x08) && !(w & 0x02)) return 2;
  if (!(r & 0x08) && (w & 0x02)) return 3;
  if ((r & 0x3B) == 0x3B && (w & 0x33) == 0x33) return 12;
  if (HasFeature(0x002F)) return (HasFeature(0x002A) && (readBuf[12] & 0x01)) ? 11 : 10;
  return 4;
}

void AtapiDevice::StoreDriveKind(int index) {
  if (index < 0 || index >= 16) return;
  const uint8_t kind = GetDriveKind();
  drives[index].kind = kind;
  drives[index].kindName = DriveKindName(kind);
}

bool AtapiDevice::CanWriteCdR() {
  ClearReply(42);
  return ModeSense10(false, 0, 0x2A, 42) && (readBuf[11] & 0x01);
}

uint32_t AtapiDevice::AtipTime(int selector) {
  uint32_t leadIn = 0, leadOut = 0;
  auto number = [this](uint32_t at) {
    return readBuf[at] * 10000u + readBuf[at + 1] * 100u + readBuf[at + 2];
  };
  ClearReply(256);
  if (ReadToc(true, 4, 0, 256) && !(readBuf[0] == 0 && readBuf[1] == 2)) {
    leadIn = number(8);
    leadOut = number(12);
  } else {
    ClearReply(256);
    if (ReadDiscInfo(256)) {
      leadIn = number(17);
      leadOut = number(21);
    }
  }
  return selector == 1 ? leadIn : leadOut;
}

std::string AtapiDevice::AtipTimeText(uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.6u", number);
  char text[24];
  std::snprintf(text, sizeof text, "%.2s:%.2s:%.2s", digits, digits + 2, digits + 4);
  return text;
}

std::string AtapiDevice::LeadInText() { return AtipTimeText(AtipTime(1)); }
std::string AtapiDevice::LeadOutText() { return AtipTimeText(AtipTime(0)); }

int AtapiDevice::CdStrategyClass(int mediaType) {
  if (mediaType < 3 || mediaType > 15) return 0;
  if (mediaType >= 12) return 3;
  return (AtipTime(1) % 10) <= 4 ? 1 : 2;
}

int AtapiDevice::TocEntryCount() {
  // The tracks the TOC lists: first to last track number of its header.
  ClearReply(4);
  if (ReadToc(false, 0, 0, 4) && ReplyLength(4) >= 4 && readBuf[3] >= readBuf[2] && readBuf[2] > 0)
    return readBuf[3] - readBuf[2] + 1;
  return 0;
}

int AtapiDevice::LastTrackInLastSession() {
  ClearReply(24);
  if (!ReadDiscInfo(24)) return 0;
  return readBuf[11] * 256 + readBuf[6];
}

int AtapiDevice::LastTrackNumber() { return LastTrackInLastSession(); }

int AtapiDevice::FirstTrackInLastSession() {
  ClearReply(24);
  if (!ReadDiscInfo(24)) return 0;
  return readBuf[10] * 256 + readBuf[5];
}

int AtapiDevice::SessionCount() {
  ClearReply(32);
  if (!ReadDiscInfo(32)) return 0;
  return readBuf[9] * 256 + readBuf[4];
}

bool AtapiDevice::DiscIsBlank() {
  ClearReply(32);
  return ReadDiscInfo(32) && (readBuf[2] & 0x03) == 0;
}

bool AtapiDevice::DiscIsComplete() {
  ClearReply(32);
  return ReadDiscInfo(32) && (readBuf[2] & 0x03) == 2;
}

bool AtapiDevice::LastSessionComplete() {
  ClearReply(32);
  return ReadDiscInfo(32) && ((readBuf[2] >> 2) & 0x03) == 3;
}

uint32_t AtapiDevice::TrackStart(int track) {
  ClearReply(36);
  return ReadTrackInfo(1, static_cast<uint32_t>(track), 36) ? GetBe32(8) : 0;
}

uint32_t AtapiDevice::TrackSize(int track) {
  ClearReply(36);
  return ReadTrackInfo(1, static_cast<uint32_t>(track), 36) ? GetBe32(24) : 0;
}

uint32_t AtapiDevice::LastTrackSize() {
  const int track = LastTrackInLastSession();
  ClearReply(34);
  return ReadTrackInfo(1, static_cast<uint32_t>(track), 34) ? GetBe32(24) : 0;
}

int64_t AtapiDevice::NextWritableAddress(int track) {
  if (DiscIsComplete()) return -1;
  ClearReply(34);
  if (!ReadTrackInfo(1, static_cast<uint32_t>(track), 34)) return -1;
  return GetBe32(12);
}

int64_t AtapiDevice::NextWritableAddressLast() {
  return NextWritableAddress(LastTrackInLastSession());
}

int AtapiDevice::LastTrackIfBlankAppendable() {
  ClearReply(32);
  if (!ReadDiscInfo(32)) return 0;
  const int t = readBuf[6];
  ClearReply(36);
  if (!ReadTrackInfo(1, static_cast<uint32_t>(t), 36)) return 0;
  return ((readBuf[6] & 0x40) && (readBuf[7] & 0x01)) ? t : 0;
}

bool AtapiDevice::ReadFullToc(std::vector<TocDescriptor>* out) {
  constexpr uint16_t kAllocation = 0x7FFF;
  out->clear();
  if (readCap < kAllocation) return false;
  ClearReply(kAllocation);
  if (!ReadToc(true, 2, 0, kAllocation)) return false;
  // Count only descriptors that the drive actually returned.
  const uint32_t dataLength = GetBe16(0);
  const uint32_t returned = ReplyLength(kAllocation);
  uint32_t count = dataLength >= 2 ? (dataLength - 2) / 11 : 0;
  const uint32_t room = returned > 4 ? (returned - 4) / 11 : 0;
  if (count > room) count = room;
  for (uint32_t d = 0; d < count; ++d) {
    const uint8_t* p = readBuf + 4 + 11 * d;
    out->push_back({p[0], p[3], p[4], p[5], p[6], p[8], p[9], p[10]});
  }
  return true;
}

int AtapiDevice::SessionStartLba(int session) {
  std::vector<TocDescriptor> toc;
  if (!ReadFullToc(&toc)) return 0;
  for (const auto& d : toc)
    if (d.session == session && d.point <= 0x99) return MsfToLba(d.pmin, d.psec, d.pframe);
  return 0;
}

int AtapiDevice::SessionLength(int session) {
  std::vector<TocDescriptor> toc;
  if (!ReadFullToc(&toc)) return 0;
  // The session's own start: its first track, not its last.
  int start = 0;
  bool haveStart = false;
  int leadOut = -1;  // the session's lead-out start, from A2h
  for (const auto& d : toc) {
    if (d.session != session) continue;
    if (d.point <= 0x99 && !haveStart) {
      start = MsfToLba(d.pmin, d.psec, d.pframe);
      haveStart = true;
    }
    if (d.point == 0xA2) leadOut = MsfToLba(d.pmin, d.psec, d.pframe);
    if (d.point == 0xB0)
      return MsfToLba(d.min, d.sec, d.frame) - start - (session == 1 ? 11250 : 6750);
  }
  // A finalised disc's last session has no B0h: it ends where its lead-out begins.
  if (haveStart && leadOut >= 0) return leadOut - start;
  return 0;
}

float AtapiDevice::MaxReadSpeed() {
  ClearReply(1024);
  if (!GetPerformance(0, 0, 50, 0x03, 1024) || ReplyLength(1024) < 24) return 0;
  return static_cast<float>(GetBe32(16));
}

float AtapiDevice::MaxWriteSpeed() {
  if (!CanWriteCdR()) return 0;
  ClearReply(1024);
  if (!GetPerformance(0, 0, 50, 0x03, 1024) || ReplyLength(1024) < 24) return 0;
  return static_cast<float>(GetBe32(20));
}

// A BD's disc information (READ DISC STRUCTURE, BD, format 00h) holds DI units from
// reply byte 4; a unit's byte 12 gives the number of layers in bits 7-4.
int AtapiDevice::BdLayerCount() {
  constexpr uint32_t kDiUnit = 4, kLayersByte = kDiUnit + 12;
  ClearReply(36);
  if (!ReadDiscStructure(1, 0, 0, 0, 36, 0)) return -1;
  if (ReplyLength(36) <= kLayersByte || readBuf[kDiUnit] != 'D' || readBuf[kDiUnit + 1] != 'I') return 0;
  return readBuf[kLayersByte] >> 4;
}

int AtapiDevice::LayerCount() {
  ClearReply(36);
  if (ReadDiscStructure(0, 0, 0, 0, 36, 0)) return ((readBuf[6] >> 5) & 0x03) + 1;
  // A BD's disc information has its own layout: byte 6 there is the DI unit's header.
  const int bd = BdLayerCount();
  return bd < 0 ? 0 : bd;
}

uint32_t AtapiDevice::LayerZeroSize() {
  // The DVD physical format has the start and layer-0 end sectors.
  ClearReply(256);
  if (ReadDiscStructure(0, 0, 0, 0, 256, 0)) {
    const uint32_t start = GetBe32(8);
    const uint32_t endLayer0 = GetBe32(16);
    if (endLayer0 < start) return 0;
    return endLayer0 - start + 1;
  }
  // A BD tells no layer boundary. Its layers are alike, so on a disc without spare areas
  // (the spare area information reports none allocated) the user blocks the drive
  // reports (READ FORMAT CAPACITIES' current or maximum capacity) split evenly. Spare
  // areas can sit on either layer: then nothing tells.
  const int layers = BdLayerCount();
  if (layers < 2) return 0;
  ClearReply(16);
  if (!ReadDiscStructure(1, 0, 0, 0x0A, 16, 0) || ReplyLength(16) < 16 || GetBe32(12) != 0) return 0;
  ClearReply(12);
  if (!ReadFormatCapacities(12) || ReplyLength(12) < 12) return 0;
  const uint8_t descriptorType = readBuf[8] & 0x03;
  const uint32_t blocks = GetBe32(4);
  // Whole clusters of 32 blocks on every layer, or the capacity is not the layers' own.
  const uint32_t unit = 32u * static_cast<uint32_t>(layers);
  if ((descriptorType != 1 && descriptorType != 2) || blocks == 0 || blocks % unit != 0) return 0;
  return blocks / static_cast<uint32_t>(layers);
}

namespace {

// The rewritable kinds whose formatted state READ FORMAT CAPACITIES tells: CD-RW, DVD-RAM,
// DVD+RW (also DL), BD-RE and HD DVD-RW. A DVD-RW is formatted when in restricted
// overwrite, which its track information tells.
bool FormatCapacitiesTellFormatted(int mediaType) {
  return (mediaType >= 12 && mediaType <= 15) || mediaType == 17 || mediaType == 23 || mediaType == 25 ||
         mediaType == 28 || mediaType == 31;
}

}  // namespace

bool AtapiDevice::IsRewritableFormatted() {
  const int t = GetMediaType();
  if (t < 12) return false;
  ClearReply(12);
  const bool listed = ReadFormatCapacities(12) && ReplyLength(12) >= 12;
  // Of the current/maximum capacity descriptor: bits 1-0 the descriptor type (2 formatted
  // media); bits 7-2 are reserved there.
  const uint8_t descriptorType = readBuf[8] & 0x03;
  if (listed && descriptorType == 2 && FormatCapacitiesTellFormatted(t)) return true;
  // A blank DVD+RW answers the physical format too (it comes from the pre-groove); a drive
  // that calls the medium unformatted (01b) is believed over that.
  const bool saysUnformatted = listed && descriptorType == 1;
  if (t == 23 && !saysUnformatted && ReadDiscStructure(0, 0, 0, 0, 256, 0)) return true;
  ClearReply(36);
  if (t == 19 && ReadTrackInfo(1, 1, 36) && (readBuf[6] & 0x10)) return true;
  return false;
}

bool AtapiDevice::IsFormatType24h() {
  // Only a CD-RW can be MRW formatted by what its disc information says: on a DVD+RW the
  // same bits are the DVD+RW background format status. A drive offers the MRW format type
  // (24h) for any disc it could format so, and lists the MRW feature as current with any
  // MRW-capable disc loaded; neither tells how the disc is formatted.
  const int t = GetMediaType();
  if (t < 12 || t > 15) return false;
  // Disc information byte 2 bit 4 Erasable; byte 7 bits 1-0 the background format
  // status (0 neither formatted nor formatting as MRW).
  ClearReply(32);
  return ReadDiscInfo(32) && (readBuf[2] & 0x10) && (readBuf[7] & 0x03) != 0;
}

uint32_t AtapiDevice::FormattedCapacity() {
  ClearReply(96);
  return ReadFormatCapacities(96) ? GetBe32(4) : 0;
}

uint32_t AtapiDevice::FormattableCapacity() {
  ClearReply(96);
  if (!ReadFormatCapacities(96)) return 0;
  const uint32_t current = GetBe32(4);
  if ((readBuf[8] & 0x03) == 1) return current;
  uint32_t n = readBuf[3] / 8;
  const uint32_t room = ReplyLength(96) > 4 ? (ReplyLength(96) - 4) / 8 : 0;
  if (n > room) n = room;
  for (uint8_t type : {0x10, 0x15, 0x26, 0x00})
    for (uint32_t i = 1; i < n; ++i)
      if ((readBuf[4 + 8 * i + 4] >> 2) == type) return GetBe32(4 + 8 * i);
  return current;
}

uint32_t AtapiDevice::RecordedCapacity() {
  const int t = GetMediaType();
  if ((t == 22 || t == 24) && !LastSessionComplete()) {
    const int track = LastTrackInLastSession();
    ClearReply(34);
    if (ReadTrackInfo(1, static_cast<uint32_t>(track), 34) && !(readBuf[6] & 0x40))
      return GetBe32(8) + GetBe32(24);
  }
  if (t == 23) return FormattableCapacity();
  ClearReply(8);
  return ReadCapacity() ? GetBe32(0) : 0;
}

uint32_t AtapiDevice::CdCapacity() {
  const uint32_t n = AtipTime(0);
  // A disc without ATIP reports FF FF FF in its disc information: no capacity to tell.
  if (n == kNoAtipTime) return 0;
  const int lba = MsfToLba(static_cast<int>(n / 10000), static_cast<int>(n / 100 % 100),
                           static_cast<int>(n % 100));
  return lba < 0 ? 0 : static_cast<uint32_t>(lba);
}

uint32_t AtapiDevice::DiscCapacity() {
  if (GetDriveKind() < 3) return 0;
  const int t = GetMediaType();
  if (t < 16) return CdCapacity();
  if ((t == 18 || t == 20 || t == 22 || t == 24) && !LastSessionComplete()) {
    const int64_t nwa = NextWritableAddressLast();
    return static_cast<uint32_t>((nwa < 0 ? 0 : nwa) + LastTrackSize());
  }
  return FormattableCapacity();
}

uint32_t AtapiDevice::CdFreeCapacity() {
  if (!WaitReady(60, 300) || DiscIsComplete()) return 0;
  if (IsRewritableFormatted()) {
    ClearReply(8);
    return ReadCapacity() ? GetBe32(0) : 0;
  }
  const int track = LastTrackInLastSession();
  ClearReply(34);
  if (!ReadTrackInfo(1, static_cast<uint32_t>(track), 34)) return 0;
  return (readBuf[6] & 0x40) ? GetBe32(16) : 0;
}

uint32_t AtapiDevice::FreeCapacity() {
  const int t = GetMediaType();
  if (t == 0) return 0;
  if (t < 16) return CdFreeCapacity();
  const uint32_t f = FormattableCapacity();
  auto minusLast = [&] {
    const uint32_t last = LastTrackSize();
    return f > last ? f - last : 0;
  };
  switch (t) {
    case 17: return f;
    case 18: case 19: case 20: case 22: case 24:
      if (!LastSessionComplete()) return LastTrackSize();
      if (DiscIsComplete()) {
        if (t != 19) return 0;
        return (FormattedCapacity() == f && LastTrackInLastSession() == 1) ? f : minusLast();
      }
      return minusLast();
    case 23:
      if (IsRewritableFormatted() && f == 0) {
        ClearReply(16);
        if (ReadDiscStructure(0, 0, 0, 0, 16, 0)) {
          // An end sector below the start is no capacity, never a wrapped huge one.
          const uint32_t start = GetBe24(9), end = GetBe24(13);
          return end > start ? end - start : 0;
        }
      }
      return f;
    default: return 0;
  }
}

bool AtapiDevice::TrayOpen() {
  ClearReply(8);
  return GetEventStatus(true, 0x10, 8) && (readBuf[5] & 0x01);
}

bool AtapiDevice::TrayClosed() {
  ClearReply(8);
  return GetEventStatus(true, 0x10, 8) && !(readBuf[5] & 0x01);
}

bool AtapiDevice::LoadTray() { return StartStopUnit(false, 0, true, true); }
bool AtapiDevice::EjectTray() { return StartStopUnit(false, 0, true, false); }
bool AtapiDevice::StopSpin() { return StartStopUnit(false, 0, false, false); }
bool AtapiDevice::StartSpin() { return StartStopUnit(false, 0, false, true); }

bool AtapiDevice::SetSpeedX(bool maximum, int family, float readX, float writeX) {
  if (maximum) return SetCdSpeed(0, 0xFFFF, 0xFFFF);
  float factor;
  switch (family) {
    case 1: factor = 176.4f; break;
    case 2: factor = 1385.0f; break;
    case 3: case 4: factor = 4495.0f; break;
    default: return false;
  }
  // A speed beyond the 16-bit field is the drive's maximum, never a wrapped value.
  auto kbs = [factor](float x) -> uint16_t {
    const double v = std::round(static_cast<double>(x) * factor);
    if (!(v >= 0)) return 0;
    return v >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
  };
  return SetCdSpeed(0, kbs(readX), kbs(writeX));
}

void AtapiDevice::WaitWhileUnitAttention(const std::function<bool()>& stopRequested) {
  HiTimer limit;
  limit.Start(true);
  for (;;) {
    if (TestUnitReady()) return;
    // No drive (the command was not sent), a transport failure, or any other sense: done.
    // An old unit attention left in lastStatus by an earlier command never keeps it going.
    if (!lastCommandSent || lastStatus.outcome != kOutcomeCheckCondition ||
        lastStatus.senseKey != 6)
      return;
    if (limit.Elapsed() >= kUnitAttentionLimitSeconds) return;
    if (StopAsked(stopRequested)) return;
    platform::ProcessMessages();  // does nothing on a worker thread
  }
}
