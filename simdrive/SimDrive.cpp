/*
 * Models one optical drive answering SCSI pass-through commands, with its modelled time,
 * readiness, tray, injected faults and command log. Execute is the single path for a command: it
 * tries the injected faults first, then the handler table, then works out the modelled duration,
 * builds the status and fixed-format sense, logs the entry and moves the simulated clock. The
 * public entry points take lock_. MoveTrayOut, MoveTrayIn, MediumNotReady and TakeCurrentSense do
 * not take it, so their callers must already hold it, as handlers do inside Execute. The
 * unitAttention flag is set by disc and tray changes and cleared by whichever path reports it
 * first.
 */
#include "simdrive/SimDrive.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/Clock.h"
#include "simdrive/Handlers.h"

namespace simdrive {

// Values from the simulated clock and from steady_clock do not share an origin, so only times read
// while the same clock is active can be compared.
int64_t ModelNowNs() {
  if (platform::SimulatedTimeActive()) return platform::SimulatedNow();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SimDrive::SimDrive(Profile drive, Profile disc)
    : drive_(std::move(drive)), disc_(std::move(disc)), discLoadedNs_(ModelNowNs()) {
  // Runs in the body, once every member, including both profiles, has been initialised, because
  // Reset receives the whole drive.
  data.Reset(*this);
}

int64_t SimDrive::LatencyNs() const { return drive_.GetInt("latency_us", 200) * 1000; }

int64_t SimDrive::TransferNs(uint32_t bytes) const {
  // The profile gives KiB/s; multiplying by 1024 gives bytes per second. Clamping to at least 1
  // keeps a zero or negative rate from dividing by zero. With the default of 20000, 2048 bytes
  // take 2048e9 / 20,480,000 = 100,000 ns.
  const int64_t rate = std::max<int64_t>(1, drive_.GetInt("rate_kib_s", 20000)) * 1024;
  // Even 2^32 - 1 bytes times 1e9 stays below the int64 limit.
  return static_cast<int64_t>(bytes) * 1'000'000'000 / rate;
}

bool SimDrive::DiscPresent() const { return !mmc.trayOpen && disc_.GetInt("present", 1) != 0; }

bool SimDrive::BecomingReady() const {
  const int64_t now = ModelNowNs();
  // Two separate windows: the disc's spinup_ms after LoadDisc or construction, and readyAtNs set
  // by MoveTrayIn. With spinup_ms 0 the first test is never true.
  return now - discLoadedNs_ < disc_.GetInt("spinup_ms", 0) * 1'000'000 || now < mmc.readyAtNs;
}

// The order of the tests sets the precedence: an open tray hides a missing disc, which hides
// spin-up, which hides a background operation.
bool SimDrive::MediumNotReady(Sense* sense) const {
  Sense s;
  uint8_t ascq = 0;
  if (mmc.trayOpen) {
    s = Sense{0x02, 0x3A, 0x02};  // medium not present, tray open
  } else if (disc_.GetInt("present", 1) == 0) {
    s = Sense{0x02, 0x3A, 0x01};  // medium not present, tray closed
  } else if (BecomingReady()) {
    s = Sense{0x02, 0x04, 0x01};  // becoming ready
  } else if (data.OperationInProgress(ModelNowNs(), &ascq)) {
    s = Sense{0x02, 0x04, ascq};  // format, operation or long write in progress
  } else {
    return false;
  }
  *sense = s;
  return true;
}

// A pending unit attention is reported once and cleared. Otherwise the readiness sense is
// returned, or an all-zero sense when the medium is ready, because s starts zeroed.
Sense SimDrive::TakeCurrentSense() {
  if (unitAttention) {
    unitAttention = false;
    return Sense{0x06, 0x28, 0x00};  // not ready to ready change, medium may have changed
  }
  Sense s;
  (void)MediumNotReady(&s);
  return s;
}

void SimDrive::LoadDisc(Profile disc) {
  std::lock_guard<std::mutex> hold(lock_);
  disc_ = std::move(disc);
  // Restarts the spinup_ms window that BecomingReady measures.
  discLoadedNs_ = ModelNowNs();
  data.Reset(*this);
  measure.DiscLoaded();
  unitAttention = true;
  mmc.DiscChanged();
  settings.DiscChanged();
}

void SimDrive::OpenTray() {
  std::lock_guard<std::mutex> hold(lock_);
  // A locked tray stays in; the drive tells the host that the user asked for the disc.
  if (mmc.Locked()) {
    mmc.mediaEvent = 1;  // eject request
    return;
  }
  (void)MoveTrayOut();
}

void SimDrive::CloseTray() {
  std::lock_guard<std::mutex> hold(lock_);
  (void)MoveTrayIn();
}

// Called without taking the lock: callers hold it already.
bool SimDrive::MoveTrayOut() {
  if (mmc.trayOpen) return false;
  mmc.trayOpen = true;
  mmc.stopped = true;
  if (disc_.GetInt("present", 1) != 0) mmc.mediaEvent = 3;  // media removal
  return true;
}

bool SimDrive::MoveTrayIn() {
  if (!mmc.trayOpen) return false;
  mmc.trayOpen = false;
  mmc.stopped = false;
  if (disc_.GetInt("present", 1) != 0) {
    const int64_t trayNs = drive_.GetInt("tray_ms", 1000) * 1'000'000;
    const int64_t spinNs = drive_.GetInt("spin_up_ms", 800) * 1'000'000;
    mmc.mediaEvent = 2;  // new media
    // With the defaults, 1000 ms tray plus 800 ms spin-up, the drive reports becoming ready for
    // 1.8 s of model time.
    mmc.readyAtNs = ModelNowNs() + trayNs + spinNs;
    measure.DiscLoaded();
    unitAttention = true;
  }
  return true;
}

void SimDrive::InjectFault(const Fault& fault) {
  std::lock_guard<std::mutex> hold(lock_);
  Fault f = fault;
  // After 5 commands, a fault with atCommand 0 acts from the 6th command on.
  if (f.atCommand == 0) f.atCommand = commandCount_ + 1;
  faults_.push_back(f);
}

void SimDrive::ClearFaults() {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.clear();
}

std::vector<LogEntry> SimDrive::Log() const {
  std::lock_guard<std::mutex> hold(lock_);
  return log_;
}

void SimDrive::ClearLog() {
  std::lock_guard<std::mutex> hold(lock_);
  log_.clear();
}

uint32_t SimDrive::CommandCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return commandCount_;
}

platform::PassThroughResult SimDrive::Execute(const platform::PassThroughRequest& request) {
  std::lock_guard<std::mutex> hold(lock_);
  // Counts every command, including faulted ones and unknown opcodes; Fault::atCommand is compared
  // against this count.
  ++commandCount_;
  // Direction 2 means no data phase. A null buffer or zero length also counts as none, so the
  // length, and with it the residue, is 0.
  const bool hasData = request.direction != 2 && request.data != nullptr && request.length > 0;
  const uint32_t length = hasData ? request.length : 0;
  const uint8_t opcode = request.cdbLength > 0 ? request.cdb[0] : 0;

  LogEntry entry;
  entry.cdbLength = std::min<uint8_t>(request.cdbLength, 16);
  std::copy_n(request.cdb, entry.cdbLength, entry.cdb.begin());
  entry.direction = hasData ? request.direction : 2;
  entry.length = length;

  platform::PassThroughResult result;
  Reply reply;
  // Faulted answers keep only this latency. They get no transfer time or extraNs, and a time-out
  // replaces the latency.
  int64_t duration = LatencyNs();
  bool decided = false;
  bool senseless = false;  // a status without sense bytes
  // Only the first matching fault acts, because of the break below. Exhausted faults (times 0)
  // stay in the list and are skipped. Faults with times -1 are never decremented.
  for (Fault& f : faults_) {
    if (f.times == 0 || commandCount_ < f.atCommand || (f.opcode >= 0 && f.opcode != opcode))
      continue;
    if (f.times > 0) --f.times;
    decided = true;
    entry.faulted = true;
    switch (f.kind) {
      case FaultKind::kCheckCondition:
        reply = Reply::Check(f.sense.key, f.sense.asc, f.sense.ascq);
        break;
      case FaultKind::kBusy:
        reply.status = kStatusBusy;
        break;
      case FaultKind::kNotReady:
        reply = Reply::Check(0x02, 0x04, 0x01);
        break;
      case FaultKind::kUnitAttention:
        reply = Reply::Check(0x06, 0x29, 0x00);
        break;
      case FaultKind::kTimeOut: {
        // No answer: the transport gives up after the request's time-out (an hour
        // stands for "no limit").
        const int64_t seconds = request.timeoutSeconds ? request.timeoutSeconds : 3600;
        duration = seconds * 1'000'000'000;
        result.osError = platform::ERROR_SEM_TIMEOUT;
        break;
      }
      case FaultKind::kTransportFailure:
        result.osError = platform::ERROR_IO_DEVICE;
        break;
      case FaultKind::kStatusOnly:
        reply.status = f.status;
        senseless = true;
        break;
    }
    break;
  }
  if (!decided) {
    const HandlerRow* row = FindHandler(opcode);
    if (row == nullptr || request.cdbLength == 0) {
      reply = Reply::Check(0x05, 0x20, 0x00);  // invalid command operation code
    } else if (row->reportsUnitAttention && unitAttention) {
      unitAttention = false;
      reply = Reply::Check(0x06, 0x28, 0x00);
    } else {
      CommandContext command{request.cdb, request.cdbLength, entry.direction,
                             hasData ? request.data : nullptr, length};
      reply = row->handler(*this, command);
      // Every slow_every-th command answered takes slow_ms longer, as real drives now and
      // then take far longer over one command.
      ++answeredCount_;
      const int64_t slowEvery = drive_.GetInt("slow_every", 0);
      // With slow_every 3, the 3rd, 6th and later answered commands each get slow_ms more (60 ms
      // by default).
      if (slowEvery > 0 && answeredCount_ % static_cast<uint64_t>(slowEvery) == 0)
        duration += std::max<int64_t>(0, drive_.GetInt("slow_ms", 60)) * 1'000'000;
    }
    // Clamping keeps the residue below from underflowing and bases the transfer time on the
    // offered buffer.
    reply.transferred = std::min(reply.transferred, length);
    duration += TransferNs(reply.transferred) + reply.extraNs;
  }

  if (result.osError != 0) {
    // Without a SCSI status, the whole buffer counts as not transferred.
    result.residue = length;
    entry.outcome = result.osError == platform::ERROR_SEM_TIMEOUT ? LogOutcome::kTimedOut
                                                                   : LogOutcome::kTransportFailure;
  } else {
    result.status = reply.status;
    result.residue = length - reply.transferred;
    entry.transferred = reply.transferred;
    entry.sense = reply.sense;
    // A kStatusOnly fault with status 0x02 sends no sense bytes and is logged as kOtherStatus.
    if (reply.status == kStatusCheckCondition && !senseless) {
      // Fixed-format sense, 18 bytes (SPC).
      result.sense[0] = 0x70;
      result.sense[2] = reply.sense.key & 0x0F;
      // The additional length of 10 plus the 8 header bytes gives the 18 bytes.
      result.sense[7] = 10;
      result.sense[12] = reply.sense.asc;
      result.sense[13] = reply.sense.ascq;
      result.senseLength = 18;
      entry.outcome = LogOutcome::kCheckCondition;
    } else {
      entry.outcome = reply.status == kStatusGood   ? LogOutcome::kGood
                      : reply.status == kStatusBusy ? LogOutcome::kBusy
                                                    : LogOutcome::kOtherStatus;
    }
  }
  result.durationNs = duration;
  entry.durationNs = duration;
  // When 65536 entries are reached, the oldest 32768 are dropped before appending.
  if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
  log_.push_back(entry);
  // Advanced while the lock is still held, so concurrent commands add their durations one after
  // another.
  platform::AdvanceSimulatedTime(duration);
  return result;
}

}  // namespace simdrive
