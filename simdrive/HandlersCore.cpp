// The first commands of the simulated drive, answered as SPC-3 and MMC-5 describe them.
#include <algorithm>
#include <cstring>
#include <string>

#include "simdrive/Fields.h"
#include "simdrive/Handlers.h"

namespace simdrive {

void PutText(uint8_t* field, size_t width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

namespace {

// TEST UNIT READY (00h): the drive's readiness for the medium, nothing else.
Reply TestUnitReady(SimDrive& drive, const CommandContext&) {
  Reply reply;
  if (NotReady(drive, &reply)) return reply;
  // A format that failed reports it once, to the next TEST UNIT READY.
  if (uint8_t sense[3]; drive.data.TakeOperationFailure(ModelNowNs(), sense))
    return Reply::Check(sense[0], sense[1], sense[2]);
  return reply;
}

// REQUEST SENSE (03h): fixed-format sense of the drive's present state.
Reply RequestSense(SimDrive& drive, const CommandContext& c) {
  Sense s = drive.TakeCurrentSense();
  uint8_t sense[18] = {};
  sense[0] = 0x70;  // current error, fixed format
  sense[2] = s.key;
  sense[7] = 10;  // additional sense length
  sense[12] = s.asc;
  sense[13] = s.ascq;
  return Answer(c, sense, sizeof sense, c.cdb[4]);  // cdb[4] = allocation length
}

// INQUIRY (12h): standard data (96 bytes), or the supported-pages and serial-number pages.
Reply Inquiry(SimDrive& drive, const CommandContext& c) {
  const bool evpd = c.cdb[1] & 0x01;
  const bool cmdDt = c.cdb[1] & 0x02;
  const uint8_t page = c.cdb[2];
  const uint16_t allocation = Be16(c.cdb + 3);  // cdb[3..4] = allocation length
  const Profile& p = drive.DriveProfile();
  if (cmdDt || (!evpd && page != 0)) return Reply::Check(0x05, 0x24, 0x00);  // invalid field in CDB
  if (evpd) {
    if (page == 0x00) {
      const uint8_t pages[] = {0x05, 0x00, 0x00, 0x02, 0x00, 0x80};
      return Answer(c, pages, sizeof pages, allocation);
    }
    if (page == 0x80) {
      std::string serial = p.Get("serial");
      uint8_t reply[4 + 255] = {0x05, 0x80, 0x00};
      const uint8_t n = static_cast<uint8_t>(std::min<size_t>(serial.size(), 255));
      reply[3] = n;
      std::memcpy(reply + 4, serial.data(), n);
      return Answer(c, reply, 4u + n, allocation);
    }
    return Reply::Check(0x05, 0x24, 0x00);
  }
  uint8_t reply[96] = {};
  // Peripheral device type: a CD/DVD device unless the profile makes it something else.
  reply[0] = static_cast<uint8_t>(p.GetInt("device_type", 5) & 0x1F);
  reply[1] = 0x80;  // removable medium
  reply[2] = static_cast<uint8_t>(p.GetInt("inquiry_version", 0));
  reply[3] = 0x02;  // response data format
  reply[4] = sizeof reply - 5;  // additional length
  PutText(reply + 8, 8, p.Get("vendor"));
  PutText(reply + 16, 16, p.Get("product"));
  PutText(reply + 32, 4, p.Get("revision"));
  if (p.Has("vendor_specific")) PutText(reply + 36, 20, p.Get("vendor_specific"));
  return Answer(c, reply, sizeof reply, allocation);
}

constexpr HandlerRow kCore[] = {
    {0x00, TestUnitReady, true},  // TEST UNIT READY
    {0x03, RequestSense, false},  // REQUEST SENSE
    {0x12, Inquiry, false},       // INQUIRY
};

}  // namespace

std::span<const HandlerRow> CoreHandlers() { return kCore; }

}  // namespace simdrive
