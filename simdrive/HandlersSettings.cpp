// The drive's own settings and tables, reached through vendor commands and a vendor
// mode page (state in simdrive/StateSettings.h):
//
//  - DF 00 03 00: the list of media the firmware knows, 16-byte records;
//  - DF 00 0F: the book type the drive records on DVD+R, DVD+RW and DVD+R DL discs. Three
//    query generations answer with 12, 4 or 128 bytes; a drive answers those listed in
//    its profile and takes the setting commands of each of them. Operation code 02h
//    writes a book type onto the loaded DVD+RW at once;
//  - F3 0E 02: the firmware tag;
//  - mode page 30h: the write features Pelmora, Dravento and Sulvane, what the drive
//    supports (page byte 2) and what is in force (page byte 3). MODE SELECT may change
//    byte 3 within the supported bits; nothing else of the page can change.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "simdrive/Fields.h"
#include "simdrive/Handlers.h"

namespace simdrive {
namespace {

Reply IncompatibleMedium() { return Reply::Check(0x05, 0x30, 0x00); }    // incompatible medium installed
Reply UnformattedMedium() { return Reply::Check(0x05, 0x30, 0x05); }     // cannot write medium, incompatible format

// ---- The media list

constexpr size_t kRecordSize = 16;
using MediaRecord = std::array<uint8_t, kRecordSize>;

// "mm:ss:ff" into three BCD bytes; false when it is not three numbers of 0 to 99.
bool PutBcdTime(const std::string& text, uint8_t* out) {
  int t[3];
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d%c", &t[0], &t[1], &t[2], &tail) != 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (t[i] < 0 || t[i] > 99) return false;
    out[i] = Bcd(t[i]);
  }
  return true;
}

// One item of "media_list": "<kind> <speed> <text>", or "hex" and the record's 16 bytes in
// hexadecimal. For the CD kinds 1 to 5 the text is the lead-in start "mm:ss:ff" (bytes
// 2-4), optionally followed by "/" and a second time (bytes 5-7); for the other kinds it
// is the media ID, up to 11 characters from byte 2. False for an item that is neither.
bool ParseRecord(const std::string& item, MediaRecord* record) {
  record->fill(0);
  std::istringstream in(item);
  std::string first;
  in >> first;
  if (first == "hex") {
    std::string digits;
    for (char ch : item.substr(item.find("hex") + 3))
      if (std::isxdigit(static_cast<unsigned char>(ch))) digits += ch;
    if (digits.size() != 2 * kRecordSize) return false;
    for (size_t i = 0; i < kRecordSize; ++i)
      (*record)[i] = static_cast<uint8_t>(std::strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
  }
  int kind = -1, speed = -1;
  if (std::sscanf(first.c_str(), "%d", &kind) != 1 || !(in >> speed)) return false;
  if (kind < 0 || kind > 255 || speed < 0 || speed > 255) return false;
  std::string text;
  std::getline(in, text);
  text = Trim(text);
  (*record)[0] = static_cast<uint8_t>(kind);
  (*record)[1] = static_cast<uint8_t>(speed);
  if (kind >= 1 && kind <= 5) {
    const size_t slash = text.find('/');
    if (!PutBcdTime(text.substr(0, slash), &(*record)[2])) return false;
    return slash == std::string::npos || PutBcdTime(text.substr(slash + 1), &(*record)[5]);
  }
  if (text.size() > 11) return false;
  std::copy(text.begin(), text.end(), record->begin() + 2);
  return true;
}

// The records of the profile's "media_list" (items separated by ";"); items that do not
// parse are left out.
std::vector<uint8_t> MediaListBytes(const Profile& drive) {
  std::vector<uint8_t> bytes;
  std::istringstream list(drive.Get("media_list"));
  std::string item;
  while (std::getline(list, item, ';')) {
    MediaRecord record;
    if (Trim(item).empty() || !ParseRecord(Trim(item), &record)) continue;
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// DF 00 03 00: the media list from byte 0, zeros behind it up to the allocation length
// (bytes 7-8). Selector (byte 6) 0 is the only list.
Reply MediaList(SimDrive& d, const CommandContext& c) {
  if (!d.DriveProfile().Has("media_list") || c.cdb[6] != 0) return InvalidField();
  const uint16_t allocation = Be16(c.cdb + 7);
  std::vector<uint8_t> reply = MediaListBytes(d.DriveProfile());
  if (reply.size() < allocation) reply.resize(allocation, 0);
  return Answer(c, reply, allocation);
}

// ---- Book type

// The query generations the drive answers. It takes the setting commands of each: 01h of
// the 128-byte one; 11h and 12h of the 4-byte and 12-byte ones; 14h of the 12-byte one,
// without which 11h sets DVD+R and DVD+R DL alike.
struct Queries {
  bool q12 = false, q4 = false, q128 = false;
  bool Any() const { return q12 || q4 || q128; }
};

Queries QueriesOf(const SimDrive& d) {
  Queries q;
  std::istringstream list(d.DriveProfile().Get("book_type_queries"));
  std::string item;
  while (std::getline(list, item, ',')) {
    const std::string t = Trim(item);
    q.q12 = q.q12 || t == "12";
    q.q4 = q.q4 || t == "4";
    q.q128 = q.q128 || t == "128";
  }
  return q;
}

uint8_t Setting(const SimDrive& d, BookTypeSlot slot) {
  static const char* const kKeys[] = {"book_type_dvdplusr", "book_type_dvdplusrw",
                                      "book_type_dvdplusr_dl"};
  const auto& stored = d.settings.bookType[slot];
  if (stored) return *stored;
  return static_cast<uint8_t>(d.DriveProfile().GetInt(kKeys[slot], 0) & 0x0F);
}

// DF 00 0F 20 (12 bytes: DVD+R, DVD+RW, DVD+R DL in bytes 2-4), DF 00 0F 10 (4 bytes:
// DVD+R and DVD+R DL in byte 2, DVD+RW in byte 3), DF 00 0F 00 (128 bytes: the setting in
// byte 0 bits 3-0).
Reply QueryBookType(SimDrive& d, const CommandContext& c, uint32_t length) {
  std::vector<uint8_t> reply(length, 0);
  if (length == 128) {
    reply[0] = Setting(d, kSlotDvdPlusR);
  } else {
    Put16(&reply[0], length - 2);
    reply[2] = Setting(d, kSlotDvdPlusR);
    reply[3] = Setting(d, kSlotDvdPlusRw);
    if (length == 12) reply[4] = Setting(d, kSlotDvdPlusRDl);
  }
  return Answer(c, reply, length);
}

// DF 00 0F 02 vv: writes book type vv (0 normal, 1 DVD-ROM, 2 DVD+RW) onto the loaded
// DVD+RW, which must be formatted.
Reply WriteBookTypeNow(SimDrive& d, uint8_t value) {
  if (Reply r; NotReady(d, &r)) return r;
  if (d.data.Family() != DiscFamily::kDvd || d.data.Layout().profile != 0x001A)
    return IncompatibleMedium();
  if (!d.data.RandomWritable()) return UnformattedMedium();
  d.settings.discBookType = value == 1 ? 0x0 : 0x9;  // DVD-ROM, else DVD+RW
  return Reply::Good();
}

Reply BookTypeCommand(SimDrive& d, const CommandContext& c) {
  const Queries queries = QueriesOf(d);
  const uint8_t operation = c.cdb[3];
  switch (operation) {
    case 0x20: return queries.q12 ? QueryBookType(d, c, 12) : InvalidField();
    case 0x10: return queries.q4 ? QueryBookType(d, c, 4) : InvalidField();
    case 0x00: return queries.q128 ? QueryBookType(d, c, 128) : InvalidField();
    default: break;
  }
  const uint8_t value = c.cdb[4];
  if (!queries.Any() || value > 2) return InvalidField();
  if (operation == 0x02) return WriteBookTypeNow(d, value);
  auto& set = d.settings.bookType;
  const bool plusQueries = queries.q12 || queries.q4;
  if (queries.q128 && operation == 0x01) {
    set[kSlotDvdPlusR] = set[kSlotDvdPlusRw] = set[kSlotDvdPlusRDl] = value;
  } else if (plusQueries && operation == 0x11) {
    set[kSlotDvdPlusR] = value;
    if (!queries.q12) set[kSlotDvdPlusRDl] = value;  // one setting for both
  } else if (plusQueries && operation == 0x12) {
    set[kSlotDvdPlusRw] = value;
  } else if (queries.q12 && operation == 0x14) {
    set[kSlotDvdPlusRDl] = value;
  } else {
    return InvalidField();
  }
  return Reply::Good();
}

}  // namespace

Reply DriveSettingsCommand(SimDrive& drive, const CommandContext& command) {
  const uint8_t* cdb = command.cdb;
  if (cdb[1] == 0x00 && cdb[2] == 0x03 && cdb[3] == 0x00) return MediaList(drive, command);
  if (cdb[1] == 0x00 && cdb[2] == 0x0F) return BookTypeCommand(drive, command);
  return InvalidField();  // the ADIP identification (DF 00 03 01) is not modelled
}

Reply FirmwareTag(SimDrive& drive, const CommandContext& command) {
  if (!drive.DriveProfile().Has("firmware_tag")) return InvalidField();
  const std::string tag = drive.DriveProfile().Get("firmware_tag");
  uint8_t reply[16] = {};
  std::copy_n(tag.begin(), std::min(tag.size(), sizeof reply), reply);
  return Answer(command, reply, sizeof reply, sizeof reply);
}

std::vector<uint8_t> WriteFeaturePage(const SimDrive& drive, uint8_t control) {
  const Profile& p = drive.DriveProfile();
  if (!p.Has("write_features")) return {};
  const uint8_t supported = static_cast<uint8_t>(p.GetInt("write_features", 0));
  const uint8_t initial = static_cast<uint8_t>(p.GetInt("write_features_on", 0)) & supported;
  std::vector<uint8_t> page(16, 0);
  page[0] = 0x30;
  page[1] = static_cast<uint8_t>(page.size() - 2);
  if (control == 1) {  // changeable: the features that can be switched
    page[3] = supported;
  } else {
    page[2] = supported;
    page[3] = control == 2 ? initial : drive.settings.writeFeatures.value_or(initial);
  }
  return page;
}

bool WriteFeaturesAcceptable(const SimDrive& drive, const uint8_t* page, uint32_t size) {
  const std::vector<uint8_t> current = WriteFeaturePage(drive, 0);
  if (current.empty() || size != current.size()) return false;
  for (uint32_t i = 0; i < size; ++i)
    if (i != 3 && page[i] != current[i]) return false;
  return (page[3] & ~current[2]) == 0;  // only supported features switch
}

uint8_t DiscBookType(const SimDrive& drive) {
  if (drive.settings.discBookType) return *drive.settings.discBookType;
  return static_cast<uint8_t>(drive.DiscProfile().GetInt("book_type", 0) & 0x0F);
}

}  // namespace simdrive
