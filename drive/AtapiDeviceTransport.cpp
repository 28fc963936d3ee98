// The drive object's command transport: SendCdb over SPTI and ASPI, the time-out,
// and the wait for a ready unit.
#include <atomic>
#include <cstring>

#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "platform/Clock.h"
#include "platform/System.h"

namespace {

using platform::PutLe16;
using platform::PutLe32;

// A time-out in whole seconds as the transports take it: truncated, and kept inside
// 0 .. 4294967295 whatever float it came from.
uint32_t WholeSeconds(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(seconds);
}

uint8_t RequestStatus(uint8_t* srb) {
  return std::atomic_ref<uint8_t>(srb[aspi::kStatus]).load(std::memory_order_acquire);
}

}  // namespace

uint8_t* AtapiDevice::DataBufferFor(DataDirection direction, uint32_t length) const {
  if (length == 0 || direction == kNoData) return nullptr;
  return direction == kDataOut ? writeBuf : readBuf;
}

bool AtapiDevice::FitsBuffer(DataDirection direction, uint32_t length) const {
  if (length == 0 || direction == kNoData) return true;
  const uint32_t capacity = direction == kDataOut ? writeCap : readCap;
  return DataBufferFor(direction, length) != nullptr && length <= capacity;
}

void AtapiDevice::ClearDataIn(DataDirection direction, uint32_t length) {
  // The drivers report no residue for a short reply on several attachments: the bytes the
  // drive did not send must read as 0, never as an earlier command's.
  if (direction == kDataIn && length > 0 && readBuf != nullptr) std::memset(readBuf, 0, length);
}

void AtapiDevice::FailWithoutSending(const uint8_t cdb[12]) {
  lastStatus = CommandStatus{};
  lastStatus.outcome = kOutcomeTransportFailure;
  std::memcpy(lastStatus.cdb, cdb, 12);
}

std::string OsRefusalText() {
  std::string program = platform::ExecutablePath();
  if (program.empty()) program = "brivel";
  return "The system refused a drive command (permission denied). Run as root, or once: "
         "sudo setcap cap_sys_rawio+ep " + ShellWord(program);
}

void AtapiDevice::NoteOsError(uint32_t error) {
  lastStatus.osError = error;
  if (error == platform::ERROR_ACCESS_DENIED) ++osRefusals;
}

bool AtapiDevice::SendCdb(const uint8_t cdb[12], DataDirection direction, uint32_t length) {
  auto once = [&] {
    lastCommandSent = false;
    return UsesAspi() ? SendCdbAspi(cdb, direction, length) : SendCdbSpti(cdb, direction, length);
  };
  return once() || ResendWhileTransient(once);
}

// ---------------------------------------------------------------------------------------
// SPTI

bool AtapiDevice::SendCdbSpti(const uint8_t cdb[12], DataDirection direction, uint32_t length) {
  if (hDevice == platform::kInvalidHandle) return false;
  lastCommandSent = true;
  if (!FitsBuffer(direction, length)) {
    FailWithoutSending(cdb);
    return false;
  }
  ClearDataIn(direction, length);
  namespace f = platform::sptd;
  std::memset(&passThroughBlock, 0, sizeof passThroughBlock);
  uint8_t* b = passThroughBlock.block;
  PutLe16(b + f::kLength, f::kHeaderSize);
  b[f::kPathId] = static_cast<uint8_t>(curPort);  // the port, as the drive layer has always sent it
  b[f::kTargetId] = static_cast<uint8_t>(curTarget);
  b[f::kLun] = 0;
  b[f::kCdbLength] = 12;
  b[f::kSenseInfoLength] = 24;
  b[f::kDataIn] = direction;
  PutLe32(b + f::kDataTransferLength, length);
  PutLe32(b + f::kTimeOutValue, WholeSeconds(timeoutSeconds));
  PutLe32(b + f::kSenseInfoOffset, f::kSenseOffset);
  std::memcpy(b + f::kCdb, cdb, 12);
  passThroughBlock.dataBuffer = DataBufferFor(direction, length);

  uint32_t returned = 0;
  cmdTimer.Start(true);
  const bool ok = platform::DeviceIoControl(hDevice, platform::IOCTL_SCSI_PASS_THROUGH_DIRECT,
                                            &passThroughBlock, sizeof passThroughBlock,
                                            &passThroughBlock, sizeof passThroughBlock, &returned);
  cmdTimer.Stop();
  // Read right away: nothing else may touch the thread's last error in between.
  const uint32_t error = ok ? platform::ERROR_SUCCESS : platform::GetLastError();

  const uint8_t* sense = b + f::kSenseOffset;
  std::memcpy(lastStatus.cdb, cdb, 12);
  lastStatus.elapsed = static_cast<double>(cmdTimer.Total());
  lastStatus.timedOut = 0;
  lastStatus.transferLength = platform::GetLe32(b + f::kDataTransferLength);
  lastStatus.senseKey = sense[2] & 0x0F;
  lastStatus.asc = sense[12];
  lastStatus.ascq = sense[13];
  lastStatus.scsiStatus = b[f::kScsiStatus];
  NoteOsError(error);
  // The call fails for every status but GOOD and CHECK CONDITION with sense; sense key 0
  // after a successful call is good.
  if (ok && lastStatus.senseKey == 0) {
    lastStatus.outcome = kOutcomeGood;
    return true;
  }
  // The last error means something only after a failed call; a stale time-out code
  // from an earlier call must not turn a check condition into a time-out.
  if (!ok && error == platform::ERROR_SEM_TIMEOUT) lastStatus.timedOut = 1;
  lastStatus.transferLength = 0;
  lastStatus.outcome = (!ok || lastStatus.timedOut) ? kOutcomeTransportFailure
                                                    : kOutcomeCheckCondition;
  return false;
}

// ---------------------------------------------------------------------------------------
// ASPI

bool AtapiDevice::SendCdbAspi(const uint8_t cdb[12], DataDirection direction, uint32_t length) {
  namespace x = aspi::exec;
  int checkRepeats = 0, busyRepeats = 0;  // counted over the whole call
  for (;;) {
    if (curPort == -1 || curTarget == -1) return false;
    lastCommandSent = true;
    ReapParkedAspi();
    // Without a manager no entry point may be called.
    if (!pfnSendAspiCommand || !FitsBuffer(direction, length)) {
      FailWithoutSending(cdb);
      return false;
    }
    ClearDataIn(direction, length);
    if (!aspiSlot) aspiSlot = std::make_unique<AspiSlot>();
    AspiSlot& slot = *aspiSlot;

    std::memset(aspiRequest, 0, sizeof aspiRequest);
    aspiRequest[aspi::kCmd] = aspi::SC_EXEC_SCSI_CMD;
    aspiRequest[aspi::kHaId] = static_cast<uint8_t>(curPort);
    aspiRequest[aspi::kFlags] = direction == kDataIn    ? aspi::SRB_DIR_IN
                                : direction == kDataOut ? aspi::SRB_DIR_OUT
                                                        : 0;
    aspiRequest[x::kTarget] = static_cast<uint8_t>(curTarget);
    aspiRequest[x::kLun] = static_cast<uint8_t>(curLun);
    PutLe32(aspiRequest + x::kBufLen, length);
    uint8_t* data = DataBufferFor(direction, length);
    std::memcpy(aspiRequest + x::kBufPointer, &data, sizeof data);
    aspiRequest[x::kSenseLen] = 14;
    aspiRequest[x::kCdbLen] = 12;
    std::memcpy(aspiRequest + x::kCdb, cdb, 12);

    slot.event = platform::CreateEvent(true, false);
    if (slot.event != platform::kInvalidHandle) {
      aspiRequest[aspi::kFlags] |= aspi::SRB_EVENT_NOTIFY;
      std::memcpy(aspiRequest + x::kPostProc, &slot.event, sizeof slot.event);
    }
    std::memcpy(slot.srb, aspiRequest, sizeof aspiRequest);
    const bool finished = RunAspiRequest(slot);
    if (finished) std::memcpy(aspiRequest, slot.srb, sizeof aspiRequest);

    const uint8_t* r = aspiRequest;
    const uint8_t haStat = finished ? r[x::kHaStat] : 0;
    lastStatus = CommandStatus{};
    std::memcpy(lastStatus.cdb, cdb, 12);
    lastStatus.elapsed = static_cast<double>(cmdTimer.Total());
    // A wait that ended with the request still pending is a time-out too.
    lastStatus.timedOut = (!finished || haStat == aspi::HASTAT_SRB_TIMEOUT ||
                           haStat == aspi::HASTAT_COMMAND_TIMEOUT) ? 1 : 0;
    if (finished) {
      lastStatus.scsiStatus = r[x::kTargStat];
      lastStatus.senseKey = r[x::kSense + 2] & 0x0F;
      lastStatus.asc = r[x::kSense + 12];
      lastStatus.ascq = r[x::kSense + 13];
      NoteOsError(platform::GetLe32(r + x::kOsError));
    }
    if (finished && r[aspi::kStatus] == aspi::SS_COMP) {
      lastStatus.transferLength = length;
      lastStatus.outcome = kOutcomeGood;
      return true;
    }
    lastStatus.transferLength = 0;
    const uint8_t targetStatus = finished ? r[x::kTargStat] : 0;
    if (targetStatus == aspi::STATUS_CHKCOND) {
      lastStatus.outcome = kOutcomeCheckCondition;
      if (lastStatus.senseKey != 0 || checkRepeats == 5) return false;
      ++checkRepeats;
      platform::Sleep(10);
      continue;
    }
    lastStatus.outcome = kOutcomeTransportFailure;
    if (targetStatus == aspi::STATUS_BUSY && busyRepeats < 5) {
      ++busyRepeats;
      // A stop ends the resends at once: the command fails with the BUSY it got.
      if (!PauseUnlessStopped(1000)) return false;
      ++resendCount;
      continue;
    }
    return false;
  }
}

bool AtapiDevice::RunAspiRequest(AspiSlot& slot) {
  const bool withEvent = slot.event != platform::kInvalidHandle;
  // The wait is twice the command time-out, in whole milliseconds, below INFINITE.
  const double limitMs = static_cast<double>(timeoutSeconds) * 2 * 1000;
  const uint32_t waitMs = !(limitMs > 0) ? 0
                          : limitMs >= 4294967294.0 ? 0xFFFFFFFEu
                                                    : static_cast<uint32_t>(limitMs);
  cmdTimer.Start(true);
  pfnSendAspiCommand(slot.srb);
  if (withEvent) {
    if (RequestStatus(slot.srb) == aspi::SS_PENDING) platform::WaitForSingleObject(slot.event, waitMs);
  } else {
    // No event: poll, but never longer than the wait with an event would last.
    while (RequestStatus(slot.srb) == aspi::SS_PENDING && cmdTimer.Elapsed() * 1000 < waitMs)
      platform::Sleep(0);
  }
  cmdTimer.Stop();
  if (RequestStatus(slot.srb) != aspi::SS_PENDING) {
    if (withEvent) platform::CloseHandle(slot.event);
    slot.event = platform::kInvalidHandle;
    return true;
  }
  // Still pending: the manager may yet write into this block, its data buffer, and
  // signal its event. All three are handed to a parked slot that lives until the
  // request completes; the object goes on with a fresh block and a fresh buffer.
  uint8_t* data = nullptr;
  std::memcpy(&data, slot.srb + aspi::exec::kBufPointer, sizeof data);
  if (data != nullptr && (data == readBuf || data == writeBuf)) {
    const bool read = data == readBuf;
    uint8_t*& buffer = read ? readBuf : writeBuf;
    uint32_t& len = read ? readLen : writeLen;
    uint32_t& cap = read ? readCap : writeCap;
    const uint32_t used = len, capacity = cap;
    slot.retiredBuffer = buffer;
    buffer = nullptr;
    len = cap = 0;
    // A failed allocation leaves the buffer at length and capacity 0: later commands
    // that need it fail without reaching the transport.
    if (Grow(buffer, len, cap, capacity)) len = used;
  }
  parkedAspi.push_back(std::move(aspiSlot));
  return false;
}

void AtapiDevice::ReapParkedAspi() {
  for (auto it = parkedAspi.begin(); it != parkedAspi.end();) {
    AspiSlot& slot = **it;
    if (RequestStatus(slot.srb) == aspi::SS_PENDING) {
      ++it;
      continue;
    }
    if (slot.event != platform::kInvalidHandle) platform::CloseHandle(slot.event);
    FreeBuffer(slot.retiredBuffer);
    it = parkedAspi.erase(it);
  }
}

// ---------------------------------------------------------------------------------------
// Time-out and waiting

void AtapiDevice::SetTimeout(float seconds) {
  timeoutSeconds = seconds;
  if (!UsesAspi() || !pfnSendAspiCommand) return;
  // Get/set time-outs, "set", for every adapter, target and LUN; its status is not used.
  alignas(8) uint8_t request[16] = {};
  request[aspi::kCmd] = aspi::SC_GETSET_TIMEOUTS;
  request[aspi::kHaId] = 0xFF;
  request[aspi::kFlags] = aspi::timeouts::kFlagSet;
  request[aspi::timeouts::kTarget] = 0xFF;
  request[aspi::timeouts::kLun] = 0xFF;
  PutLe32(request + aspi::timeouts::kTimeout, WholeSeconds(seconds));
  pfnSendAspiCommand(request);
}

void AtapiDevice::SetTransientRetry(double limitSeconds) { transientLimitSeconds = limitSeconds; }

void AtapiDevice::SetStopCheck(std::function<bool()> stopRequested) {
  stopCheck = std::move(stopRequested);
}

bool AtapiDevice::StopRequested() const { return stopCheck && stopCheck(); }

bool AtapiDevice::StopAsked(const std::function<bool()>& stopRequested) const {
  return (stopRequested && stopRequested()) || StopRequested();
}

bool AtapiDevice::PauseUnlessStopped(uint32_t milliseconds,
                                     const std::function<bool()>& stopRequested) {
  for (uint32_t left = milliseconds;;) {
    if (StopAsked(stopRequested)) return false;
    if (left == 0) return true;
    const uint32_t step = left < kStopPollMs ? left : kStopPollMs;
    platform::Sleep(step);
    left -= step;
  }
}

bool AtapiDevice::TransientAnswer() const {
  if (!lastCommandSent) return false;
  const CommandStatus& s = lastStatus;
  return s.scsiStatus == platform::kScsiStatusBusy ||
         (s.outcome == kOutcomeCheckCondition && s.senseKey == 0x02 && s.asc == 0x04 && s.ascq == 0x01);
}

bool AtapiDevice::RetryTransient(const std::function<bool()>& send) {
  return send() || ResendWhileTransient(send);
}

bool AtapiDevice::ResendWhileTransient(const std::function<bool()>& send) {
  if (!(transientLimitSeconds > 0) || resendingTransient || !TransientAnswer()) return false;
  resendingTransient = true;
  HiTimer watch;
  watch.Start(true);
  double waited = 0;  // the sleeps alone, for a machine without a counter
  bool ok = false;
  while (!ok && TransientAnswer()) {
    if (StopRequested()) break;
    const double seconds = watch.HasCounter() ? static_cast<double>(watch.Elapsed()) : waited;
    if (seconds >= transientLimitSeconds) break;
    platform::Sleep(kTransientPollMs);
    waited += kTransientPollMs / 1000.0;
    ++resendCount;
    ok = send();
  }
  watch.Stop();
  resendingTransient = false;
  return ok;
}

bool AtapiDevice::WaitReady(double limitSeconds, uint32_t pollMs,
                            const std::function<bool()>& stopRequested) {
  const bool limited = limitSeconds > 0;
  if (limited) rateTimer.Start(true);
  bool result = false;
  bool expired = false;
  for (;;) {
    const uint8_t cdb[12] = {0x00};  // TEST UNIT READY
    result = SendCdb(cdb, kDataIn, 16);
    // Without a drive the status is the previous command's: there is nothing to wait for.
    if (!lastCommandSent) break;
    const bool becomingReady = (lastStatus.senseKey == 0x02 && lastStatus.asc == 0x04) ||
                               lastStatus.senseKey == 0x06;
    if (!becomingReady) break;
    if (limited && rateTimer.Elapsed() >= limitSeconds) {
      expired = true;
      break;
    }
    if (!PauseUnlessStopped(pollMs, stopRequested)) {
      result = false;
      break;
    }
  }
  if (limited) rateTimer.Stop();
  return expired ? false : result;
}
