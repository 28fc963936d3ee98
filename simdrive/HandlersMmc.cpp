// The standard MMC commands about the disc and the drive, answered with the field layouts
// of MMC-5 and SPC-3 from the drive and disc profiles:
//   MODE SENSE(10) / MODE SELECT(10)   pages 05h, 2Ah, 32h (no block descriptors)
//   GET CONFIGURATION                  profile list and the features of the drive profile
//   READ DISC STRUCTURE                DVD 00h, 01h, 0Eh; BD 00h, 0Ah
//   READ TOC/PMA/ATIP                  formats 0, 1, 2 (full TOC) and 4 (ATIP)
//   READ DISC INFORMATION, READ TRACK INFORMATION, READ FORMAT CAPACITIES, READ CAPACITY
//   GET PERFORMANCE                    types 00h (performance) and 03h (write speed)
//   GET EVENT STATUS NOTIFICATION      media class, polled
//   START STOP UNIT                    spin up, stop, open and close the tray
//   PREVENT ALLOW MEDIUM REMOVAL       lock and unlock the tray
//   READ CD                            Mode 1 sectors built around the user-data pattern
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "simdrive/Fields.h"
#include "simdrive/Handlers.h"

namespace simdrive {

const SimTrack* DiscLayout::Track(int number) const {
  for (const SimTrack& t : tracks)
    if (t.number == number) return &t;
  return nullptr;
}

namespace {

// ---- Field helpers ---------------------------------------------------------------------

Reply IncompatibleFormat() { return Reply::Check(0x05, 0x30, 0x02); }     // cannot read medium, incompatible format
Reply InvalidParameter() { return Reply::Check(0x05, 0x26, 0x00); }       // invalid field in parameter list

bool Contains(const std::vector<uint32_t>& list, uint32_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// "mm:ss:ff" -> {m, s, f}; false when it is not three numbers.
bool ParseMsf(const std::string& text, int msf[3]) {
  return std::sscanf(text.c_str(), "%d:%d:%d", &msf[0], &msf[1], &msf[2]) == 3;
}

// CD addresses: LBA 0 is 00:02:00.
int MsfLba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }
void LbaMsf(int64_t lba, uint8_t* p) {
  int64_t a = lba + 150;
  if (a < 0) a += 450000;  // the lead-in's negative addresses count down from 99:59:74
  const int64_t m = std::min<int64_t>(a / 4500, 255);
  p[0] = static_cast<uint8_t>(m);
  p[1] = static_cast<uint8_t>(a / 75 % 60);
  p[2] = static_cast<uint8_t>(a % 75);
}

// Bytes of a hex text ("07 8A 1C ..."), at most n.
std::vector<uint8_t> HexBytes(const std::string& text, size_t n) {
  std::vector<uint8_t> out;
  for (uint32_t v : NumberList(text)) {
    if (out.size() == n) break;
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}
// A hex text without prefixes: every item is a byte in hexadecimal.
std::vector<uint8_t> HexByteText(const std::string& text, size_t n) {
  std::string prefixed;
  for (size_t i = 0; i < text.size();) {
    if (std::isxdigit(static_cast<unsigned char>(text[i]))) {
      size_t j = i;
      while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
      prefixed += " 0x" + text.substr(i, j - i);
      i = j;
    } else {
      ++i;
    }
  }
  return HexBytes(prefixed, n);
}

// ---- The disc --------------------------------------------------------------------------

DiscFamily FamilyOf(const Profile& disc) {
  const std::string f = disc.Get("family");
  if (f == "cd") return DiscFamily::kCd;
  if (f == "dvd") return DiscFamily::kDvd;
  if (f == "bd") return DiscFamily::kBd;
  if (f == "label") return DiscFamily::kLabel;
  const int64_t p = disc.GetInt("profile", 0x0008);
  if (p >= 0x0010 && p <= 0x002B) return DiscFamily::kDvd;
  if (p >= 0x0040 && p <= 0x0043) return DiscFamily::kBd;
  if (p == 0xFFFF) return DiscFamily::kLabel;
  return DiscFamily::kCd;
}

// The blocks a disc of the profile can hold: "capacity", else the ATIP's last possible
// lead-out start, else the recorded blocks.
uint32_t CapacityOf(const Profile& disc) {
  if (disc.Has("capacity")) return static_cast<uint32_t>(disc.GetInt("capacity", 0));
  int msf[3];
  if (ParseMsf(disc.Get("atip_leadout"), msf)) return static_cast<uint32_t>(std::max(0, MsfLba(msf[0], msf[1], msf[2])));
  return static_cast<uint32_t>(disc.GetInt("blocks", 0));
}

}  // namespace

DiscLayout LayoutOf(const SimDrive& drive) {
  const Profile& disc = drive.DiscProfile();
  DiscLayout L;
  L.family = FamilyOf(disc);
  L.profile = static_cast<uint16_t>(disc.GetInt("profile", L.family == DiscFamily::kCd ? 0x0008 : 0));
  L.erasable = disc.GetInt("erasable", 0) != 0;
  L.capacity = CapacityOf(disc);
  const bool cd = L.family == DiscFamily::kCd;

  // Recorded tracks: "session:start:size, ..."; without the key one track of "blocks".
  struct Recorded {
    int session;
    uint32_t start, size;
  };
  std::vector<Recorded> recorded;
  if (disc.Has("tracks")) {
    const std::string text = disc.Get("tracks");
    size_t at = 0;
    while (at < text.size()) {
      size_t comma = text.find(',', at);
      if (comma == std::string::npos) comma = text.size();
      unsigned s = 0, start = 0, size = 0;
      if (std::sscanf(text.substr(at, comma - at).c_str(), " %u:%u:%u", &s, &start, &size) == 3)
        recorded.push_back({static_cast<int>(s), start, size});
      at = comma + 1;
    }
  } else if (disc.GetInt("blocks", 0) > 0) {
    recorded.push_back({1, 0, static_cast<uint32_t>(disc.GetInt("blocks", 0))});
  }

  const std::string status = disc.Get("disc_status", recorded.empty() ? "blank" : "complete");
  L.discStatus = status == "blank" ? 0 : status == "appendable" ? 1 : status == "other" ? 3 : 2;
  const bool lastOpen = disc.Get("last_session") == "open";
  const bool fixedPacket = disc.GetInt("fixed_packet", 0) > 0;
  const uint32_t packet = static_cast<uint32_t>(disc.GetInt("fixed_packet", 0));

  int number = 0;
  for (const Recorded& r : recorded) {
    if (L.sessions.empty() || L.sessions.back().number != r.session) {
      SimSession s;
      s.number = r.session;
      s.firstTrack = number + 1;
      s.start = r.start;
      L.sessions.push_back(s);
    }
    SimTrack t;
    t.number = ++number;
    t.session = r.session;
    t.start = r.start;
    t.size = r.size;
    t.fixedPacket = fixedPacket;
    t.packetSize = packet;
    L.tracks.push_back(t);
    L.sessions.back().lastTrack = number;
    L.sessions.back().end = r.start + r.size;
    L.readableEnd = std::max(L.readableEnd, r.start + r.size);
  }

  // A disc that takes more data has one blank track behind the recorded ones: in the open
  // last session, or in a new empty session.
  if (L.discStatus == 0 || L.discStatus == 1) {
    uint32_t next = 0;
    int session = 1;
    if (!L.sessions.empty()) {
      const SimSession& last = L.sessions.back();
      if (lastOpen) {
        next = last.end;
        session = last.number;
      } else {
        // Behind a closed session: its lead-out, the next lead-in and the pre-gap (CD), or
        // straight on (DVD and BD, whose lead-out is outside the user blocks here).
        next = cd ? last.end + (last.number == 1 ? 6750 : 2250) + 4500 + 150 : last.end;
        session = last.number + 1;
      }
    }
    SimTrack t;
    t.number = ++number;
    t.session = session;
    t.start = next;
    t.blank = true;
    t.writable = true;
    t.nextWritable = next;
    t.freeBlocks = L.capacity > next ? L.capacity - next : 0;
    t.size = t.freeBlocks;
    L.tracks.push_back(t);
    if (L.sessions.empty() || L.sessions.back().number != session) {
      SimSession s;
      s.number = session;
      s.state = 0;
      s.firstTrack = t.number;
      s.start = next;
      s.end = next;
      L.sessions.push_back(s);
    } else {
      L.sessions.back().state = 1;
    }
    L.sessions.back().lastTrack = t.number;
  }
  if (L.sessions.empty()) L.sessions.push_back(SimSession{});  // a disc without tracks
  return L;
}

namespace {

// ---- The drive -------------------------------------------------------------------------

std::vector<uint32_t> DriveProfiles(const SimDrive& d) {
  const Profile& p = d.DriveProfile();
  return p.Has("profiles") ? NumberList(p.Get("profiles")) : std::vector<uint32_t>{0x0008};
}

bool DriveReads(const SimDrive& d, DiscFamily family) {
  const auto profiles = DriveProfiles(d);
  for (uint32_t p : profiles) {
    if (family == DiscFamily::kCd && p >= 0x0008 && p <= 0x000A) return true;
    if (family == DiscFamily::kDvd && p >= 0x0010 && p <= 0x002B) return true;
    if (family == DiscFamily::kBd && p >= 0x0040 && p <= 0x0043) return true;
  }
  return false;
}

// The profile the drive reports for the loaded disc: the disc's own when the drive knows
// it, else the read-only profile of its family; 0 with no disc (or one it cannot read).
uint16_t CurrentProfile(const SimDrive& d) {
  if (!d.DiscPresent()) return 0;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  if (L.family == DiscFamily::kLabel) return 0xFFFF;  // not a data side at all
  const auto profiles = DriveProfiles(d);
  if (Contains(profiles, L.profile)) return L.profile;
  const uint16_t readOnly = L.family == DiscFamily::kCd ? 0x0008 : L.family == DiscFamily::kDvd ? 0x0010 : 0x0040;
  return Contains(profiles, readOnly) ? readOnly : 0;
}

bool IsWriter(const SimDrive& d) { return d.DriveProfile().GetInt("caps_write", 0) != 0; }

// The drive writes some medium: one of its profiles is a recordable one.
bool ProfilesWrite(const SimDrive& d) {
  const auto profiles = DriveProfiles(d);
  return std::any_of(profiles.begin(), profiles.end(),
                     [](uint32_t p) { return RecordableProfile(static_cast<uint16_t>(p)); });
}

// ---- Mode pages ------------------------------------------------------------------------

// The write parameters page's length after its two header bytes: 32h, or 36h on drives
// that carry the longer page MMC allows (bytes 52-55 vendor specific).
uint8_t Page05Length(const SimDrive& d) {
  return static_cast<uint8_t>(d.DriveProfile().GetInt("page05_length", 0x32));
}

std::vector<uint8_t> DefaultPage05(const SimDrive& d) {
  const uint8_t length = Page05Length(d);
  std::vector<uint8_t> p(2 + length, 0);
  p[0] = 0x05;
  p[1] = length;
  p[2] = 0x01;  // track at once
  p[3] = 0x04;  // track mode 4: data, uninterrupted
  p[4] = 0x08;  // data block type 8: Mode 1, 2048 bytes
  Put16(&p[14], 150);  // audio pause length
  return p;
}

// Page 2Ah: abilities, buffer and speeds. The speeds are those of the loaded disc's
// family (CD with no disc or a label side): the read speed in the obsolete maximum and
// current read speed fields, one write speed descriptor per write speed, each with the
// rotation control of the drive's write mode for the family (CAV 01b, else CLV 00b).
std::vector<uint8_t> Page2A(const SimDrive& d) {
  const Profile& p = d.DriveProfile();
  const std::string f = FamilyKey(d.data.Family());
  const auto speeds = NumberList(p.Get("write_speeds_" + f));
  std::vector<uint8_t> page(32 + 4 * speeds.size(), 0);
  page[0] = 0x2A;
  page[1] = static_cast<uint8_t>(page.size() - 2);
  page[2] = static_cast<uint8_t>(p.GetInt("caps_read", 0x03));   // CD-R, CD-RW, DVD... read
  page[3] = static_cast<uint8_t>(p.GetInt("caps_write", 0x00));  // CD-R, CD-RW, DVD... write
  Put32(&page[4], static_cast<uint32_t>(p.GetInt("caps_misc", 0x71772903)));  // bytes 4-7
  const uint32_t maxRead = static_cast<uint32_t>(p.GetInt("read_speed_" + f, f == "cd" ? 7056 : 0));
  Put16(&page[8], maxRead);                                            // maximum read speed (obsolete)
  Put16(&page[10], 256);                                               // volume levels
  Put16(&page[12], static_cast<uint32_t>(p.GetInt("buffer_kb", 2048)));  // buffer size
  Put16(&page[14], maxRead);                                           // current read speed (obsolete)
  const uint32_t fastest = speeds.empty() ? 0 : *std::max_element(speeds.begin(), speeds.end());
  // Many drives leave the obsolete maximum at 0 (caps_max_write = 0) or give less.
  const uint32_t maxWrite = static_cast<uint32_t>(p.GetInt("caps_max_write", fastest));
  const uint8_t rotation = d.data.writeModel.mode == 1 ? 0x01 : 0x00;  // CAV, else CLV
  Put16(&page[18], maxWrite);  // maximum write speed (obsolete)
  Put16(&page[20], fastest);   // current write speed (obsolete)
  page[27] = rotation;         // rotation control selected
  Put16(&page[28], fastest);   // current write speed selected
  Put16(&page[30], static_cast<uint32_t>(speeds.size()));
  for (size_t i = 0; i < speeds.size(); ++i) {
    page[32 + 4 * i + 1] = rotation;
    Put16(&page[32 + 4 * i + 2], speeds[i]);
  }
  return page;
}

// Page 32h: the LightScribe page of a drive that can label discs; byte 3 bit 0 set when
// the outer-ring media ID is there and bit 1 when the inner-ring one is, bytes 4-5 the
// spoke count, byte 7 the media ID's kind, bytes 8-22 the media ID (the outer ring),
// bytes 23-68 the inner-ring media ID.
std::vector<uint8_t> Page32(const SimDrive& d) {
  const Profile& disc = d.DiscProfile();
  std::vector<uint8_t> page(69, 0);
  page[0] = 0x32;
  page[1] = static_cast<uint8_t>(page.size() - 2);
  page[3] = static_cast<uint8_t>((disc.Has("lightscribe_id") ? 0x01 : 0) |
                                 (disc.Has("lightscribe_inner") ? 0x02 : 0));
  Put16(&page[4], static_cast<uint32_t>(disc.GetInt("lightscribe_spokes", 0)));
  const auto id = HexByteText(disc.Get("lightscribe_id"), 16);
  std::copy(id.begin(), id.end(), page.begin() + 7);
  const auto inner = HexByteText(disc.Get("lightscribe_inner"), 46);
  std::copy(inner.begin(), inner.end(), page.begin() + 23);
  return page;
}

bool HasPage32(const SimDrive& d) {
  return d.DriveProfile().GetInt("lightscribe", 0) != 0 && d.DiscPresent() &&
         d.DiscProfile().Has("lightscribe_id");
}

// The page as MODE SENSE returns it for a page control: 0 current, 1 changeable,
// 2 default. Empty when the drive has no such page.
std::vector<uint8_t> ModePage(const SimDrive& d, uint8_t code, uint8_t control) {
  std::vector<uint8_t> page;
  if (code == 0x05 && IsWriter(d)) {
    page = control == 0 && !d.mmc.page05.empty() ? d.mmc.page05 : DefaultPage05(d);
    if (d.DriveProfile().GetInt("page05_ps", 0)) page[0] |= 0x80;  // parameters savable
    if (control == 1) {
      std::fill(page.begin() + 2, page.end(), 0);
      for (int i : {2, 3, 4, 5, 7, 8, 10, 11, 12, 13, 14, 15}) page[i] = 0xFF;
    }
  } else if (code == 0x2A) {
    page = Page2A(d);
    if (control == 0 && d.mmc.Locked()) page[6] |= 0x02;  // lock state: the tray is locked
    if (control == 1) std::fill(page.begin() + 2, page.end(), 0);
  } else if (code == 0x30) {
    page = WriteFeaturePage(d, control);
  } else if (code == 0x32 && HasPage32(d)) {
    page = Page32(d);
    if (control == 1) std::fill(page.begin() + 2, page.end(), 0);
  }
  return page;
}

// MODE SENSE(10) (5Ah): mode parameter header (8 bytes, no block descriptors) and pages.
Reply ModeSense10(SimDrive& d, const CommandContext& c) {
  const uint8_t control = c.cdb[2] >> 6;  // cdb[2] bits 7-6 = page control
  const uint8_t code = c.cdb[2] & 0x3F;   // cdb[2] bits 5-0 = page code
  const uint16_t allocation = Be16(c.cdb + 7);
  if (control == 3) return Reply::Check(0x05, 0x39, 0x00);  // saving parameters not supported
  if (c.cdb[3] != 0) return InvalidField();                 // no subpages
  std::vector<uint8_t> reply(8, 0);
  if (code == 0x3F) {
    for (uint8_t p : {0x05, 0x2A, 0x30, 0x32}) {
      const auto page = ModePage(d, p, control);
      reply.insert(reply.end(), page.begin(), page.end());
    }
  } else {
    const auto page = ModePage(d, code, control);
    if (page.empty()) return InvalidField();
    reply.insert(reply.end(), page.begin(), page.end());
  }
  Put16(&reply[0], static_cast<uint32_t>(reply.size() - 2));  // mode data length
  return Answer(c, reply, allocation);
}

// MODE SELECT(10) (55h): takes page 05h and the feature switches of page 30h; pages 2Ah
// and 32h only unchanged. The mode data
// length and each page's PS bit are reserved here and must be zero.
Reply ModeSelect10(SimDrive& d, const CommandContext& c) {
  const uint16_t listLength = Be16(c.cdb + 7);
  if (c.cdb[1] & 0x01) return Reply::Check(0x05, 0x39, 0x00);  // saving not supported
  if (listLength == 0) return Reply::Good();
  if (!c.data || c.length < listLength || listLength < 8)
    return Reply::Check(0x05, 0x1A, 0x00);  // parameter list length error
  const uint8_t* list = c.data;
  if (Be16(list) != 0) return InvalidParameter();  // mode data length: reserved
  uint32_t at = 8 + Be16(list + 6);                 // skip block descriptors
  std::vector<uint8_t> newPage05;
  std::optional<uint8_t> newFeatures;
  while (at + 2 <= listLength) {
    const uint8_t* page = list + at;
    const uint32_t size = 2u + page[1];
    if (at + size > listLength) return Reply::Check(0x05, 0x1A, 0x00);
    if (page[0] & 0x80) return InvalidParameter();  // PS: reserved
    const uint8_t code = page[0] & 0x3F;
    if (code == 0x05 && IsWriter(d)) {
      if (page[1] != Page05Length(d)) return InvalidParameter();
      const uint8_t writeType = page[2] & 0x0F;
      const uint8_t blockType = page[4];
      if (writeType > 4 || (blockType > 3 && blockType < 8) || blockType > 13) return InvalidParameter();
      newPage05.assign(page, page + size);
    } else if (code == 0x30 && !WriteFeaturePage(d, 0).empty()) {
      if (!WriteFeaturesAcceptable(d, page, size)) return InvalidParameter();
      newFeatures = page[3];
    } else if (code == 0x2A || (code == 0x32 && HasPage32(d))) {
      const auto current = ModePage(d, code, 0);
      if (current.size() != size || !std::equal(current.begin() + 2, current.end(), page + 2))
        return InvalidParameter();  // nothing there can be changed
    } else {
      return InvalidParameter();
    }
    at += size;
  }
  if (!newPage05.empty()) d.mmc.page05 = newPage05;
  if (newFeatures) d.settings.writeFeatures = newFeatures;
  return Reply::Good(listLength);
}

// ---- GET CONFIGURATION (46h) -------------------------------------------------------------

bool ProfileInRange(uint16_t p, uint16_t lo, uint16_t hi) { return p >= lo && p <= hi; }

// One feature descriptor, or empty when the drive lacks it.
std::vector<uint8_t> Feature(const SimDrive& d, uint16_t code, uint16_t current) {
  const Profile& p = d.DriveProfile();
  const auto features = NumberList(p.Get("features"));
  // The descriptor header: code, version, Persistent (bit 1) and Current (bit 0), length.
  auto make = [code](bool isCurrent, uint8_t version, const std::vector<uint8_t>& body,
                     bool persistent = false) {
    std::vector<uint8_t> f;
    f.reserve(4 + body.size());
    f.resize(4);
    Put16(&f[0], code);
    f[2] = static_cast<uint8_t>(version << 2 | (persistent ? 2 : 0) | (isCurrent ? 1 : 0));
    f[3] = static_cast<uint8_t>(body.size());
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  // A data side is loaded: the medium features are current.
  const bool medium = current != 0 && current != 0xFFFF;
  switch (code) {
    case 0x0000: {  // profile list
      std::vector<uint8_t> body;
      auto profiles = DriveProfiles(d);
      std::sort(profiles.rbegin(), profiles.rend());
      for (uint32_t pr : profiles) {
        const uint8_t entry[4] = {static_cast<uint8_t>(pr >> 8), static_cast<uint8_t>(pr),
                                  static_cast<uint8_t>(pr == current ? 1 : 0), 0};
        body.insert(body.end(), entry, entry + 4);
      }
      return make(true, 0, body, true);
    }
    case 0x0001: {  // core: physical interface standard
      const std::string bus = p.Get("bus", "atapi");
      const uint32_t standard = bus == "scsi" ? 1 : bus == "1394" ? 3 : bus == "sata" ? 7 : bus == "usb" ? 8 : 2;
      std::vector<uint8_t> body(8, 0);
      Put32(&body[0], standard);
      body[4] = 0x01;  // DBE
      return make(true, 2, body, true);
    }
    case 0x0002:  // morphing: events are polled (Async 0), no operational change events
      return make(true, 1, {0x00, 0, 0, 0}, true);
    case 0x0003:  // removable medium: tray loader, eject, lock
      return make(true, 0, {0x29, 0, 0, 0}, true);
    case 0x0010: {  // random readable: 2048-byte blocks, read in units of the family's blocking
      const DiscLayout& L = d.data.Layout();
      const bool readable = medium && d.data.ReadableBlocks() > 0;
      uint16_t blocking = 0;  // unknown without a medium
      if (medium) blocking = L.family == DiscFamily::kDvd ? 16 : L.family == DiscFamily::kBd ? 32 : 1;
      std::vector<uint8_t> body(8, 0);
      Put32(&body[0], 2048);      // logical block size
      Put16(&body[4], blocking);  // blocking; PP (byte 6 bit 0) clear: no error recovery page
      return make(readable, 0, body);
    }
    case 0x0100:  // power management
      return make(true, 0, {}, true);
    case 0x0105:  // timeout: no group 3 time-outs
      return make(true, 1, {0, 0, 0, 0}, true);
    case 0x0107: {  // real time streaming: SET CD SPEED (SCS); write speeds in page 2Ah
                    // (MP2A) and in GET PERFORMANCE type 03h (WSPD)
      const bool pageSpeeds = !NumberList(p.Get("write_speeds_cd")).empty();
      const bool speedDescriptors = p.GetInt("get_performance", 1) != 0 && ProfilesWrite(d);
      return make(medium, 3,
                  {static_cast<uint8_t>(0x08 | (pageSpeeds ? 0x04 : 0) | (speedDescriptors ? 0x02 : 0)),
                   0, 0, 0});
    }
    default:
      break;
  }
  if (!Contains(features, code)) return {};
  // The write features serve the profiles MMC names for them.
  auto currentOf = [current](std::initializer_list<uint16_t> profiles) {
    return std::find(profiles.begin(), profiles.end(), current) != profiles.end();
  };
  const bool cd = ProfileInRange(current, 0x0008, 0x000A);
  switch (code) {
    case 0x001D:  // multi-read: every CD kind
      return make(cd, 0, {});
    case 0x0020: {  // random writable: the last LBA, 2048-byte blocks, the family's blocking
      const bool now = currentOf({0x0012, 0x0042, 0x0043});
      const DiscLayout& L = d.data.Layout();
      std::vector<uint8_t> body(12, 0);
      Put32(&body[0], now && L.capacity > 0 ? L.capacity - 1 : 0);
      Put32(&body[4], 2048);
      Put16(&body[8], L.family == DiscFamily::kBd ? 32 : 16);
      return make(now, 1, body);
    }
    case 0x0021: {  // incremental streaming writable: Mode 1 and Mode 2 Form 1 blocks,
                    // BUF; one link size, 7 blocks on a CD and 16 on a DVD
      const uint8_t link = cd || current == 0 ? 7 : 16;
      return make(currentOf({0x0009, 0x000A, 0x0011, 0x0014, 0x0015}), 1,
                  {0x05, 0x00, 0x01, 0x01, link, 0, 0, 0});
    }
    case 0x0023:  // formattable
      return make(currentOf({0x000A, 0x0012, 0x0013, 0x0014, 0x001A, 0x0041, 0x0042, 0x0043}), 0,
                  std::vector<uint8_t>(8, 0));
    case 0x0024:  // hardware defect management
      return make(currentOf({0x0012, 0x0043}), 1, {0, 0, 0, 0});
    case 0x0026:  // restricted overwrite
      return make(current == 0x000A, 0, {});
    case 0x002C:  // rigid restricted overwrite: Blank and Intermediate
      return make(current == 0x0013, 1, {0x03, 0, 0, 0});
    case 0x002D:  // CD track at once: BUF, test write, CD-RW; Mode 1 and Mode 2 Form 1 data
      return make(cd && current != 0x0008, 2,
                  {static_cast<uint8_t>(0x44 | (p.GetInt("caps_write", 0) & 0x02)), 0, 0x05, 0x00});
    case 0x002E:  // CD mastering: BUF, session at once, test write, CD-RW; a cue sheet of
                  // at most 4096 bytes
      return make(cd && current != 0x0008, 1,
                  {static_cast<uint8_t>(0x64 | (p.GetInt("caps_write", 0) & 0x02)), 0x00, 0x10, 0x00});
    case 0x0037:  // CD-RW media write support: sub-types 0-2
      return make(current == 0x000A, 0, {0, 0x07, 0, 0});
    case 0x001E:  // CD read
      return make(ProfileInRange(current, 0x0008, 0x000A), 2, {0x03, 0, 0, 0});
    case 0x001F:  // DVD read
      return make(ProfileInRange(current, 0x0010, 0x002B), 1, {0x01, 0, 0x01, 0});
    case 0x002A:  // DVD+RW: byte 4 bit 0 Write
      return make(current == 0x001A, 1,
                  {static_cast<uint8_t>(p.GetInt("dvdplusrw_write", 1) ? 0x01 : 0x00), 0x00, 0, 0});
    case 0x002B:  // DVD+R: byte 4 bit 0 Write
      return make(current == 0x001B, 0, {0x01, 0, 0, 0});
    case 0x002F: {  // DVD-R/-RW write: BUF, RDL (DVD-R DL), test write, DVD-RW SL. Current
                    // for the discs written in sequence: DVD-R, DVD-RW sequential, DVD-R DL
      const auto profiles = DriveProfiles(d);
      const bool dualLayer = Contains(profiles, 0x0015) || Contains(profiles, 0x0016);
      const bool rewritable = Contains(profiles, 0x0013) || Contains(profiles, 0x0014);
      return make(currentOf({0x0011, 0x0014, 0x0015, 0x0016}), 2,
                  {static_cast<uint8_t>(0x44 | (dualLayer ? 0x08 : 0) | (rewritable ? 0x02 : 0)), 0, 0, 0});
    }
    case 0x0028:  // MRW: CD-MRW write; current while an MRW formatted disc is loaded
      return make(medium && d.DiscProfile().GetInt("mrw", 0) != 0, 1, {0x01, 0, 0, 0});
    case 0x003B:  // DVD+R DL: write
      return make(current == 0x002B, 0, {0x01, 0, 0, 0});
    case 0x0040: {  // BD read: the version bitmaps of classes 0-3 for BD-RE (descriptor
                    // bytes 8-15), BD-R (16-23) and BD-ROM (24-31); class 0 only here
      std::vector<uint8_t> body(28, 0);  // body[i] is descriptor byte 4 + i
      Put16(&body[4], 0x000E);   // BD-RE class 0: versions 1-3
      Put16(&body[12], 0x000E);  // BD-R class 0
      Put16(&body[20], 0x000E);  // BD-ROM class 0
      return make(ProfileInRange(current, 0x0040, 0x0043), 1, body);
    }
    case 0x0041: {  // BD write: SVNR clear; class 0-3 bitmaps for BD-RE (bytes 8-15) and
                    // BD-R (16-23); class 0 only here
      std::vector<uint8_t> body(20, 0);
      Put16(&body[4], 0x000E);   // BD-RE class 0
      Put16(&body[12], 0x000E);  // BD-R class 0
      return make(ProfileInRange(current, 0x0041, 0x0043), 1, body);
    }
    case 0x0051:  // HD DVD write: HD DVD-R, HD DVD-RW
      return make(ProfileInRange(current, 0x0051, 0x0052), 0, {0x01, 0, 0x01, 0});
    case 0x0108: {  // drive serial number, padded to a multiple of four; always current
      const std::string serial = p.Get("serial");
      std::vector<uint8_t> body((serial.size() + 3) / 4 * 4, ' ');
      std::copy(serial.begin(), serial.end(), body.begin());
      return make(true, 0, body, true);
    }
    default:  // a feature named in the profile without a body of its own
      return make(false, 0, {});
  }
}

Reply GetConfiguration(SimDrive& d, const CommandContext& c) {
  if (d.DriveProfile().GetInt("get_configuration", 1) == 0) return InvalidOpcode();
  const uint8_t requestType = c.cdb[1] & 0x03;  // cdb[1] bits 1-0 = RT
  const uint16_t start = Be16(c.cdb + 2);       // cdb[2..3] = starting feature number
  const uint16_t allocation = Be16(c.cdb + 7);  // cdb[7..8] = allocation length
  if (requestType == 3) return InvalidField();
  const uint16_t current = CurrentProfile(d);
  std::vector<uint8_t> reply(8, 0);
  Put16(&reply[6], current);
  // The features every drive of these profiles has (MMC), then the drive's own.
  std::vector<uint32_t> codes = {0x0000, 0x0001, 0x0002, 0x0003, 0x0010, 0x0100, 0x0105, 0x0107};
  for (uint32_t f : NumberList(d.DriveProfile().Get("features")))
    if (!Contains(codes, f)) codes.push_back(f);
  std::sort(codes.begin(), codes.end());
  for (uint32_t code : codes) {
    if (requestType == 2 ? code != start : code < start) continue;
    const auto f = Feature(d, static_cast<uint16_t>(code), current);
    if (f.empty() || (requestType == 1 && !(f[2] & 0x01))) continue;
    reply.insert(reply.end(), f.begin(), f.end());
  }
  Put32(&reply[0], static_cast<uint32_t>(reply.size() - 4));  // data length
  return Answer(c, reply, allocation);
}

// ---- READ DISC STRUCTURE (ADh) -----------------------------------------------------------

// DVD format 00h: physical format information.
std::vector<uint8_t> DvdPhysical(const SimDrive& d, const DiscLayout& L) {
  const Profile& p = d.DiscProfile();
  std::vector<uint8_t> r(4 + 2048, 0);
  Put16(&r[0], 2048 + 2);
  const int layers = static_cast<int>(p.GetInt("layers", 1));
  const bool otp = p.Get("track_path", "otp") == "otp";
  const uint32_t total = L.capacity;
  const uint32_t startPsn = 0x030000;
  r[4] = static_cast<uint8_t>(DiscBookType(d) << 4 | (p.GetInt("part_version", 0) & 0x0F));
  r[5] = static_cast<uint8_t>(p.GetInt("size_rate", 0x0F));  // 120 mm, rate not specified
  r[6] = static_cast<uint8_t>((layers - 1) << 5 | (layers > 1 && otp ? 0x10 : 0) |
                              (p.GetInt("layer_type", 1) & 0x0F));
  r[7] = static_cast<uint8_t>(p.GetInt("density", 0x10));  // 0.293 um/bit, 0.74 um/track
  Put32(&r[8], startPsn);
  if (layers > 1) {
    const uint32_t l0 = static_cast<uint32_t>(p.GetInt("layer0_blocks", total / 2));
    const uint32_t l0End = startPsn + l0 - 1;
    // Opposite track path: layer 1 counts on from the complement of layer 0's end.
    Put32(&r[12], ((~l0End) & 0xFFFFFF) + (total - l0) - 1);
    Put32(&r[16], l0End);
  } else {
    Put32(&r[12], startPsn + total - 1);
  }
  // DVD+R/+RW: manufacturer ID, media type ID and revision (structure bytes 19-27).
  if (p.Has("media_type_id")) {
    PutText(&r[4 + 19], 8, p.Get("media_id"));
    PutText(&r[4 + 27], 3, p.Get("media_type_id"));
    r[4 + 30] = static_cast<uint8_t>(p.GetInt("media_revision", 0));
  }
  return r;
}

// DVD format 0Eh: the pre-recorded lead-in of DVD-R/-RW, five fields of eight bytes; the
// manufacturer ID is in fields 2 and 3 (six characters each).
std::vector<uint8_t> DvdPrerecorded(const SimDrive& d) {
  std::vector<uint8_t> r(4 + 2048, 0);
  Put16(&r[0], 2048 + 2);
  for (int field = 1; field <= 5; ++field) r[4 + 8 * field] = static_cast<uint8_t>(field);
  const std::string id = d.DiscProfile().Get("media_id") + std::string(12, ' ');
  PutText(&r[4 + 17], 6, id.substr(0, 6));
  PutText(&r[4 + 25], 6, id.substr(6, 6));
  return r;
}

// BD format 00h: the disc information, its DI units from byte 4, one of 112 bytes for
// each layer. A unit: "DI", the DI format, the units in the block (bits 7-3) and this
// unit's place among them (bits 2-0), the bytes in use; the disc type ("BDO", "BDR",
// "BDW"); at byte 11 the disc size, class and version; at byte 12 the number of layers
// (bits 7-4) and the layer type (bits 3-0: 1 read-only, 2 recordable, 4 rewritable); at
// byte 13 the channel bit length (1: 74.5 nm, 25 GB a layer); the manufacturer ID, media
// type ID and product revision at bytes 100-111.
constexpr uint32_t kDiUnitSize = 112;

std::vector<uint8_t> BdDiscInfo(const SimDrive& d, const DiscLayout& L) {
  const Profile& p = d.DiscProfile();
  const int layers = static_cast<int>(p.GetInt("layers", 1));
  std::vector<uint8_t> r(4 + 4096, 0);
  Put16(&r[0], 4096 + 2);
  const bool rom = L.profile == 0x0040, rewritable = L.profile == 0x0043;
  for (int unit = 0; unit < layers; ++unit) {
    uint8_t* di = &r[4 + kDiUnitSize * unit];
    di[0] = 'D', di[1] = 'I';
    di[2] = 0x01;  // DI format
    di[3] = static_cast<uint8_t>(layers << 3 | unit);
    di[5] = 64;    // bytes in use
    PutText(di + 8, 3, rewritable ? "BDW" : rom ? "BDO" : "BDR");
    di[11] = 0x01;  // 120 mm, class 0, version 1
    di[12] = static_cast<uint8_t>(layers << 4 | (rom ? 0x01 : rewritable ? 0x04 : 0x02));
    di[13] = 0x01;  // channel bit length 74.5 nm
    PutText(di + 100, 6, p.Get("media_id"));
    PutText(di + 106, 3, p.Get("media_type_id"));
    di[111] = static_cast<uint8_t>(p.GetInt("media_revision", 0));
  }
  return r;
}

// BD format 0Ah: spare area information of a recordable or rewritable BD: the free spare
// clusters (bytes 8-11) and those allocated (bytes 12-15), none on a disc used without
// spare areas.
std::vector<uint8_t> BdSpareAreas(const SimDrive& d) {
  const Profile& p = d.DiscProfile();
  const int64_t allocated = p.GetInt("spare_blocks", 0);
  std::vector<uint8_t> r(16, 0);
  Put16(&r[0], 14);
  Put32(&r[8], static_cast<uint32_t>(p.GetInt("spare_free", allocated)));
  Put32(&r[12], static_cast<uint32_t>(allocated));
  return r;
}

Reply ReadDiscStructure(SimDrive& d, const CommandContext& c) {
  const uint8_t mediaType = c.cdb[1] & 0x0F;  // cdb[1] = media type: 0 DVD, 1 BD
  const uint8_t layer = c.cdb[6];
  const uint8_t format = c.cdb[7];
  const uint16_t allocation = Be16(c.cdb + 8);  // cdb[8..9]
  const bool dvdDrive = DriveReads(d, DiscFamily::kDvd), bdDrive = DriveReads(d, DiscFamily::kBd);
  if (!dvdDrive && !bdDrive) return InvalidOpcode();
  if (mediaType > 1 || (mediaType == 1 && !bdDrive)) return InvalidField();
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  const Profile& p = d.DiscProfile();
  if (mediaType == 1) {
    if (L.family != DiscFamily::kBd) return IncompatibleFormat();
    if (format == 0x00) return Answer(c, BdDiscInfo(d, L), allocation);
    if (format == 0x0A && L.profile != 0x0040) return Answer(c, BdSpareAreas(d), allocation);
    return InvalidField();
  }
  if (L.family != DiscFamily::kDvd) return IncompatibleFormat();
  switch (format) {
    case 0x00:
      if (layer >= p.GetInt("layers", 1)) return InvalidField();
      if (p.GetInt("physical_format", 1) == 0) return IncompatibleFormat();
      return Answer(c, DvdPhysical(d, L), allocation);
    case 0x01: {  // copyright: protection system, region management
      std::vector<uint8_t> reply(8, 0);
      Put16(&reply[0], 6);
      reply[4] = static_cast<uint8_t>(p.GetInt("copy_protection", 0));
      reply[5] = static_cast<uint8_t>(p.GetInt("region", 0));
      return Answer(c, reply, allocation);
    }
    case 0x0E:
      if (L.profile < 0x0011 || L.profile > 0x0016 || !p.Has("media_id")) return InvalidField();
      return Answer(c, DvdPrerecorded(d), allocation);
    default:
      return InvalidField();
  }
}

// ---- READ TOC/PMA/ATIP (43h) -------------------------------------------------------------

// The first block of a session's first track; the session's own start where the layout
// has no such track (a disc profile made in code, which no profile check has seen).
uint32_t StartOf(const DiscLayout& L, const SimSession& session) {
  const SimTrack* t = L.Track(session.firstTrack);
  return t ? t->start : session.start;
}

// The closed sessions, which the TOC lists.
std::vector<const SimSession*> ClosedSessions(const DiscLayout& L) {
  std::vector<const SimSession*> out;
  for (const SimSession& s : L.sessions)
    if (s.state == 3) out.push_back(&s);
  return out;
}

void PutAddress(uint8_t* p, int64_t lba, bool msf) {
  if (msf) {
    p[0] = 0;
    LbaMsf(lba, p + 1);
  } else {
    Put32(p, static_cast<uint32_t>(lba));
  }
}

Reply TocFormatted(const DiscLayout& L, const CommandContext& c, bool msf, uint8_t from, uint16_t allocation) {
  std::vector<const SimTrack*> tracks;
  for (const SimTrack& t : L.tracks)
    if (!t.blank) tracks.push_back(&t);
  if (tracks.empty()) return InvalidField();
  const int first = tracks.front()->number, last = tracks.back()->number;
  if (from != 0xAA && from > last) return InvalidField();
  std::vector<uint8_t> reply(4, 0);
  reply[2] = static_cast<uint8_t>(first);
  reply[3] = static_cast<uint8_t>(last);
  auto add = [&](int number, int64_t lba) {
    uint8_t e[8] = {0, 0x14, static_cast<uint8_t>(number), 0};  // ADR 1, data track
    PutAddress(e + 4, lba, msf);
    reply.insert(reply.end(), e, e + 8);
  };
  if (from != 0xAA)
    for (const SimTrack* t : tracks)
      if (t->number >= from) add(t->number, t->start);
  add(0xAA, tracks.back()->start + tracks.back()->size);  // lead-out
  Put16(&reply[0], static_cast<uint32_t>(reply.size() - 2));
  return Answer(c, reply, allocation);
}

// Format 1: the first track of the last closed session.
Reply TocSessionInfo(const DiscLayout& L, const CommandContext& c, bool msf, uint16_t allocation) {
  const auto closed = ClosedSessions(L);
  if (closed.empty()) return InvalidField();
  std::vector<uint8_t> reply(12, 0);
  Put16(&reply[0], 10);
  reply[2] = static_cast<uint8_t>(closed.front()->number);
  reply[3] = static_cast<uint8_t>(closed.back()->number);
  reply[5] = 0x14;
  reply[6] = static_cast<uint8_t>(closed.back()->firstTrack);
  PutAddress(&reply[8], closed.back()->start, msf);
  return Answer(c, reply, allocation);
}

// Format 2: the full TOC, 11-byte descriptors, addresses always MSF. Each closed session
// has A0h, A1h, A2h and its tracks; B0h where another session follows or may follow;
// C0h in the first session of a recordable disc.
Reply TocFull(const SimDrive& d, const DiscLayout& L, const CommandContext& c, uint8_t fromSession, uint16_t allocation) {
  const auto closed = ClosedSessions(L);
  if (closed.empty()) return InvalidField();
  const Profile& p = d.DiscProfile();
  int leadOut[3] = {0, 0, 0}, leadIn[3] = {0, 0, 0};
  const bool atip = ParseMsf(p.Get("atip_leadout"), leadOut) && ParseMsf(p.Get("atip_leadin"), leadIn);
  std::vector<uint8_t> reply(4, 0);
  reply[2] = static_cast<uint8_t>(closed.front()->number);
  reply[3] = static_cast<uint8_t>(closed.back()->number);
  auto add = [&](int session, uint8_t point, const uint8_t msf[3], const uint8_t pmsf[3]) {
    uint8_t e[11] = {static_cast<uint8_t>(session), 0x14, 0, point, msf[0], msf[1], msf[2], 0,
                     pmsf[0], pmsf[1], pmsf[2]};
    reply.insert(reply.end(), e, e + 11);
  };
  const uint8_t zero[3] = {0, 0, 0};
  for (size_t i = 0; i < closed.size(); ++i) {
    const SimSession& s = *closed[i];
    if (s.number < fromSession) continue;
    uint8_t a0[3] = {static_cast<uint8_t>(s.firstTrack), 0x00, 0};  // disc type CD-ROM
    uint8_t a1[3] = {static_cast<uint8_t>(s.lastTrack), 0, 0};
    uint8_t a2[3];
    LbaMsf(s.end, a2);
    add(s.number, 0xA0, zero, a0);
    add(s.number, 0xA1, zero, a1);
    add(s.number, 0xA2, zero, a2);
    for (int n = s.firstTrack; n <= s.lastTrack; ++n) {
      const SimTrack* t = L.Track(n);
      if (!t) continue;
      uint8_t start[3];
      LbaMsf(t->start, start);
      add(s.number, static_cast<uint8_t>(n), zero, start);
    }
    // The next session's program area: where it begins, or would begin on an open disc.
    const bool last = i + 1 == closed.size();
    if (!last || L.discStatus == 1) {
      uint32_t next;
      if (!last) {
        next = StartOf(L, *closed[i + 1]) - 150;
      } else {
        next = s.end + (s.number == 1 ? 6750 : 2250) + 4500;
      }
      uint8_t b0[3], maxLeadOut[3] = {static_cast<uint8_t>(leadOut[0]), static_cast<uint8_t>(leadOut[1]),
                                      static_cast<uint8_t>(leadOut[2])};
      LbaMsf(next, b0);
      add(s.number, 0xB0, b0, maxLeadOut);
    }
    if (s.number == 1 && atip) {
      const uint8_t c0[3] = {0xA0, 0x00, 0x00};  // recording power, application code
      const uint8_t first[3] = {static_cast<uint8_t>(leadIn[0]), static_cast<uint8_t>(leadIn[1]),
                                static_cast<uint8_t>(leadIn[2])};
      add(s.number, 0xC0, c0, first);
    }
  }
  Put16(&reply[0], static_cast<uint32_t>(reply.size() - 2));
  return Answer(c, reply, allocation);
}

// Format 4: ATIP. A pressed disc has none: the header alone.
Reply TocAtip(const SimDrive& d, const CommandContext& c, uint16_t allocation) {
  const Profile& p = d.DiscProfile();
  int leadIn[3], leadOut[3];
  if (!ParseMsf(p.Get("atip_leadin"), leadIn) || !ParseMsf(p.Get("atip_leadout"), leadOut)) {
    std::vector<uint8_t> header = {0x00, 0x02, 0x00, 0x00};
    return Answer(c, header, allocation);
  }
  std::vector<uint8_t> reply(4 + 28, 0);
  Put16(&reply[0], static_cast<uint32_t>(reply.size() - 2));
  // Bit 7 of bytes 4 and 6 is 1 and of byte 5 is 0, as MMC fixes them. Byte 4: the
  // indicative target writing power and the reference speed.
  reply[4] = static_cast<uint8_t>(0x80 | (p.GetInt("atip_power", 0x5) & 0x07) << 4 | 0x02);
  reply[5] = 0x40;  // URU: unrestricted use
  reply[6] = static_cast<uint8_t>(0x80 | (p.GetInt("atip_rw", 0) ? 0x40 : 0) |
                                  (p.GetInt("atip_subtype", 0) & 0x07) << 3 | 0x04);  // A1 valid
  reply[8] = static_cast<uint8_t>(leadIn[0]);
  reply[9] = static_cast<uint8_t>(leadIn[1]);
  reply[10] = static_cast<uint8_t>(leadIn[2]);
  reply[12] = static_cast<uint8_t>(leadOut[0]);
  reply[13] = static_cast<uint8_t>(leadOut[1]);
  reply[14] = static_cast<uint8_t>(leadOut[2]);
  return Answer(c, reply, allocation);
}

Reply ReadToc(SimDrive& d, const CommandContext& c) {
  const bool msf = c.cdb[1] & 0x02;  // cdb[1] bit 1 = MSF
  uint8_t format = c.cdb[2] & 0x0F;  // cdb[2] bits 3-0 = format
  // A drive with toc_format=ignored reads the format only from its older place, as some
  // ATAPI drives (and emulations of them) do: formats asked in cdb[2] get the TOC.
  if (d.DriveProfile().Get("toc_format") == "ignored") format = 0;
  if (format == 0) format = c.cdb[9] >> 6;  // the older place of the format (ATAPI)
  const uint8_t number = c.cdb[6];
  const uint16_t allocation = Be16(c.cdb + 7);
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  if (L.family == DiscFamily::kLabel) return IncompatibleFormat();
  switch (format) {
    case 0: return TocFormatted(L, c, msf, number, allocation);
    case 1: return TocSessionInfo(L, c, msf, allocation);
    case 2: return L.family == DiscFamily::kCd ? TocFull(d, L, c, number, allocation) : InvalidField();
    case 4: return L.family == DiscFamily::kCd ? TocAtip(d, c, allocation) : InvalidField();
    default: return InvalidField();
  }
}

// ---- READ DISC INFORMATION (51h), READ TRACK INFORMATION (52h) ------------------------------

Reply ReadDiscInformation(SimDrive& d, const CommandContext& c) {
  const uint16_t allocation = Be16(c.cdb + 7);
  if (c.cdb[1] & 0x07) return InvalidField();  // only the standard disc information
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  if (L.family == DiscFamily::kLabel) return IncompatibleFormat();
  const Profile& p = d.DiscProfile();
  const SimSession& last = L.LastSession();
  std::vector<uint8_t> reply(34, 0);
  Put16(&reply[0], 32);
  reply[2] = static_cast<uint8_t>((L.erasable ? 0x10 : 0) | last.state << 2 | L.discStatus);
  reply[3] = 1;                                             // first track on the disc
  const auto sessions = static_cast<uint32_t>(L.sessions.size());
  reply[4] = static_cast<uint8_t>(sessions), reply[9] = static_cast<uint8_t>(sessions >> 8);
  reply[5] = static_cast<uint8_t>(last.firstTrack), reply[10] = static_cast<uint8_t>(last.firstTrack >> 8);
  reply[6] = static_cast<uint8_t>(last.lastTrack), reply[11] = static_cast<uint8_t>(last.lastTrack >> 8);
  // URU; bits 1-0 the background format status: a DVD+RW's, or an MRW disc's (3: MRW
  // formatting complete, unless the profile gives another)
  const int64_t bgFormat = p.GetInt("bg_format", p.GetInt("mrw", 0) != 0 ? 3 : 0);
  reply[7] = static_cast<uint8_t>(0x20 | (bgFormat & 0x03));
  reply[8] = 0x00;                                          // CD-DA or CD-ROM
  // The last session's lead-in start and the last possible lead-out start: MSF on a CD,
  // FFh where there is no such place (a complete or pressed disc).
  int leadIn[3], leadOut[3];
  const bool cd = L.family == DiscFamily::kCd;
  const bool atip = ParseMsf(p.Get("atip_leadin"), leadIn) && ParseMsf(p.Get("atip_leadout"), leadOut);
  if (L.discStatus == 2 || (cd && !atip)) {
    std::fill(&reply[16], &reply[24], 0xFF);
  } else if (cd) {
    if (L.discStatus == 0) {
      reply[17] = static_cast<uint8_t>(leadIn[0]), reply[18] = static_cast<uint8_t>(leadIn[1]),
      reply[19] = static_cast<uint8_t>(leadIn[2]);
    } else {
      LbaMsf(static_cast<int64_t>(StartOf(L, last)) - 150 - 4500, &reply[17]);
    }
    reply[21] = static_cast<uint8_t>(leadOut[0]), reply[22] = static_cast<uint8_t>(leadOut[1]),
    reply[23] = static_cast<uint8_t>(leadOut[2]);
  } else {
    Put32(&reply[16], StartOf(L, last));
    Put32(&reply[20], L.capacity);
  }
  return Answer(c, reply, allocation);
}

Reply ReadTrackInformation(SimDrive& d, const CommandContext& c) {
  const uint8_t type = c.cdb[1] & 0x03;  // cdb[1] bits 1-0 = address/number type
  const uint32_t address = Be32(c.cdb + 2);
  const uint16_t allocation = Be16(c.cdb + 7);
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  if (L.family == DiscFamily::kLabel) return IncompatibleFormat();
  const SimTrack* t = nullptr;
  if (type == 0) {  // the track holding an LBA
    for (const SimTrack& each : L.tracks)
      if (address >= each.start && address < each.start + std::max<uint32_t>(each.size, 1)) t = &each;
  } else if (type == 1) {  // by number; FFh is the invisible track
    if (address == 0xFF && !L.tracks.empty() && L.tracks.back().blank) t = &L.tracks.back();
    else t = L.Track(static_cast<int>(address));
  } else if (type == 2) {  // the first track of a session
    for (const SimSession& s : L.sessions)
      if (s.number == static_cast<int>(address)) t = L.Track(s.firstTrack);
  }
  if (t == nullptr) return InvalidField();
  std::vector<uint8_t> reply(48, 0);
  Put16(&reply[0], 46);
  reply[2] = static_cast<uint8_t>(t->number), reply[32] = static_cast<uint8_t>(t->number >> 8);
  reply[3] = static_cast<uint8_t>(t->session), reply[33] = static_cast<uint8_t>(t->session >> 8);
  reply[5] = t->blank ? 0x07 : 0x04;  // track mode: data, uninterrupted
  reply[6] = static_cast<uint8_t>((t->blank ? 0x40 : 0) | (t->fixedPacket ? 0x30 : 0) |
                                  (t->blank ? 0x0F : 0x01));  // blank, packet/FP, data mode
  reply[7] = static_cast<uint8_t>(t->writable ? 0x01 : 0x00) | (!t->blank && L.family != DiscFamily::kCd ? 0x02 : 0);
  Put32(&reply[8], t->start);
  Put32(&reply[12], t->writable ? t->nextWritable : 0);
  Put32(&reply[16], t->freeBlocks);
  Put32(&reply[20], t->fixedPacket ? t->packetSize : (L.family == DiscFamily::kCd ? 0 : 16));
  Put32(&reply[24], t->size);
  if (!t->blank) Put32(&reply[28], t->start + t->size - 1);  // last recorded address
  return Answer(c, reply, allocation);
}

// ---- READ FORMAT CAPACITIES (23h), READ CAPACITY (25h) -------------------------------------

Reply ReadFormatCapacities(SimDrive& d, const CommandContext& c) {
  const uint16_t allocation = Be16(c.cdb + 7);
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  const Profile& p = d.DiscProfile();
  std::vector<uint8_t> reply(4, 0);
  auto add = [&reply](uint32_t blocks, uint8_t typeByte, uint32_t parameter) {
    uint8_t e[8];
    Put32(e, blocks);
    e[4] = typeByte;
    Put24(e + 5, parameter);
    reply.insert(reply.end(), e, e + 8);
  };
  // Current/maximum capacity: 1 unformatted, 2 formatted, 3 no medium or unknown capacity.
  const std::string status = p.Get("format_status", "formatted");
  const uint8_t descriptorType = status == "unformatted" ? 1 : status == "unknown" ? 3 : 2;
  const uint32_t currentBlocks = static_cast<uint32_t>(p.GetInt("format_blocks", L.capacity));
  add(currentBlocks, descriptorType, 2048);  // bits 7-2 reserved
  // Formattable descriptors: "type:blocks[:parameter], ...".
  const std::string formats = p.Get("formats");
  for (size_t at = 0; at < formats.size();) {
    size_t comma = formats.find(',', at);
    if (comma == std::string::npos) comma = formats.size();
    std::string item = formats.substr(at, comma - at);
    std::replace(item.begin(), item.end(), ':', ' ');
    const auto v = NumberList(item);
    if (v.size() >= 2) add(v[1], static_cast<uint8_t>((v[0] & 0x3F) << 2), v.size() >= 3 ? v[2] : 0);
    at = comma + 1;
  }
  reply[3] = static_cast<uint8_t>(reply.size() - 4);  // capacity list length
  return Answer(c, reply, allocation);
}

Reply ReadCapacity(SimDrive& d, const CommandContext& c) {
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  if (L.family == DiscFamily::kLabel) return IncompatibleFormat();
  std::vector<uint8_t> reply(8, 0);
  Put32(&reply[0], L.readableEnd > 0 ? L.readableEnd - 1 : 0);  // last logical block address
  Put32(&reply[4], 2048);                                       // block length
  return Answer(c, reply, 8);
}

// ---- GET PERFORMANCE (ACh) ----------------------------------------------------------------

// Type 00h: the nominal performance of the loaded disc. cdb[1] bit 2 asks for writing
// instead of reading and bits 1-0 (Except) for exception descriptors, of which this drive
// has none; the tolerance in bits 4-3 is taken as the 10% that MMC defines. One
// descriptor per layer, from its first block (or the starting LBA) to its last, with the
// speed in kB/s at either end: reading covers the recorded blocks, writing the blocks the
// disc still takes.
Reply PerformanceData(SimDrive& d, const CommandContext& c) {
  const bool write = c.cdb[1] & 0x04;
  const uint8_t except = c.cdb[1] & 0x03;
  const uint32_t startLba = Be32(c.cdb + 2);        // cdb[2..5]
  const uint16_t maxDescriptors = Be16(c.cdb + 8);  // cdb[8..9]
  if (except == 3 || (write && !ProfilesWrite(d))) return InvalidField();
  Reply r;
  if (NotReady(d, &r)) return r;
  const DataState& s = d.data;
  std::vector<uint8_t> reply(8, 0);
  reply[4] = static_cast<uint8_t>((write ? 0x02 : 0) | (except ? 0x01 : 0));
  uint32_t first = 0, end = s.ReadableBlocks();
  if (write) {
    const int64_t nwa = s.NextWritableAddress();
    first = nwa < 0 || s.RandomWritable() ? 0 : static_cast<uint32_t>(nwa);
    end = nwa < 0 ? 0 : s.CapacityBlocks();
  }
  first = std::max(first, startLba);
  // The layers' block ranges: layer 0 ends at LayerZeroBlocks().
  const uint32_t layerEnd[2] = {s.LayerCount() > 1 ? s.LayerZeroBlocks() : end, end};
  uint32_t from = first;
  for (int layer = 0; layer < s.LayerCount() && except == 0; ++layer) {
    const uint32_t to = std::min(end, layerEnd[layer]);
    if (from >= to) continue;
    if ((reply.size() - 8) / 16 >= maxDescriptors) break;
    uint8_t e[16];
    Put32(e, from);
    Put32(e + 4, write ? s.WriteKBsAt(from) : s.ReadKBsAt(from));
    Put32(e + 8, to - 1);
    Put32(e + 12, write ? s.WriteKBsAt(to - 1) : s.ReadKBsAt(to - 1));
    reply.insert(reply.end(), e, e + 16);
    from = to;
  }
  Put32(&reply[0], static_cast<uint32_t>(reply.size() - 4));  // performance data length
  return Answer(c, reply, c.length);
}

// Type 03h: the write speeds the drive offers for the loaded disc, fastest first.
Reply WriteSpeeds(SimDrive& d, const CommandContext& c) {
  const Profile& p = d.DriveProfile();
  const uint16_t maxDescriptors = Be16(c.cdb + 8);  // cdb[8..9]
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  const char* family = FamilyKey(L.family);
  const uint32_t read = static_cast<uint32_t>(p.GetInt(std::string("read_speed_") + family, 0));
  std::vector<uint32_t> writes = NumberList(p.Get(std::string("write_speeds_") + family));
  // A disc that takes no more data gets one descriptor with its read speed alone.
  if (writes.empty() || L.discStatus == 2 || (L.discStatus == 3 && !L.erasable)) writes = {0};
  std::sort(writes.rbegin(), writes.rend());
  std::vector<uint8_t> reply(8, 0);
  for (size_t i = 0; i < writes.size() && i < maxDescriptors; ++i) {
    uint8_t e[16] = {};
    Put32(e + 4, L.capacity > 0 ? L.capacity - 1 : 0);  // end LBA
    Put32(e + 8, read);
    Put32(e + 12, writes[i]);
    reply.insert(reply.end(), e, e + 16);
  }
  Put32(&reply[0], static_cast<uint32_t>(reply.size() - 4));  // performance data length
  return Answer(c, reply, c.length);
}

Reply GetPerformance(SimDrive& d, const CommandContext& c) {
  if (d.DriveProfile().GetInt("get_performance", 1) == 0) return InvalidOpcode();
  switch (c.cdb[10]) {  // type
    case 0x00: return PerformanceData(d, c);
    case 0x03: return ProfilesWrite(d) ? WriteSpeeds(d, c) : InvalidField();  // writers only
    default: return InvalidField();
  }
}

// ---- GET EVENT STATUS NOTIFICATION (4Ah) ------------------------------------------------

Reply GetEventStatus(SimDrive& d, const CommandContext& c) {
  const uint16_t allocation = Be16(c.cdb + 7);
  if (!(c.cdb[1] & 0x01)) return InvalidField();  // only polled operation
  const uint8_t classes = c.cdb[4];
  constexpr uint8_t kSupported = 0x10;  // media
  std::vector<uint8_t> reply(4, 0);
  reply[3] = kSupported;
  if (!(classes & kSupported)) {
    reply[2] = 0x80;  // NEA: no event available of the asked classes
    Put16(&reply[0], 2);
    return Answer(c, reply, allocation);
  }
  reply[2] = 0x04;  // media class
  const uint8_t event = d.mmc.mediaEvent;
  d.mmc.mediaEvent = 0;
  const bool present = d.DiscPresent();
  const uint8_t media[4] = {event, static_cast<uint8_t>((present ? 0x02 : 0) | (d.mmc.trayOpen ? 0x01 : 0)), 0, 0};
  reply.insert(reply.end(), media, media + 4);
  Put16(&reply[0], 6);
  return Answer(c, reply, allocation);
}

// ---- START STOP UNIT (1Bh) ---------------------------------------------------------------

Reply StartStopUnit(SimDrive& d, const CommandContext& c) {
  const uint8_t power = c.cdb[4] >> 4;  // cdb[4] bits 7-4 = power condition
  const bool loadEject = c.cdb[4] & 0x02, start = c.cdb[4] & 0x01;
  if (power != 0) return Reply::Good();  // power conditions are not modelled
  const Profile& p = d.DriveProfile();
  const int64_t trayNs = p.GetInt("tray_ms", 1000) * 1'000'000;
  const int64_t spinNs = p.GetInt("spin_up_ms", 800) * 1'000'000;
  Reply r;
  // A format, close or flush running in the background keeps the disc where it is.
  if (uint8_t ascq = 0; d.data.OperationInProgress(ModelNowNs(), &ascq))
    return Reply::Check(0x02, 0x04, ascq);
  if (loadEject && !start && d.mmc.Locked())
    return Reply::Check(0x05, 0x53, 0x02);  // medium removal prevented
  if (loadEject) {  // open the tray, or close it and spin the disc up
    if (start ? d.MoveTrayIn() : d.MoveTrayOut()) r.extraNs = trayNs;
    return r;
  }
  if (!start) {  // stop the spindle
    d.mmc.stopped = true;
    return Reply::Good();
  }
  if (NotReady(d, &r)) return r;  // spin up
  if (d.mmc.stopped) r.extraNs = spinNs;
  d.mmc.stopped = false;
  return r;
}

// ---- PREVENT ALLOW MEDIUM REMOVAL (1Eh) ---------------------------------------------------

// cdb[4] bit 0 Prevent, bit 1 Persistent (MMC): with Persistent clear the Prevent bit sets
// or clears the prevent state, with Persistent set the persistent prevent state. Either
// state locks the tray; the lock needs no disc.
Reply PreventAllowMediumRemoval(SimDrive& d, const CommandContext& c) {
  const bool prevent = c.cdb[4] & 0x01, persistent = c.cdb[4] & 0x02;
  (persistent ? d.mmc.persistentPrevent : d.mmc.prevent) = prevent;
  return Reply::Good();
}

// ---- READ CD (BEh) -----------------------------------------------------------------------

// The 2048 user bytes of a block, as READ(10) returns them: what was written there; else,
// on a block the disc came recorded with, the LBA big-endian in the first four bytes and
// a counting pattern behind; else zero.
void UserData(const DataState& s, uint32_t lba, uint8_t* out) {
  if (s.sectors.Get(lba, out)) return;
  for (uint32_t at = 0; at < 2048; ++at)
    out[at] = lba >= s.profileBlocks ? 0
              : at < 4             ? static_cast<uint8_t>(lba >> (8 * (3 - at)))
                                   : static_cast<uint8_t>(lba + at);
}

Reply ReadCd(SimDrive& d, const CommandContext& c) {
  const uint8_t sectorType = (c.cdb[1] >> 2) & 0x07;  // cdb[1] bits 4-2
  const uint32_t lba = Be32(c.cdb + 2);
  const uint32_t count = Be24(c.cdb + 6);
  const uint8_t fields = c.cdb[9] & 0xF8;      // sync, header codes, user data, EDC/ECC
  const uint8_t c2 = (c.cdb[9] >> 1) & 0x03;   // C2 error information
  const uint8_t subChannel = c.cdb[10] & 0x07;
  Reply r;
  if (NotReady(d, &r)) return r;
  const DiscLayout& L = d.data.Layout();  // as writing has left it
  if (L.family != DiscFamily::kCd) return Reply::Check(0x05, 0x64, 0x00);  // illegal mode for this track
  if (sectorType != 0 && sectorType != 2) return Reply::Check(0x05, 0x64, 0x00);  // the tracks are Mode 1
  static constexpr uint8_t kValid[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x30, 0x38, 0x40, 0x50, 0x58,
                                       0x60, 0x70, 0x78, 0xA0, 0xB0, 0xB8, 0xE0, 0xF0, 0xF8};
  if (std::find(std::begin(kValid), std::end(kValid), fields) == std::end(kValid) || c2 == 3 ||
      (subChannel != 0 && subChannel != 1 && subChannel != 2 && subChannel != 4))
    return InvalidField();
  if (static_cast<uint64_t>(lba) + count > L.readableEnd) return PastRecordedData(d);

  const bool sync = fields & 0x80, header = fields & 0x20, user = fields & 0x10, edc = fields & 0x08;
  // Mode 1 has no sub-header: header code 10b adds nothing.
  const uint32_t size = (sync ? 12 : 0) + (header ? 4 : 0) + (user ? 2048 : 0) + (edc ? 288 : 0) +
                        (c2 == 1 ? 294 : c2 == 2 ? 296 : 0) + (subChannel == 2 ? 16 : subChannel ? 96 : 0);
  const uint32_t room = c.data ? c.length : 0;
  uint32_t moved = 0;
  std::vector<uint8_t> sector(size);
  for (uint32_t i = 0; i < count && size > 0 && moved + size <= room; ++i) {
    const uint32_t block = lba + i;
    uint8_t* p = sector.data();
    std::fill(sector.begin(), sector.end(), 0);
    if (sync) {
      std::fill(p + 1, p + 11, 0xFF);
      p += 12;
    }
    if (header) {
      uint8_t msf[3];
      LbaMsf(block, msf);
      p[0] = Bcd(msf[0]), p[1] = Bcd(msf[1]), p[2] = Bcd(msf[2]), p[3] = 0x01;  // Mode 1
      p += 4;
    }
    if (user) {
      UserData(d.data, block, p);
      p += 2048;
    }
    if (edc) p += 288;  // EDC, zero bytes and ECC: left zero
    if (c2) p += c2 == 1 ? 294 : 296;  // no C2 errors
    if (subChannel == 2) {  // formatted Q: ADR 1, data, track, index, relative and absolute time
      const SimTrack* t = nullptr;
      for (const SimTrack& each : L.tracks)
        if (block >= each.start) t = &each;
      const int64_t relative = t ? static_cast<int64_t>(block) - t->start : block;
      uint8_t rel[3], abs[3];
      LbaMsf(relative - 150, rel);
      LbaMsf(block, abs);
      p[0] = 0x41, p[1] = Bcd(t ? t->number : 1), p[2] = 0x01;
      p[3] = Bcd(rel[0]), p[4] = Bcd(rel[1]), p[5] = Bcd(rel[2]);
      p[7] = Bcd(abs[0]), p[8] = Bcd(abs[1]), p[9] = Bcd(abs[2]);
    }
    std::memcpy(c.data + moved, sector.data(), size);
    moved += size;
  }
  return Reply::Good(moved);
}

constexpr HandlerRow kMmc[] = {
    {0x1B, StartStopUnit, true},         // START STOP UNIT
    {0x1E, PreventAllowMediumRemoval, true},  // PREVENT ALLOW MEDIUM REMOVAL
    {0x23, ReadFormatCapacities, true},  // READ FORMAT CAPACITIES
    {0x25, ReadCapacity, true},          // READ CAPACITY
    {0x43, ReadToc, true},               // READ TOC/PMA/ATIP
    {0x46, GetConfiguration, false},     // GET CONFIGURATION (no unit attention, as MMC has it)
    {0x4A, GetEventStatus, false},       // GET EVENT STATUS NOTIFICATION (reports, never raises, events)
    {0x51, ReadDiscInformation, true},   // READ DISC INFORMATION
    {0x52, ReadTrackInformation, true},  // READ TRACK INFORMATION
    {0x55, ModeSelect10, true},          // MODE SELECT(10)
    {0x5A, ModeSense10, true},           // MODE SENSE(10)
    {0xAC, GetPerformance, true},        // GET PERFORMANCE
    {0xAD, ReadDiscStructure, true},     // READ DISC STRUCTURE
    {0xBE, ReadCd, true},                // READ CD
};

}  // namespace

std::span<const HandlerRow> MmcHandlers() { return kMmc; }

}  // namespace simdrive
