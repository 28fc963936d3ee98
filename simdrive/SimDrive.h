// The simulated drive: answers a CDB with a status, sense and data as an MMC drive does.
//
// One SimDrive is one drive with the disc it holds. Commands go through a table of
// operation code -> handler (Handlers.h); an opcode without a handler ends in CHECK
// CONDITION, ILLEGAL REQUEST / INVALID COMMAND OPERATION CODE.
//
// Time is modelled: each command takes a duration (the drive's latency plus the data
// at its transfer rate) by which it moves the platform's simulated clock; nothing waits
// for real. Every command is logged, and faults can be injected on the Nth command or
// on an opcode.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Devices.h"
#include "simdrive/Profile.h"
#include "simdrive/StateData.h"
#include "simdrive/StateMeasure.h"
#include "simdrive/StateMmc.h"
#include "simdrive/StateSettings.h"

namespace simdrive {

// Sense data as the drive reports it.
struct Sense {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
};

// Status bytes (SAM).
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusBusy = 0x08;
inline constexpr uint8_t kStatusReservationConflict = 0x18;
inline constexpr uint8_t kStatusTaskSetFull = 0x28;

enum class FaultKind {
  kCheckCondition,    // CHECK CONDITION with the given sense
  kBusy,              // BUSY status, no sense
  kNotReady,          // CHECK CONDITION, 2/04/01 (becoming ready)
  kUnitAttention,     // CHECK CONDITION, 6/29/00 (power on or reset)
  kTimeOut,           // no answer: the transport times out after the request's time-out
  kTransportFailure,  // the transport fails without a SCSI status
  kStatusOnly,        // the status byte in Fault::status, with no sense at all
};

struct Fault {
  FaultKind kind = FaultKind::kCheckCondition;
  Sense sense;             // kCheckCondition only
  uint32_t atCommand = 0;  // acts from this drive's Nth command on (1-based); 0 = from the next
  int opcode = -1;         // acts only on this operation code; -1 = any
  int times = 1;           // commands it acts on; -1 = every one
  uint8_t status = kStatusCheckCondition;  // kStatusOnly only
};

// kOtherStatus: a status other than GOOD, CHECK CONDITION and BUSY, or CHECK CONDITION
// without sense.
enum class LogOutcome { kGood, kCheckCondition, kBusy, kTimedOut, kTransportFailure, kOtherStatus };

struct LogEntry {
  std::array<uint8_t, 16> cdb{};
  uint8_t cdbLength = 0;
  uint8_t direction = 2;  // 0 out, 1 in, 2 none
  uint32_t length = 0;    // bytes the transport offered
  uint32_t transferred = 0;
  LogOutcome outcome = LogOutcome::kGood;
  Sense sense;
  int64_t durationNs = 0;
  bool faulted = false;  // an injected fault decided the answer
};

// What a handler sees of a command.
struct CommandContext {
  const uint8_t* cdb;
  uint8_t cdbLength;
  uint8_t direction;  // 0 out, 1 in, 2 none
  uint8_t* data;      // null when there is no data phase
  uint32_t length;    // bytes of data the transport offers (the buffer size)
};

// What a handler answers.
struct Reply {
  uint8_t status = kStatusGood;
  Sense sense;
  uint32_t transferred = 0;  // bytes moved into or out of the data buffer
  int64_t extraNs = 0;       // modelled time beyond the drive's latency and transfer time

  static Reply Good(uint32_t transferred = 0) {
    Reply r;
    r.transferred = transferred;
    return r;
  }
  static Reply Check(uint8_t key, uint8_t asc, uint8_t ascq) {
    Reply r;
    r.status = kStatusCheckCondition;
    r.sense = Sense{key, asc, ascq};
    return r;
  }
};

class SimDrive {
 public:
  SimDrive(Profile drive, Profile disc);

  // Runs one command: faults first, then the handler; moves the simulated clock by the
  // modelled duration and logs the command.
  platform::PassThroughResult Execute(const platform::PassThroughRequest& request);

  // Faults.
  void InjectFault(const Fault& fault);
  void ClearFaults();

  // The command log, oldest first. It keeps the latest commands only: when it reaches
  // kLogLimit entries the older half is dropped, so a long run cannot eat the memory.
  static constexpr size_t kLogLimit = 65536;
  std::vector<LogEntry> Log() const;
  void ClearLog();
  uint32_t CommandCount() const;

  // Puts another disc in (a unit attention follows, as after a real disc change).
  void LoadDisc(Profile disc);

  // The drive's eject button, pressed by the user: opens the tray, or pulls it back in
  // (a disc on it then spins up and a unit attention follows). A tray already there
  // stays as it is; a locked tray (PREVENT ALLOW MEDIUM REMOVAL) stays in and the drive
  // reports an eject request event instead.
  void OpenTray();
  void CloseTray();

  // --- state, for the handlers (called with the drive's lock held by Execute)
  const Profile& DriveProfile() const { return drive_; }
  const Profile& DiscProfile() const { return disc_; }
  bool DiscPresent() const;
  // True while the disc is still spinning up after it was loaded.
  bool BecomingReady() const;
  // The drive's one readiness state, which every command that needs the medium reports
  // before anything else (and REQUEST SENSE reports as the current sense): the tray open
  // 2/3A/02, no disc in the closed tray 2/3A/01, a disc still spinning up 2/04/01, a
  // format, close or flush running in the background 2/04/04, 2/04/07 or 2/04/08. False
  // (sense untouched) when the medium is ready.
  bool MediumNotReady(Sense* sense) const;
  // Moves the tray out or in, for START STOP UNIT and the eject button; false when it
  // was already there.
  bool MoveTrayOut();
  bool MoveTrayIn();
  // The sense REQUEST SENSE reports now; clears a pending unit attention.
  Sense TakeCurrentSense();
  bool unitAttention = false;
  // Each command group keeps its own state.
  MmcState mmc;          // HandlersMmc.cpp: tray, speed, mode pages, ...
  DataState data;        // HandlersData.cpp: written data, timing of transfers and seeks, ...
  MeasureState measure;  // HandlersVendor.cpp: the measurement mode and the pickup, ...
  SettingsState settings;  // HandlersSettings.cpp: book types, write features

 private:
  int64_t LatencyNs() const;
  int64_t TransferNs(uint32_t bytes) const;

  mutable std::mutex lock_;
  Profile drive_;
  Profile disc_;
  int64_t discLoadedNs_ = 0;
  uint32_t commandCount_ = 0;
  uint64_t answeredCount_ = 0;  // commands a handler answered ("slow_every" counts these)
  std::vector<Fault> faults_;
  std::vector<LogEntry> log_;
};

// Nanoseconds on the clock the model runs on (the simulated clock when active).
int64_t ModelNowNs();

}  // namespace simdrive
