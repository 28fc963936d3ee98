// The drive object's timed read and write bursts, the write-test sectors, the quick
// format of DVD-RW media and the search of drive memory for the identify data.
#include <cstring>
#include <memory>
#include <new>

#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/UiHooks.h"

namespace {

using platform::PutLe32;

constexpr uint32_t kSectorBytes = 2048;
constexpr char kPatternTag[] = "QUARDEN";  // 7 characters, stored without the terminator

// Where the parts of a write-test sector lie in each layout.
struct SectorLayout {
  int headBytes;      // the head: bytes 0 .. headBytes - 1
  int numberOffset;   // the sector number, 32-bit big-endian
};

SectorLayout LayoutOf(PatternLayout layout) {
  return layout == kPatternDvd ? SectorLayout{4, 0} : SectorLayout{10, 6};
}

// The check word of a sector: body sum plus the head's words, stored little-endian at
// bytes 2046-2047, so that it equals the sum of the 1023 words before it.
void StoreCheckWord(uint8_t* sector, const SectorLayout& l, int bodySum) {
  const int check = (bodySum + WordSum16(sector, l.headBytes)) & 0xFFFF;
  sector[2046] = static_cast<uint8_t>(check);
  sector[2047] = static_cast<uint8_t>(check >> 8);
}

// The time the busy resends of a write may take in all: the command time-out, and at
// least a second, so that a time-out of 0 ("none") does not end it at once.
double BusyLimitSeconds(float timeoutSeconds) {
  return timeoutSeconds > 1.0f ? static_cast<double>(timeoutSeconds) : 1.0;
}

// Kilobytes per second of a burst; 0 when no time was measured.
long double RateOf(uint32_t n, uint8_t k, long double elapsed) {
  const float seconds = static_cast<float>(elapsed);  // taken to single precision
  if (!(seconds > 0)) return 0;
  return static_cast<long double>(k) * n * 2 / seconds;
}

}  // namespace

int WordSum16(const uint8_t* bytes, int n) {
  uint32_t sum = 0;
  for (int i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
  return static_cast<int>(sum & 0xFFFF);
}

// ---------------------------------------------------------------------------------------
// The bursts' transport

bool AtapiDevice::PrepareBurst(const uint8_t cdb[12], DataDirection direction, uint32_t length) {
  if (UsesAspi()) {
    if (curPort == -1 || curTarget == -1) return false;
    namespace x = aspi::exec;
    std::memset(aspiRequest, 0, sizeof aspiRequest);
    aspiRequest[aspi::kCmd] = aspi::SC_EXEC_SCSI_CMD;
    aspiRequest[aspi::kHaId] = static_cast<uint8_t>(curPort);
    aspiRequest[aspi::kFlags] = direction == kDataOut ? aspi::SRB_DIR_OUT : aspi::SRB_DIR_IN;
    aspiRequest[x::kTarget] = static_cast<uint8_t>(curTarget);
    aspiRequest[x::kLun] = static_cast<uint8_t>(curLun);
    PutLe32(aspiRequest + x::kBufLen, length);
    aspiRequest[x::kSenseLen] = 14;
    aspiRequest[x::kCdbLen] = 12;
    std::memcpy(aspiRequest + x::kCdb, cdb, 12);
    return true;
  }
  if (hDevice == platform::kInvalidHandle) return false;
  namespace f = platform::sptd;
  std::memset(&passThroughBlock, 0, sizeof passThroughBlock);
  uint8_t* b = passThroughBlock.block;
  platform::PutLe16(b + f::kLength, f::kHeaderSize);
  b[f::kPathId] = static_cast<uint8_t>(curPort);
  b[f::kTargetId] = static_cast<uint8_t>(curTarget);
  b[f::kCdbLength] = 12;
  b[f::kDataIn] = direction;
  const double timeout = timeoutSeconds;
  PutLe32(b + f::kTimeOutValue, !(timeout > 0) ? 0
                                : timeout >= 4294967295.0 ? 0xFFFFFFFFu
                                                          : static_cast<uint32_t>(timeout));
  PutLe32(b + f::kSenseInfoOffset, f::kSenseOffset);
  std::memcpy(b + f::kCdb, cdb, 12);
  return true;
}

namespace {

// A burst command that cannot be sent: a transport failure without sense.
bool FailBurst(AtapiDevice* device) {
  device->lastStatus.outcome = kOutcomeTransportFailure;
  device->lastStatus.osError = 0;
  device->lastStatus.scsiStatus = 0;
  device->lastStatus.senseKey = device->lastStatus.asc = device->lastStatus.ascq = 0;
  device->lastStatus.transferLength = 0;
  return false;
}

}  // namespace

bool AtapiDevice::SendBurst(uint32_t lba) {
  lastCommandSent = false;  // until the command reaches the transport
  uint8_t cdb[12];
  bool ok = false, finished = true;
  const uint8_t* sense = nullptr;
  uint32_t length = 0;
  if (UsesAspi()) {
    namespace x = aspi::exec;
    if (!pfnSendAspiCommand) return FailBurst(this);
    ReapParkedAspi();
    if (!aspiSlot) aspiSlot = std::make_unique<AspiSlot>();
    AspiSlot& slot = *aspiSlot;
    ::PutBe32(aspiRequest + x::kCdb + 2, lba);  // cdb[2..5] = LBA, all 32 bits
    // The buffer may have been replaced after a request that never came back.
    length = platform::GetLe32(aspiRequest + x::kBufLen);
    uint8_t* data = DataBufferFor((aspiRequest[aspi::kFlags] & aspi::SRB_DIR_OUT) ? kDataOut
                                                                                 : kDataIn,
                                  length);
    if (data == nullptr && length > 0) return FailBurst(this);
    std::memcpy(aspiRequest + x::kBufPointer, &data, sizeof data);
    std::memcpy(slot.srb, aspiRequest, sizeof aspiRequest);
    slot.srb[aspi::kStatus] = 0;
    std::memset(slot.srb + x::kSense, 0, 14);
    slot.event = platform::CreateEvent(true, false);
    if (slot.event != platform::kInvalidHandle) {
      slot.srb[aspi::kFlags] |= aspi::SRB_EVENT_NOTIFY;
      std::memcpy(slot.srb + x::kPostProc, &slot.event, sizeof slot.event);
    }
    std::memcpy(cdb, slot.srb + x::kCdb, 12);
    lastCommandSent = true;
    finished = RunAspiRequest(slot);  // after a pending end the slot is parked
    const uint8_t* r = finished ? slot.srb : nullptr;
    if (finished) {
      ok = r[aspi::kStatus] == aspi::SS_COMP;
      lastStatus.scsiStatus = r[x::kTargStat];
      sense = r + x::kSense;
      NoteOsError(platform::GetLe32(r + x::kOsError));
      lastStatus.timedOut = (r[x::kHaStat] == aspi::HASTAT_SRB_TIMEOUT ||
                             r[x::kHaStat] == aspi::HASTAT_COMMAND_TIMEOUT) ? 1 : 0;
    } else {
      lastStatus.timedOut = 1;
      lastStatus.osError = 0;
      lastStatus.scsiStatus = 0;
    }
  } else {
    namespace f = platform::sptd;
    uint8_t* b = passThroughBlock.block;
    ::PutBe32(b + f::kCdb + 2, lba);  // cdb[2..5] = LBA, all 32 bits
    // The call writes the sense length, the status and the bytes moved back into the
    // block: each command starts from the prepared values and a clean sense area.
    length = static_cast<uint32_t>(
        (static_cast<uint32_t>(b[f::kCdb + 7]) << 8 | b[f::kCdb + 8]) * kSectorBytes);
    b[f::kScsiStatus] = 0;
    b[f::kSenseInfoLength] = 24;
    PutLe32(b + f::kDataTransferLength, length);
    std::memset(b + f::kSenseOffset, 0, f::kSenseAreaSize);
    passThroughBlock.dataBuffer = DataBufferFor(static_cast<DataDirection>(b[f::kDataIn]), length);
    if (passThroughBlock.dataBuffer == nullptr && length > 0) return FailBurst(this);
    std::memcpy(cdb, b + f::kCdb, 12);
    lastCommandSent = true;
    uint32_t returned = 0;
    ok = platform::DeviceIoControl(hDevice, platform::IOCTL_SCSI_PASS_THROUGH_DIRECT,
                                   &passThroughBlock, sizeof passThroughBlock, &passThroughBlock,
                                   sizeof passThroughBlock, &returned);
    const uint32_t error = ok ? platform::ERROR_SUCCESS : platform::GetLastError();
    lastStatus.timedOut = error == platform::ERROR_SEM_TIMEOUT ? 1 : 0;
    lastStatus.scsiStatus = b[f::kScsiStatus];
    NoteOsError(error);
    sense = b + f::kSenseOffset;
  }
  lastStatus.senseKey = sense ? (sense[2] & 0x0F) : 0;
  lastStatus.asc = sense ? sense[12] : 0;
  lastStatus.ascq = sense ? sense[13] : 0;
  if (finished && ok && lastStatus.senseKey == 0) {
    lastStatus.outcome = kOutcomeGood;
    return true;
  }
  // The record describes the failed command as a whole, so the caller's message and
  // a later look at the CDB agree.
  std::memcpy(lastStatus.cdb, cdb, 12);
  lastStatus.transferLength = 0;
  if (UsesAspi())
    lastStatus.outcome = (finished && lastStatus.senseKey != 0) ? kOutcomeCheckCondition
                                                                : kOutcomeTransportFailure;
  else
    lastStatus.outcome = ok ? kOutcomeCheckCondition : kOutcomeTransportFailure;
  return false;
}

// ---------------------------------------------------------------------------------------
// Bursts

long double AtapiDevice::MeasureReadRate(uint32_t lba, uint32_t n, uint8_t k) {
  uint8_t cdb[12] = {0x28};  // READ(10)
  cdb[8] = k;                // cdb[7..8] = transfer length in blocks
  // Position the pickup and fill the drive's read-ahead; neither result matters.
  Seek10(lba);
  if (lba > 32) Read10(false, lba - 32, 32);
  const uint32_t length = static_cast<uint32_t>(k) * kSectorBytes;
  if (!PrepareBurst(cdb, kDataIn, length)) return 0;
  if (readBuf == nullptr || length > readCap) {
    FailWithoutSending(cdb);  // the burst never grows the buffer
    return 0;
  }
  // Once, outside the timed span: the burst's reads go to the same bytes one after another.
  ClearDataIn(kDataIn, length);
  rateTimer.Start(true);
  for (uint32_t i = 0; i < n; ++i) {
    if (!SendBurst(lba)) {
      rateTimer.Stop();
      return 0;
    }
    lba += k;
  }
  const long double elapsed = rateTimer.Elapsed();
  rateTimer.Stop();
  return RateOf(n, k, elapsed);
}

long double AtapiDevice::MeasureWriteRate(PatternLayout layout, int lba, uint32_t n, uint8_t k,
                                          bool refresh, int bodySum,
                                          const std::function<bool()>& stopRequested) {
  uint8_t cdb[12] = {0x2A};  // WRITE(10)
  cdb[8] = k;                // cdb[7..8] = transfer length in blocks
  const uint32_t length = static_cast<uint32_t>(k) * kSectorBytes;
  if (!PrepareBurst(cdb, kDataOut, length)) return 0;
  if (writeBuf == nullptr || length > writeCap) {
    FailWithoutSending(cdb);
    return 0;
  }
  uint32_t at = static_cast<uint32_t>(lba);
  HiTimer busyTimer;
  double resends = 0;
  const double busyLimit = BusyLimitSeconds(timeoutSeconds);
  rateTimer.Start(true);
  for (uint32_t i = 0; i < n; ++i) {
    if (refresh) FillWritePattern(layout, bodySum, k, static_cast<int>(at), false, false);
    bool busy = false;
    for (;;) {
      bool taken = SendBurst(at);
      // BUSY or becoming ready: the drive took nothing of this write, and every write
      // before it. This one is sent again, at its own LBA. The wait stays in the burst's
      // time: the disc goes on writing from the drive's buffer meanwhile.
      if (!taken && TransientAnswer()) taken = ResendWhileTransient([&] { return SendBurst(at); });
      if (taken) break;
      // Not ready, operation or long write in progress: the drive's buffer is full.
      const bool full = lastStatus.outcome == kOutcomeCheckCondition &&
                        lastStatus.senseKey == 0x02 && lastStatus.asc == 0x04 &&
                        (lastStatus.ascq == 0x07 || lastStatus.ascq == 0x08);
      if (!full) {
        rateTimer.Stop();
        return 0;
      }
      if (!busy) {
        busy = true;
        busyTimer.Start(true);
        resends = 0;
      }
      // Without a performance counter the time is kept by millisecond sleeps instead.
      const bool expired = busyTimer.HasCounter() ? busyTimer.Elapsed() >= busyLimit
                                                  : ++resends > busyLimit * 1000;
      if (!busyTimer.HasCounter()) platform::Sleep(1);
      if (expired || StopAsked(stopRequested)) {
        busyTimer.Stop();
        rateTimer.Stop();
        return 0;  // lastStatus keeps the busy sense
      }
    }
    if (busy) busyTimer.Stop();
    at += k;
  }
  const long double elapsed = rateTimer.Elapsed();
  rateTimer.Stop();
  return RateOf(n, k, elapsed);
}

// ---------------------------------------------------------------------------------------
// Write-test sectors

int AtapiDevice::FillWritePattern(PatternLayout layout, int bodySum, int count, int first,
                                  bool generate, bool copyFromFirst) {
  if (count <= 0) return bodySum;
  if (writeBuf == nullptr || static_cast<uint64_t>(count) * kSectorBytes > writeCap) return -1;
  const SectorLayout l = LayoutOf(layout);
  int result = bodySum;
  for (int i = 0; i < count; ++i) {
    uint8_t* sector = writeBuf + static_cast<size_t>(i) * kSectorBytes;
    if (generate) {
      SeedRandomFromTime();
      if (i == 0 || !copyFromFirst) {
        for (uint32_t b = 0; b < kSectorBytes; ++b)
          sector[b] = static_cast<uint8_t>(platform::Random31());
        sector[4] = sector[5] = sector[10] = sector[11] = ' ';
        std::memcpy(sector + 16, kPatternTag, 7);
        result = WordSum16(sector + l.headBytes, 2046 - l.headBytes);
      } else {
        std::memcpy(sector, writeBuf, kSectorBytes);
      }
    }
    ::PutBe32(sector + l.numberOffset, static_cast<uint32_t>(first) + static_cast<uint32_t>(i));
    StoreCheckWord(sector, l, generate ? result : bodySum);
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Quick format

bool AtapiDevice::FormatUnitOneDescriptor(uint8_t typeByte, uint32_t parameter, bool immediate) {
  constexpr uint32_t kListLength = 12;  // header and one format descriptor
  if (writeBuf == nullptr || writeCap < kListLength) return false;
  std::memset(writeBuf, 0, writeLen < kListLength ? kListLength : writeLen);
  uint8_t* list = writeBuf;
  list[1] = immediate ? 0x82 : 0x80;  // format options valid, immediate bit
  ::PutBe16(list + 2, 8);             // format descriptor length
  ::PutBe32(list + 4, 0);             // number of blocks
  list[8] = typeByte;
  ::PutBe24(list + 9, parameter);
  return FormatUnit(false, kListLength);
}

bool AtapiDevice::QuickFormatDvdRw() { return FormatUnitOneDescriptor(0x13 << 2, 16, false); }

// ---------------------------------------------------------------------------------------
// Identify data in drive memory

bool AtapiDevice::FindIdentifyData() {
  constexpr int64_t kAreaBytes = 2 * 1024 * 1024;
  constexpr int kBanks = 16, kWindows = 512, kWindowBytes = 128;
  constexpr int kRevisionOffset = 46;  // of the firmware revision in the identify data
  constexpr int kCopyBytes = 178;      // words 0 to 88
  constexpr int kKeyBytes = 8;
  std::unique_ptr<uint8_t[]> area(new (std::nothrow) uint8_t[kAreaBytes]());
  if (!area) return false;
  WaitWhileUnitAttention();

  // The revision as the identify data holds it: character pairs swapped, blank-padded.
  const uint8_t key[kKeyBytes] = {
      static_cast<uint8_t>(revision[1]), static_cast<uint8_t>(revision[0]),
      static_cast<uint8_t>(revision[3]), static_cast<uint8_t>(revision[2]), ' ', ' ', ' ', ' '};

  int64_t count = 0;
  bool reading = true;
  for (int bank = 0; bank < kBanks && reading; ++bank) {
    for (int w = 0; w < kWindows; ++w) {
      if (!VendorReadMemory(0xFF, static_cast<uint8_t>(bank),
                            static_cast<uint16_t>(w * kWindowBytes)) ||
          readBuf == nullptr || readCap < kWindowBytes) {
        reading = false;
        break;
      }
      std::memcpy(area.get() + bank * 65536 + w * kWindowBytes, readBuf, kWindowBytes);
      count += kWindowBytes;
      platform::ProcessMessages();
    }
  }

  for (int64_t p = 0; p <= count - 9; ++p) {
    if (std::memcmp(area.get() + p, key, kKeyBytes) != 0) continue;
    if (readBuf == nullptr || readCap < 512) return false;
    std::memset(readBuf, 0, 512);
    // A match too near the start of the area leaves the missing leading bytes zero; the
    // revision stays at its place in the identify data.
    const int64_t from = p - kRevisionOffset;
    const int64_t skip = from < 0 ? -from : 0;
    std::memcpy(readBuf + skip, area.get() + from + skip, static_cast<size_t>(kCopyBytes - skip));
    return true;
  }
  return false;
}
