// State of the simulated drive kept by the vendor measurement commands (DFh, F3h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simdrive {

// The disc's error profile, read from the disc profile's keys (simdrive/README.md).
// Levels are counts per group of the disc's family: C1 and C2 per 75-sector sample of a
// CD, PI and PIF per 16-sector ECC block of a DVD, LDC and BIS per 32-sector cluster of
// a BD. Bursts, unreadable regions and slips are in sectors for every family.
struct ErrorProfile {
  struct Burst {
    int64_t lba = 0;
    int64_t length = 0;
    double c1 = 0;
    double c2 = 0;
  };
  struct Region {
    int64_t lba = 0;
    int64_t length = 0;
  };
  // The pickup loses the track where it first passes lba and lands offset sectors on
  // (back when negative).
  struct Slip {
    int64_t lba = 0;
    int64_t offset = 0;
  };
  // The pickup holds still where it first passes lba, for ns of modelled time (a drive
  // recalibrating, or retrying a scratch), then follows the track again.
  struct Pause {
    int64_t lba = 0;
    int64_t ns = 0;
  };
  double c1Base = 0, c2Base = 0;
  double c1Rise = 0, c2Rise = 0;  // added at the last sector, growing with the square
  double piBase = 0, pifBase = 0, piRise = 0, pifRise = 0;   // DVD, per ECC block
  double ldcBase = 0, bisBase = 0, ldcRise = 0, bisRise = 0; // BD, per cluster
  int64_t blocks = 0;             // sectors of the disc; the pickup stops at the end
  std::vector<Burst> bursts;      // c1/c2 hold the family's first and second counter
  std::vector<Region> unreadable;
  std::vector<Region> unmeasured;  // DVD/BD groups here read 208 in both counters
  std::vector<Slip> slips;
  std::vector<Pause> pauses;
  // ATIP (CD) or ADIP (DVD) errors, in errors per 100 units (per cent): a base level, a
  // rise towards the end, and bursts (c1 = errors, c2 = continuous errors).
  double atipBase = 0, atipRise = 0, atipContBase = 0, atipContRise = 0;
  std::vector<Burst> atipBursts;
  double unitsPerSector = 1;  // ATIP frames (CD, 1) or ADIP units (DVD) a sector carries
  int64_t capacity = 0;       // sectors the ATIP/ADIP runs over (the recordable area)
  std::string source;  // the keys it was read from, to notice a changed disc
};

// The ATIP/ADIP error count (DF 98 starts one): the units read, the errors and the
// continuous errors since then, over the sectors the pickup followed (in measurement
// mode) or the drive wrote (outside it). Fractions carry over to the next count.
struct AtipCount {
  bool armed = false;
  int64_t countedFrom = 0;  // measurement mode: the sectors before this are counted
  double units = 0, errors = 0, continuous = 0;
};

struct MeasureState {
  uint8_t mode = 0;          // DF 07: 0 error rate (C1/C2), 1 ATIP/ADIP
  bool measuring = false;    // DF 01 00 entered, DF 01 01 left
  int64_t warmUpFromNs = -1; // counters read 208 for a while from here; -1 = not started
  // The pickup as the measurement sees it: at `pickup` (with the fraction of a sector)
  // at pickupNs, moving on at the read speed while the drive follows the track. The
  // data group's pickup (DataState::pickupLba) is kept in step both ways: a seek or read
  // of the data group shows as a change of it.
  double pickup = 0;
  int64_t pickupNs = 0;
  int64_t seenDataPickup = -1;
  int64_t seenDataStream = -1;  // DataState::streamLba as last seen: a seek changes it
  // The counters cover the sectors from countedFrom up to the pickup.
  int64_t countedFrom = 0;
  double c1Carry = 0, c2Carry = 0;  // fractions of a count carried to the next reading
  // The DVD and BD counters measure groups of 16 or 32 sectors counted from where the
  // pickup last landed (a seek, a read, a slip); each reading reports the group after
  // the one it reported before, waiting for the pickup to pass it.
  int64_t groupFrom = 0;
  int64_t lastGroup = -1;  // -1: none reported since the pickup landed
  ErrorProfile errors;
  std::vector<bool> slipped;  // per slip of the profile: it has happened
  // Per pause of the profile: it has happened since the disc was loaded or the
  // measurement started. A seek does not bring a pause back (a drive that has
  // recalibrated goes on), but it ends one in progress.
  std::vector<bool> paused;
  int64_t pausedUntilNs = 0;  // the pickup holds still until then
  AtipCount atip;

  // Another disc is in the drive, or the tray closed over one, or a measurement starts
  // (DF 01 00, an F3 drive's first block-error reading): the pauses lie ahead again.
  void DiscLoaded() {
    paused.assign(paused.size(), false);
    pausedUntilNs = 0;
  }
  void MeasurementStarted() { DiscLoaded(); }
};

}  // namespace simdrive
