// kernel_drive_check: the drive layer against a real kernel and a drive we did not write.
//
// tests/kernel/run.sh starts it inside a small virtual machine whose one optical drive is
// an emulated CD/DVD drive on an IDE, SATA, SCSI or USB adapter, so every command goes
// through the machine's own sr/sg and host-adapter drivers. It uses the drive layer as the
// program does (the drive object over SPTI, enumeration, SelectDrive, the queries, read
// bursts), prints one line per check and exits 1 when any check fails.
//
//   kernel_drive_check --bus ide|ahci|scsi|lsi|usb --disc cd|dvd|empty
//                      [--blocks N] [--bad-lba L]
//
// --blocks is the size of the disc image in 2048-byte blocks; --bad-lba names a block
// whose every read the VM makes fail.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "drive/AtapiDevice.h"
#include "platform/Devices.h"

namespace {

struct Options {
  std::string bus;
  std::string disc;        // cd, dvd or empty
  uint32_t blocks = 0;     // image size in blocks
  int64_t badLba = -1;     // a block the VM fails every read of; -1 for none
  std::string sysfs = "/sys";
};

int g_failed = 0;
int g_passed = 0;

void Check(bool ok, const std::string& what, const std::string& detail) {
  std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.c_str());
  std::fflush(stdout);
  (ok ? g_passed : g_failed)++;
}

void CheckEqual(const std::string& what, long long expected, long long got) {
  Check(expected == got, what,
        "expected " + std::to_string(expected) + ", got " + std::to_string(got));
}

void CheckText(const std::string& what, const std::string& expected, const std::string& got) {
  Check(expected == got, what, "expected \"" + expected + "\", got \"" + got + "\"");
}

std::string Hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

// The last command's outcome and sense, as "outcome 2, sense 5/21/00".
std::string StatusText(const CommandStatus& s) {
  return "outcome " + std::to_string(s.outcome) + ", sense " + Hex2(s.senseKey) + "/" +
         Hex2(s.asc) + "/" + Hex2(s.ascq);
}

// A failed command that reported the sense key and ASC (and ASCQ unless it is -1).
void CheckSense(const std::string& what, const CommandStatus& s, bool commandOk, int key,
                int asc, int ascq) {
  const bool matches = !commandOk && s.outcome == kOutcomeCheckCondition && s.senseKey == key &&
                       s.asc == asc && (ascq < 0 || s.ascq == ascq);
  std::string expected = Hex2(key) + "/" + Hex2(asc) + "/" + (ascq < 0 ? "xx" : Hex2(ascq));
  Check(matches, what,
        "expected a check condition with " + expected + ", got " + (commandOk ? "success, " : "") +
            StatusText(s));
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\0'))
    text.pop_back();
  size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trimmed(line);
}

// The kernel's own view of the one drive: its SCSI address (h:c:t:l, the name of the
// device's sysfs folder) and the INQUIRY texts the kernel read at probe time.
struct KernelView {
  std::string hctl, vendor, model, rev;
};

KernelView ReadKernelView(const std::string& sysfs) {
  KernelView view;
  const std::string device = sysfs + "/class/block/sr0/device";
  char resolved[PATH_MAX];
  if (::realpath(device.c_str(), resolved) != nullptr) {
    view.hctl = resolved;
    view.hctl = view.hctl.substr(view.hctl.rfind('/') + 1);
  }
  view.vendor = ReadLine(device + "/vendor");
  view.model = ReadLine(device + "/model");
  view.rev = ReadLine(device + "/rev");
  return view;
}

// The storage bus type each attachment must report.
uint32_t ExpectedBusType(const std::string& bus) {
  if (bus == "ide") return platform::kBusTypeAtapi;
  if (bus == "ahci") return platform::kBusTypeSata;
  if (bus == "scsi" || bus == "lsi") return platform::kBusTypeScsi;
  if (bus == "usb") return platform::kBusTypeUsb;
  return platform::kBusTypeUnknown;
}

void CheckDriveTable(AtapiDevice& device, const Options& o) {
  CheckEqual("drive count", 1, device.DriveCount());
  DriveEntry* e = device.DriveEntryAt(0);
  if (e == nullptr) return;
  const KernelView kernel = ReadKernelView(o.sysfs);
  const std::string address = std::to_string(e->port) + ":" + std::to_string(e->path) + ":" +
                              std::to_string(e->target) + ":" + std::to_string(e->lun);
  CheckText("SCSI address (sysfs h:c:t:l)", kernel.hctl, address);
  CheckEqual("bus type (storage descriptor)", ExpectedBusType(o.bus),
             platform::GetLe32(e->storageDescriptor + platform::storage::kBusType));
  CheckText("vendor (sysfs vendor)", kernel.vendor, Trimmed(e->vendor));
  CheckText("product (sysfs model)", kernel.model, Trimmed(e->product));
  CheckText("revision (sysfs rev)", kernel.rev, Trimmed(e->revision));
  std::printf("     drive: %s %s %s, kind %s\n", e->vendor, e->product, e->revision,
              e->kindName ? e->kindName : "?");
}

// A read burst series over blocks 0 .. blocks - 1: bursts of 32 blocks, 16 to a timed
// series, and a last shorter burst for the tail. A series that covers badLba must fail
// with a check condition; every other one must give a rate.
void CheckBurstSeries(AtapiDevice& device, const Options& o) {
  constexpr uint32_t kBurst = 32, kPerSeries = 16;
  uint32_t series = 0, failedSeries = 0;
  long double slowest = 0, sum = 0;
  bool badSeen = false;
  for (uint32_t lba = 0; lba < o.blocks;) {
    const uint32_t left = o.blocks - lba;
    uint32_t n = left / kBurst < kPerSeries ? left / kBurst : kPerSeries;
    uint8_t k = kBurst;
    if (n == 0) {  // the tail, shorter than one burst
      n = 1;
      k = static_cast<uint8_t>(left);
    }
    const uint32_t end = lba + n * k;
    const bool coversBad = o.badLba >= lba && o.badLba < end;
    const long double rate = device.MeasureReadRate(lba, n, k);
    ++series;
    if (coversBad) {
      badSeen = true;
      const CommandStatus& s = *device.LastStatus();
      Check(rate == 0 && s.outcome == kOutcomeCheckCondition && s.senseKey != 0,
            "burst series over the bad block " + std::to_string(o.badLba),
            "expected no rate and a check condition with a sense, got rate " +
                std::to_string(static_cast<double>(rate)) + ", " + StatusText(s));
    } else if (rate <= 0) {
      ++failedSeries;
      if (failedSeries <= 3)
        Check(false, "burst series at " + std::to_string(lba),
              "no rate (" + std::to_string(n) + " x " + std::to_string(k) + " blocks), " +
                  StatusText(*device.LastStatus()));
    } else {
      sum += rate;
      if (slowest == 0 || rate < slowest) slowest = rate;
    }
    lba = end;
  }
  const uint32_t good = series - failedSeries - (badSeen ? 1 : 0);
  char detail[160];
  std::snprintf(detail, sizeof detail, "%u series over %u blocks, %u with a rate (slowest %.0f, mean %.0f KB/s)",
                series, o.blocks, good, static_cast<double>(slowest),
                good ? static_cast<double>(sum / good) : 0.0);
  Check(failedSeries == 0 && series > 0, "read burst series over the whole disc", detail);
  if (o.badLba >= 0) Check(badSeen, "the bad block lies on the disc", std::to_string(o.badLba));
}

// Good replies: the bytes the drive object says arrived must cover what the reply itself
// says it holds (up to the allocation). Drivers report the residue in different ways
// (none, exact, or the whole buffer); the transfer length must come out right on all.
void CheckReplyLengths(AtapiDevice& device, const Options& o) {
  struct Reply {
    const char* name;
    std::function<bool()> send;
    uint32_t allocation;
    std::function<uint32_t()> ownLength;  // from the reply's header
  };
  const std::vector<Reply> replies = {
      {"INQUIRY", [&] { return device.Inquiry(false, false, 0, 96); }, 96,
       [&] { return device.ReadBuf()[4] + 5u; }},
      {"GET CONFIGURATION", [&] { return device.GetConfiguration(0, 0, 204); }, 204,
       [&] { return device.GetBe32(0) + 4; }},
      {"MODE SENSE(10) page 2Ah", [&] { return device.ModeSense10(false, 0, 0x2A, 42); }, 42,
       [&] { return device.GetBe16(0) + 2u; }},
      {"READ TOC format 0", [&] { return device.ReadToc(false, 0, 0, 100); }, 100,
       [&] { return device.GetBe16(0) + 2u; }},
      {"READ DISC INFORMATION", [&] { return device.ReadDiscInfo(32); }, 32,
       [&] { return device.GetBe16(0) + 2u; }},
      // As the raw command console may send it: one block into a buffer of two.
      {"READ(10) of 1 block into 4096 bytes",
       [&] {
         const uint8_t read10[12] = {0x28, 0, 0, 0, 0, 16, 0, 0, 1};  // LBA 16, 1 block
         return device.SendCdb(read10, kDataIn, 4096);
       },
       4096, [] { return 2048u; }},
  };
  for (const Reply& r : replies) {
    std::memset(device.ReadBuf(), 0, r.allocation);
    const bool ok = r.send();
    const uint32_t own = ok ? r.ownLength() : 0;
    const uint32_t expected = own < r.allocation ? own : r.allocation;
    const uint32_t moved = device.LastStatus()->transferLength;
    Check(ok && moved >= expected, std::string(r.name) + " transfer length",
          ok ? "reply holds " + std::to_string(own) + " bytes, allocation " +
                   std::to_string(r.allocation) + ", transfer length " + std::to_string(moved)
             : "failed, " + StatusText(*device.LastStatus()));
  }

  // The full TOC: scsi-cd reads READ TOC's format in byte 2; ide-cd (ide, ahci) only in
  // byte 9 bits 7-6, the older ATAPI place, and answers byte 2's full TOC with the format-0
  // TOC. The drive object then asks once more with the format in both places.
  std::memset(device.ReadBuf(), 0, 0x7FFF);
  const bool fullToc = device.ReadToc(true, 2, 0, 0x7FFF);
  const uint32_t own = fullToc ? device.GetBe16(0) + 2u : 0;
  const uint32_t moved = device.LastStatus()->transferLength;
  Check(fullToc && moved >= own, "READ TOC format 2 transfer length",
        fullToc ? "reply holds " + std::to_string(own) + " bytes, transfer length " +
                      std::to_string(moved)
                : "failed, " + StatusText(*device.LastStatus()));
  const bool olderForm = o.bus == "ide" || o.bus == "ahci";
  const uint8_t byte9 = device.LastStatus()->cdb[9];
  Check(byte9 == (olderForm ? 0x80 : 0x00),
        olderForm ? "READ TOC format 2 taken when asked in byte 9 too"
                  : "READ TOC format 2 taken when asked in byte 2",
        "the last CDB's byte 9 is " + Hex2(byte9));
}

void CheckDisc(AtapiDevice& device, const Options& o) {
  const bool ready = device.WaitReady(30, 100);
  Check(ready, "WaitReady", StatusText(*device.LastStatus()));

  const int expectedMedia = o.disc == "dvd" ? 16 : 3;
  const int media = device.GetMediaType();
  Check(media == expectedMedia, "GetMediaType",
        "expected " + std::to_string(expectedMedia) + " (" + Trimmed(MediaTypeNameOf(expectedMedia)) +
            "), got " + std::to_string(media) + " (" + Trimmed(MediaTypeNameOf(media)) + ")");

  const bool capacityOk = device.ReadCapacity();
  Check(capacityOk, "ReadCapacity", StatusText(*device.LastStatus()));
  if (capacityOk) {
    CheckEqual("ReadCapacity last block (image size / 2048 - 1)", o.blocks - 1, device.GetBe32(0));
    CheckEqual("ReadCapacity block length", 2048, device.GetBe32(4));
  }

  CheckEqual("TocEntryCount", 1, device.TocEntryCount());
  CheckEqual("SessionCount", 1, device.SessionCount());
  // The session from the full TOC, on ide-cd asked for in the older form (see
  // CheckReplyLengths): one session as long as the image.
  CheckEqual("SessionStartLba(1)", 0, device.SessionStartLba(1));
  CheckEqual("SessionLength(1) from the full TOC (image size / 2048)", o.blocks,
             device.SessionLength(1));
  CheckReplyLengths(device, o);

  std::memset(device.ReadBuf(), 0, 2048);
  const bool pvdOk = device.Read10(false, 16, 1);
  const std::string id(reinterpret_cast<const char*>(device.ReadBuf()) + 1, 5);
  Check(pvdOk && device.ReadBuf()[0] == 1 && id == "CD001",
        "READ(10) of LBA 16: ISO 9660 primary volume descriptor",
        std::string(pvdOk ? "read" : "failed") + ", type " + std::to_string(device.ReadBuf()[0]) +
            ", identifier \"" + Trimmed(id) + "\", " + StatusText(*device.LastStatus()));

  const bool pastEnd = device.Read10(false, o.blocks, 1);
  CheckSense("READ(10) past the end", *device.LastStatus(), pastEnd, 5, 0x21, 0x00);
  const bool afterPastEnd = device.Read10(false, 16, 1);
  Check(afterPastEnd, "READ(10) after the failed one", StatusText(*device.LastStatus()));

  if (o.badLba >= 0) {
    const bool badOk = device.Read10(false, static_cast<uint32_t>(o.badLba), 1);
    const CommandStatus bad = *device.LastStatus();
    Check(!badOk && bad.outcome == kOutcomeCheckCondition && bad.senseKey != 0,
          "READ(10) of the bad block " + std::to_string(o.badLba),
          std::string("expected a check condition with a sense, got ") + (badOk ? "success, " : "") +
              StatusText(bad));
    const bool goodOk = device.Read10(false, static_cast<uint32_t>(o.badLba) + 1, 1);
    Check(goodOk, "READ(10) of the block after the bad one", StatusText(*device.LastStatus()));
  }

  CheckBurstSeries(device, o);
}

void CheckEmptyTray(AtapiDevice& device) {
  const bool ready = device.WaitReady(30, 100);
  CheckSense("WaitReady without a disc", *device.LastStatus(), ready, 2, 0x3A, -1);
  const bool capacityOk = device.ReadCapacity();
  CheckSense("ReadCapacity without a disc", *device.LastStatus(), capacityOk, 2, 0x3A, -1);
  const bool readOk = device.Read10(false, 16, 1);
  CheckSense("READ(10) without a disc", *device.LastStatus(), readOk, 2, 0x3A, -1);

  // Every query's neutral value: a failed command must never read as a disc.
  struct Query {
    const char* name;
    std::function<long long()> value;
    long long neutral;
  };
  const std::vector<Query> queries = {
      {"GetMediaType", [&] { return device.GetMediaType(); }, 0},
      {"BookType", [&] { return device.BookType(); }, 0},
      {"TocEntryCount", [&] { return device.TocEntryCount(); }, 0},
      {"SessionCount", [&] { return device.SessionCount(); }, 0},
      {"LastTrackNumber", [&] { return device.LastTrackNumber(); }, 0},
      {"FirstTrackInLastSession", [&] { return device.FirstTrackInLastSession(); }, 0},
      {"DiscIsBlank", [&] { return device.DiscIsBlank(); }, 0},
      {"DiscIsComplete", [&] { return device.DiscIsComplete(); }, 0},
      {"LastSessionComplete", [&] { return device.LastSessionComplete(); }, 0},
      {"TrackStart(1)", [&] { return device.TrackStart(1); }, 0},
      {"TrackSize(1)", [&] { return device.TrackSize(1); }, 0},
      {"NextWritableAddress(1)", [&] { return device.NextWritableAddress(1); }, -1},
      {"SessionStartLba(1)", [&] { return device.SessionStartLba(1); }, 0},
      {"SessionLength(1)", [&] { return device.SessionLength(1); }, 0},
      {"AtipTime(1)", [&] { return device.AtipTime(1); }, 0},
      {"CdCapacity", [&] { return device.CdCapacity(); }, 0},
      {"LayerCount", [&] { return device.LayerCount(); }, 0},
      {"LayerZeroSize", [&] { return device.LayerZeroSize(); }, 0},
      {"RecordedCapacity", [&] { return device.RecordedCapacity(); }, 0},
      {"FormattedCapacity", [&] { return device.FormattedCapacity(); }, 0},
      {"FreeCapacity", [&] { return device.FreeCapacity(); }, 0},
      {"DiscCapacity", [&] { return device.DiscCapacity(); }, 0},
      {"MaxReadSpeed", [&] { return static_cast<long long>(device.MaxReadSpeed()); }, 0},
  };
  for (const Query& q : queries)
    CheckEqual(std::string(q.name) + " without a disc", q.neutral, q.value());
  CheckText("MediaTypeName without a disc", "NO MEDIA", Trimmed(device.MediaTypeName()));
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--bus") o->bus = value;
    else if (key == "--disc") o->disc = value;
    else if (key == "--blocks") o->blocks = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "--bad-lba") o->badLba = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "--sysfs") o->sysfs = value;
    else return false;
  }
  if (argc % 2 != 1 || ExpectedBusType(o->bus) == platform::kBusTypeUnknown) return false;
  if (o->disc == "empty") return o->badLba < 0;
  return (o->disc == "cd" || o->disc == "dvd") && o->blocks > 17 &&
         o->badLba < static_cast<int64_t>(o->blocks);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: kernel_drive_check --bus ide|ahci|scsi|lsi|usb --disc cd|dvd|empty "
                 "[--blocks N] [--bad-lba L] [--sysfs DIR]\n");
    return 2;
  }
  std::string disc = o.disc == "empty" ? "an empty tray" : o.disc + " image of " + std::to_string(o.blocks) + " blocks";
  if (o.badLba >= 0) disc += ", bad block " + std::to_string(o.badLba);
  std::printf("kernel_drive_check: %s, %s\n", o.bus.c_str(), disc.c_str());
  AtapiDevice device(kTransportSpti);
  CheckDriveTable(device, o);
  const bool selected = device.DriveCount() == 1 && device.SelectDrive(0);
  Check(selected, "SelectDrive(0)", selected ? "opened" : "failed");
  if (selected) {
    if (o.disc == "empty")
      CheckEmptyTray(device);
    else
      CheckDisc(device, o);
  }
  std::printf("kernel_drive_check: %d checks passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
