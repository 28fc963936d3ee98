// The vendor command families DFh and F3h of the simulated drive.
//
// Both opcodes carry sub-commands in the bytes after the opcode. A drive answers a
// family only when its profile lists it in "vendor_commands"; other drives answer
// ILLEGAL REQUEST / INVALID COMMAND OPERATION CODE, as a drive of another make does.
//
// The C1/C2 measurement (DF family): DF 07 selects the measurement, DF 01 enters and
// leaves the measurement mode, DF 97 probes it, DF A0 seeks by BCD MSF, DF 82 reads the
// position (page 9) and the counters (page 5). The block-error counters (F3 0E) report
// C1/C2 of a CD for drives that read CDs that way, PI/PIF per ECC block of a DVD
// (family 0, groups of 16 sectors) and LDC/BIS per cluster of a BD (family 1, 32).
//
// In measurement mode the pickup follows the track at the set speed, on the modelled
// clock; the counters report the errors of the sectors passed since the last reading,
// taken from the disc profile's error levels. For a while after the measurement starts
// the counters of a CD or DVD read 208 (00D0h), as those drives report while the
// measurement warms up; a BD's count from the first reading.
//
// The ATIP/ADIP measurement (DF 07 01): DF 90 sets it up, DF 98 starts a new error
// count, DF 82 page 5 reports the count (errors, continuous errors, on a DVD the ADIP
// units read) and page 9 the position (BCD MSF on a CD, a 24-bit address on a DVD). The
// count also runs outside measurement mode, over the sectors the drive writes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "simdrive/Fields.h"
#include "simdrive/Handlers.h"

namespace simdrive {
namespace {

constexpr uint16_t kWarmingUp = 208;
constexpr int64_t kNsPerSecond = 1'000'000'000;

// ---- Profile reading

bool AnswersFamily(const SimDrive& drive, const char* family) {
  std::stringstream list(drive.DriveProfile().Get("vendor_commands"));
  std::string item;
  while (std::getline(list, item, ',')) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item == family) return true;
  }
  return false;
}

// "a:b:c:d, a:b:c:d, ..." -> rows of numbers; malformed items are dropped.
std::vector<std::vector<double>> NumberRows(const std::string& text, size_t width) {
  std::vector<std::vector<double>> rows;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    std::vector<double> row;
    std::stringstream fields(item);
    std::string field;
    bool ok = true;
    while (std::getline(fields, field, ':')) {
      char* end = nullptr;
      const double v = std::strtod(field.c_str(), &end);
      // Beyond any address or level (a profile made in code, which no check has seen).
      if (end == field.c_str() || !std::isfinite(v) || std::fabs(v) > 1e15) ok = false;
      row.push_back(v);
    }
    if (ok && row.size() == width) rows.push_back(row);
  }
  return rows;
}

const ErrorProfile& Errors(SimDrive& drive) {
  const Profile& disc = drive.DiscProfile();
  static const char* const kKeys[] = {
      "blocks",   "c1_base",  "c2_base",  "c1_rise",      "c2_rise",    "pi_base",
      "pif_base", "pi_rise",  "pif_rise", "ldc_base",     "bis_base",   "ldc_rise",
      "bis_rise", "error_bursts", "unreadable", "unmeasured", "track_slips", "pauses",
      "atip_base", "atip_rise", "atip_cont_base", "atip_cont_rise", "atip_bursts",
      "adip_units_per_sector"};
  std::string source;
  for (const char* key : kKeys) source += disc.Get(key) + '\n';
  ErrorProfile& e = drive.measure.errors;
  if (e.source == source) return e;
  e = ErrorProfile{};
  e.source = source;
  auto number = [&disc](const char* key) { return std::strtod(disc.Get(key, "0").c_str(), nullptr); };
  e.c1Base = number("c1_base");
  e.c2Base = number("c2_base");
  e.c1Rise = number("c1_rise");
  e.c2Rise = number("c2_rise");
  e.piBase = number("pi_base");
  e.pifBase = number("pif_base");
  e.piRise = number("pi_rise");
  e.pifRise = number("pif_rise");
  e.ldcBase = number("ldc_base");
  e.bisBase = number("bis_base");
  e.ldcRise = number("ldc_rise");
  e.bisRise = number("bis_rise");
  e.blocks = disc.GetInt("blocks", 0);
  for (const auto& r : NumberRows(disc.Get("error_bursts"), 4))
    e.bursts.push_back({static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1]), r[2], r[3]});
  for (const auto& r : NumberRows(disc.Get("unreadable"), 2))
    e.unreadable.push_back({static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1])});
  for (const auto& r : NumberRows(disc.Get("unmeasured"), 2))
    e.unmeasured.push_back({static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1])});
  for (const auto& r : NumberRows(disc.Get("track_slips"), 2))
    e.slips.push_back({static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1])});
  // At most ten minutes each (a profile made in code has seen no check).
  for (const auto& r : NumberRows(disc.Get("pauses"), 2))
    e.pauses.push_back({static_cast<int64_t>(r[0]),
                        static_cast<int64_t>(std::clamp(r[1], 0.0, 600'000.0)) * 1'000'000});
  e.atipBase = number("atip_base");
  e.atipRise = number("atip_rise");
  e.atipContBase = number("atip_cont_base");
  e.atipContRise = number("atip_cont_rise");
  for (const auto& r : NumberRows(disc.Get("atip_bursts"), 4))
    e.atipBursts.push_back({static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1]), r[2], r[3]});
  // A DVD+R ADIP word spans four sectors and carries 52 units: 13 units a sector.
  e.unitsPerSector = drive.data.Family() == DiscFamily::kCd
                         ? 1.0
                         : std::max(0.0, std::strtod(disc.Get("adip_units_per_sector", "13").c_str(), nullptr));
  drive.measure.slipped.assign(e.slips.size(), false);
  drive.measure.paused.assign(e.pauses.size(), false);
  return e;
}

bool Unreadable(const ErrorProfile& e, int64_t lba) {
  for (const auto& r : e.unreadable)
    if (lba >= r.lba && lba < r.lba + r.length) return true;
  return false;
}

// Some sector of from .. from + size - 1 lies in one of the regions.
bool Touches(const std::vector<ErrorProfile::Region>& regions, int64_t from, int64_t size) {
  for (const auto& r : regions)
    if (from < r.lba + r.length && r.lba < from + size) return true;
  return false;
}

// Two levels of a profile at lba, where share is how far along the disc it lies (0 to
// 1): each its base plus its rise times the square of the share, plus the bursts that
// cover lba.
void LevelsAt(int64_t lba, double share, const double base[2], const double rise[2],
              const std::vector<ErrorProfile::Burst>& bursts, double* first, double* second) {
  const double f = std::clamp(share, 0.0, 1.0);
  *first = base[0] + rise[0] * f * f;
  *second = base[1] + rise[1] * f * f;
  for (const auto& b : bursts)
    if (lba >= b.lba && lba < b.lba + b.length) {
      *first += b.c1;
      *second += b.c2;
    }
}

// C1 and C2 of one sector: a seventy-fifth of the sample levels.
void SectorErrors(const ErrorProfile& e, int64_t lba, double* c1, double* c2) {
  const double base[2] = {e.c1Base, e.c2Base}, rise[2] = {e.c1Rise, e.c2Rise};
  const double share = e.blocks > 0 ? static_cast<double>(lba) / static_cast<double>(e.blocks) : 0;
  LevelsAt(lba, share, base, rise, e.bursts, c1, c2);
  *c1 /= 75.0;
  *c2 /= 75.0;
}

// ---- The pickup

// The last sector the data commands can reach.
int64_t LastSector(SimDrive& drive) {
  const int64_t readable = drive.data.ReadableBlocks();
  const int64_t blocks = readable > 0 ? readable : Errors(drive).blocks;
  return blocks > 0 ? blocks - 1 : INT32_MAX;
}

// The ATIP/ADIP measurement runs over the whole recordable area, written or not.
bool MeasuringAtip(const SimDrive& drive) { return drive.measure.measuring && drive.measure.mode == 1; }

int64_t AtipLastSector(SimDrive& drive) {
  const int64_t end = std::max<int64_t>(drive.data.CapacityBlocks(), drive.data.ReadableBlocks());
  return end > 0 ? end - 1 : LastSector(drive);
}

// The pickup stops at the last sector it can measure: the last recorded one (the ATIP
// and ADIP run over the whole recordable area).
int64_t PickupLimit(SimDrive& drive) {
  if (MeasuringAtip(drive)) return AtipLastSector(drive);
  return LastSector(drive);
}

// User-data sectors a second at 1X of the disc's family.
double SectorsPerX(DiscFamily family) {
  switch (family) {
    case DiscFamily::kDvd: return 1385000.0 / 2048;
    case DiscFamily::kBd: return 4495000.0 / 2048;
    default: return 75.0;
  }
}

// The pickup follows the track only while it measures: always for the block-error
// counters of the F3 family, in measurement mode for the DF family.
bool Following(const SimDrive& drive) {
  return drive.measure.measuring || AnswersFamily(drive, "f3");
}

void MovePickup(SimDrive& drive, int64_t lba) {
  MeasureState& m = drive.measure;
  m.pickup = static_cast<double>(lba);
  m.pickupNs = ModelNowNs();
  m.countedFrom = lba;
  m.groupFrom = lba;
  m.lastGroup = -1;
  m.c1Carry = m.c2Carry = 0;
  m.atip.countedFrom = lba;
  std::fill(m.slipped.begin(), m.slipped.end(), false);  // after a seek the track may slip again
  m.pausedUntilNs = 0;  // a pause in progress ends; one that has happened stays done
  drive.data.pickupLba = drive.data.streamLba = static_cast<uint32_t>(std::max<int64_t>(0, lba));
  m.seenDataPickup = drive.data.pickupLba;
  m.seenDataStream = drive.data.streamLba;
}

// Moves a following pickup on to the time toNs. Where it first passes a slip of the
// profile it lands elsewhere, and counting and grouping start again there; where it
// first passes a pause it holds still there for the pause, then follows the track again.
// The speed is the one reading runs at where the pickup starts (and where it resumes
// after a pause).
void AdvancePickup(SimDrive& drive, int64_t toNs) {
  MeasureState& m = drive.measure;
  if (Following(drive) && toNs > m.pickupNs) {
    const ErrorProfile& e = Errors(drive);
    const double limit = static_cast<double>(PickupLimit(drive));
    auto speedAt = [&drive](double lba) {
      return drive.data.ReadSpeedX(static_cast<uint32_t>(std::max(0.0, lba))) *
             SectorsPerX(drive.data.Family());
    };
    double perSecond = speedAt(m.pickup);
    // Sectors still to go by toNs; a pause in progress holds the pickup until its end.
    const int64_t fromNs = std::max(m.pickupNs, m.pausedUntilNs);
    double span = fromNs < toNs ? static_cast<double>(toNs - fromNs) * perSecond / kNsPerSecond : 0;
    bool slipped = false;
    for (;;) {
      const double before = m.pickup;
      const double after = std::min(limit, before + span);
      // The first slip or pause on the way that has not happened yet.
      const ErrorProfile::Slip* slip = nullptr;
      size_t index = 0;
      double at = after;
      for (size_t i = 0; i < e.slips.size(); ++i) {
        const double lba = static_cast<double>(e.slips[i].lba);
        if (m.slipped[i] || lba <= before || lba > at || (slip && lba == at)) continue;
        slip = &e.slips[i];
        index = i;
        at = lba;
      }
      const ErrorProfile::Pause* pause = nullptr;
      for (size_t i = 0; i < e.pauses.size(); ++i) {
        const double lba = static_cast<double>(e.pauses[i].lba);
        if (m.paused[i] || lba <= before || lba > at || ((slip || pause) && lba == at)) continue;
        pause = &e.pauses[i];
        slip = nullptr;
        index = i;
        at = lba;
      }
      if (!slip && !pause) {
        m.pickup = after;
        break;
      }
      span -= at - before;
      if (slip) {
        m.slipped[index] = true;
        m.pickup = at + static_cast<double>(slip->offset);
        m.groupFrom = static_cast<int64_t>(std::floor(std::max(0.0, m.pickup)));
        m.lastGroup = -1;
        slipped = true;
        continue;
      }
      // The pickup reached the pause when the sectors still to go would have taken it to
      // toNs; it holds still there, and past toNs it is still holding.
      m.paused[index] = true;
      m.pickup = at;
      const int64_t reachedNs = toNs - static_cast<int64_t>(std::llround(span * kNsPerSecond / perSecond));
      m.pausedUntilNs = reachedNs + pause->ns;
      if (m.pausedUntilNs >= toNs) break;
      perSecond = speedAt(at);
      span = static_cast<double>(toNs - m.pausedUntilNs) * perSecond / kNsPerSecond;
    }
    // Sectors skipped by a slip are not read.
    if (slipped) m.countedFrom = static_cast<int64_t>(std::floor(std::max(0.0, std::min(m.pickup, limit))));
  }
  m.pickupNs = std::max(m.pickupNs, toNs);
  m.pickup = std::min(m.pickup, static_cast<double>(PickupLimit(drive)));
}

// Brings the pickup up to the present and returns the sector under it. The speed is
// the one reading runs at where the pickup is (1X = 75 sectors a second); stepping it
// at every command follows a CAV drive's rising speed closely enough.
// Tells the data group where the pickup is now.
int64_t PublishPickup(SimDrive& drive) {
  MeasureState& m = drive.measure;
  const int64_t sector = static_cast<int64_t>(std::floor(m.pickup));
  drive.data.pickupLba = drive.data.streamLba = static_cast<uint32_t>(std::max<int64_t>(0, sector));
  m.seenDataPickup = drive.data.pickupLba;
  m.seenDataStream = drive.data.streamLba;
  return sector;
}

int64_t PickupLba(SimDrive& drive) {
  MeasureState& m = drive.measure;
  if (static_cast<int64_t>(drive.data.pickupLba) != m.seenDataPickup ||
      static_cast<int64_t>(drive.data.streamLba) != m.seenDataStream)
    MovePickup(drive, drive.data.pickupLba);  // a seek or read of the data group
  AdvancePickup(drive, ModelNowNs());
  return PublishPickup(drive);
}

// The errors of the sectors from..to (to excluded); unreadable sectors count none.
void ErrorsBetween(const ErrorProfile& e, int64_t from, int64_t to, double* sum1, double* sum2) {
  *sum1 = *sum2 = 0;
  for (int64_t lba = std::max<int64_t>(0, from); lba < to; ++lba) {
    if (Unreadable(e, lba)) continue;
    double s1, s2;
    SectorErrors(e, lba, &s1, &s2);
    *sum1 += s1;
    *sum2 += s2;
  }
}

uint16_t Count(double v) { return static_cast<uint16_t>(std::clamp(std::round(v), 0.0, 65535.0)); }

// The time the measurement has reached. On the simulated clock that is the clock, which
// each reply's modelled wait moves on. On the real clock nothing waits for a modelled
// wait (a DVD or BD group read waits for the pickup to pass the group), so the pickup
// runs ahead of the clock by those waits; what is timed along with it, the counters'
// warm-up, goes by the pickup's time then, or a host that asks quickly would see the
// whole disc pass while the counters still warm up.
int64_t MeasureNowNs(const SimDrive& drive) {
  return std::max(ModelNowNs(), drive.measure.pickupNs);
}

bool WarmingUp(SimDrive& drive, int64_t nowNs) {
  const MeasureState& m = drive.measure;
  const int64_t warmUpNs = drive.DriveProfile().GetInt("measure_warmup_ms", 2000) * 1'000'000;
  return m.warmUpFromNs < 0 || nowNs - m.warmUpFromNs < warmUpNs;
}

// The errors of the sectors passed since the last reading; fractions of a count are
// carried to the next one. 208 in both while the measurement warms up.
void ReadCounters(SimDrive& drive, int64_t pickup, uint16_t* c1, uint16_t* c2) {
  MeasureState& m = drive.measure;
  double sum1, sum2;
  ErrorsBetween(Errors(drive), m.countedFrom, pickup, &sum1, &sum2);
  sum1 += m.c1Carry;
  sum2 += m.c2Carry;
  if (pickup > m.countedFrom) m.countedFrom = pickup;
  const double n1 = std::floor(sum1 + 1e-9), n2 = std::floor(sum2 + 1e-9);
  m.c1Carry = std::max(0.0, sum1 - n1);
  m.c2Carry = std::max(0.0, sum2 - n2);
  if (WarmingUp(drive, MeasureNowNs(drive))) {
    *c1 = *c2 = kWarmingUp;
    return;
  }
  *c1 = Count(n1);
  *c2 = Count(n2);
}

// ---- ATIP/ADIP errors

// Adds the units and errors of the sectors from..to (to excluded) to the count. The
// levels are errors per 100 units; a sector carries unitsPerSector units.
void CountAtip(SimDrive& drive, int64_t from, int64_t to) {
  const ErrorProfile& e = Errors(drive);
  AtipCount& a = drive.measure.atip;
  const double area = static_cast<double>(std::max<int64_t>(1, AtipLastSector(drive) + 1));
  const double base[2] = {e.atipBase, e.atipContBase}, rise[2] = {e.atipRise, e.atipContRise};
  for (int64_t lba = std::max<int64_t>(0, from); lba < to; ++lba) {
    double errors, continuous;
    LevelsAt(lba, static_cast<double>(lba) / area, base, rise, e.atipBursts, &errors, &continuous);
    a.units += e.unitsPerSector;
    a.errors += e.unitsPerSector * errors / 100.0;
    a.continuous += e.unitsPerSector * continuous / 100.0;
  }
}

// DF 98 01: a new count starts; fractions of a count carry over.
void RestartAtipCount(SimDrive& drive) {
  AtipCount& a = drive.measure.atip;
  if (!a.armed) a = AtipCount{};
  auto keepFraction = [](double& v) { v -= std::floor(v + 1e-9); v = std::max(0.0, v); };
  keepFraction(a.units);
  keepFraction(a.errors);
  keepFraction(a.continuous);
  a.armed = true;
  if (drive.measure.measuring) a.countedFrom = PickupLba(drive);
}

int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
bool IsBcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

// Minutes, seconds and frames of an LBA (LBA 0 = 00:02:00).
void Msf(int64_t lba, int64_t* m, int64_t* s, int64_t* f) {
  const int64_t a = std::max<int64_t>(0, lba + 150);
  *m = a / 4500;
  *s = (a / 75) % 60;
  *f = a % 75;
}

Reply SequenceError() { return Reply::Check(0x05, 0x2C, 0x00); }      // command sequence error
Reply ReadError() { return Reply::Check(0x03, 0x11, 0x00); }          // unrecovered read error

// ---- DF family

// DF 01: byte 2 = 0 enter, 1 leave the measurement mode.
Reply MeasureControl(SimDrive& drive, const CommandContext& c) {
  MeasureState& m = drive.measure;
  switch (c.cdb[2]) {
    case 0x00:
      if (Reply r; NotReady(drive, &r)) return r;
      if (!m.measuring) {
        MovePickup(drive, PickupLba(drive));
        m.measuring = true;
        m.warmUpFromNs = ModelNowNs();
        m.MeasurementStarted();
      }
      return Reply::Good();
    case 0x01:
      if (m.measuring) MovePickup(drive, PickupLba(drive));  // the pickup stops where it is
      m.measuring = false;
      return Reply::Good();
    default:
      return InvalidField();
  }
}

// DF 07: byte 2 = the measurement the mode runs: 0 C1/C2, 1 ATIP/ADIP.
Reply SetMeasureMode(SimDrive& drive, const CommandContext& c) {
  if (c.cdb[2] > 1) return InvalidField();
  if (drive.measure.measuring) return SequenceError();
  drive.measure.mode = c.cdb[2];
  return Reply::Good();
}

// DF 97: answers good whenever the measurement runs; the drive takes a while to answer.
Reply MeasureProbe(SimDrive& drive, const CommandContext&) {
  if (Reply r; NotReady(drive, &r)) return r;
  if (!drive.measure.measuring) return SequenceError();
  Reply r = Reply::Good();
  r.extraNs = drive.DriveProfile().GetInt("probe_ms", 10) * 1'000'000;
  return r;
}

// DF A0: seek to the BCD minutes, seconds and frames in bytes 3, 4 and 5 of a CD, or to
// the 24-bit address in those bytes on a DVD. In the ATIP/ADIP measurement the whole
// recordable area can be reached. The pickup lands "measure_seek_offset" sectors from
// the target (before it when negative).
Reply SeekMsf(SimDrive& drive, const CommandContext& c) {
  if (Reply r; NotReady(drive, &r)) return r;
  const bool cd = drive.data.Family() == DiscFamily::kCd;
  int64_t lba;
  if (cd) {
    if (!IsBcd(c.cdb[3]) || !IsBcd(c.cdb[4]) || !IsBcd(c.cdb[5])) return InvalidField();
    const int s = FromBcd(c.cdb[4]), f = FromBcd(c.cdb[5]);
    if (s > 59 || f > 74) return InvalidField();
    lba = FromBcd(c.cdb[3]) * 4500 + s * 75 + f - 150;
  } else {
    lba = Be24(c.cdb + 3);
  }
  const int64_t last = drive.measure.mode == 1 ? AtipLastSector(drive) : LastSector(drive);
  if (lba < -150 || lba > last) return Reply::Check(0x05, 0x21, 0x00);  // LBA out of range
  const int64_t landing = lba + drive.DriveProfile().GetInt("measure_seek_offset", 0);
  MovePickup(drive, std::clamp<int64_t>(landing, cd ? -150 : 0, last));
  return Reply::Good();
}

// DF 82 page 5 of the ATIP/ADIP measurement: the count since the last DF 98. Byte 5 the
// errors, byte 12 the continuous errors; on a DVD bytes 6-7 the ADIP units read.
Reply AtipCounts(SimDrive& drive, const CommandContext& c) {
  AtipCount& a = drive.measure.atip;
  if (drive.measure.measuring) {
    const int64_t pickup = PickupLba(drive);
    if (pickup > a.countedFrom) {
      CountAtip(drive, a.countedFrom, pickup);
      a.countedFrom = pickup;
    }
  }
  auto whole = [](double v, double top) { return std::clamp(std::floor(v + 1e-9), 0.0, top); };
  uint8_t reply[128] = {};
  reply[5] = static_cast<uint8_t>(whole(a.errors, 255));
  reply[12] = static_cast<uint8_t>(whole(a.continuous, 255));
  if (drive.data.Family() != DiscFamily::kCd) Put16(reply + 6, static_cast<uint32_t>(whole(a.units, 65535)));
  return Answer(c, reply, sizeof reply, sizeof reply);
}

// DF 82: a page of the running measurement, 128 bytes. Page 9: the pickup's position as
// BCD MSF in bytes 0-2 (in the ADIP measurement of a DVD: its 24-bit address). Page 5 in
// the C1/C2 measurement: C1 in bytes 0-1, C2 in 2-3; in the ATIP/ADIP measurement, and
// outside measurement mode while a DF 98 count runs, AtipCounts.
Reply MeasurePage(SimDrive& drive, const CommandContext& c) {
  const uint8_t page = c.cdb[2];
  if (page != 5 && page != 9) return InvalidField();
  if (Reply r; NotReady(drive, &r)) return r;
  const MeasureState& state = drive.measure;
  if (!state.measuring) return page == 5 && state.atip.armed ? AtipCounts(drive, c) : SequenceError();
  const bool atip = state.mode == 1;
  if (atip && page == 5) return AtipCounts(drive, c);
  const int64_t pickup = PickupLba(drive);
  // The ATIP/ADIP lies in the pre-groove: a spot the data cannot be read from still has it.
  if (!atip && Unreadable(Errors(drive), pickup)) return ReadError();
  uint8_t reply[128] = {};
  if (page == 9 && atip && drive.data.Family() != DiscFamily::kCd) {
    Put24(reply, static_cast<uint32_t>(std::max<int64_t>(0, pickup)));
  } else if (page == 9) {
    int64_t m, s, f;
    Msf(pickup, &m, &s, &f);
    reply[0] = Bcd(m);
    reply[1] = Bcd(s);
    reply[2] = Bcd(f);
  } else {
    uint16_t c1, c2;
    ReadCounters(drive, pickup, &c1, &c2);
    reply[0] = static_cast<uint8_t>(c1 >> 8);
    reply[1] = static_cast<uint8_t>(c1);
    reply[2] = static_cast<uint8_t>(c2 >> 8);
    reply[3] = static_cast<uint8_t>(c2);
  }
  return Answer(c, reply, sizeof reply, sizeof reply);
}

// DF 90: sets the ATIP/ADIP measurement up; byte 2 the setup code (01h), byte 3 zero.
Reply MeasureSetup(SimDrive& drive, const CommandContext& c) {
  if (Reply r; NotReady(drive, &r)) return r;
  if (c.cdb[2] != 0x01 || c.cdb[3] != 0x00) return InvalidField();
  return Reply::Good();
}

// DF 98 01: starts a new ATIP/ADIP error count, in the ATIP/ADIP measurement or while
// writing (not in the C1/C2 measurement).
Reply AtipCountStart(SimDrive& drive, const CommandContext& c) {
  if (c.cdb[2] != 0x01) return InvalidField();
  if (Reply r; NotReady(drive, &r)) return r;
  if (drive.measure.measuring && drive.measure.mode != 1) return SequenceError();
  RestartAtipCount(drive);
  return Reply::Good();
}

Reply VendorDf(SimDrive& drive, const CommandContext& c) {
  if (!AnswersFamily(drive, "df")) return InvalidOpcode();
  switch (c.cdb[1]) {
    case 0x00: return DriveSettingsCommand(drive, c);
    case 0x01: return MeasureControl(drive, c);
    case 0x07: return SetMeasureMode(drive, c);
    case 0x11: return ReadFlashId(drive, c);
    case 0x82: return MeasurePage(drive, c);
    case 0x83: return ReadDriveMemory(drive, c);
    case 0x90: return MeasureSetup(drive, c);
    case 0x97: return MeasureProbe(drive, c);
    case 0x98: return AtipCountStart(drive, c);
    case 0xA0: return SeekMsf(drive, c);
    default:
      // The flash identification is not modelled yet.
      return InvalidField();
  }
}

// ---- F3 family

// F3 0E 00: the block-error counters of the group just read. A CD: bytes 1-3 the
// minutes, seconds and frames of the position as binary numbers, C1 in bytes 4-5, C2
// in bytes 6-7.
Reply BlockErrors(SimDrive& drive, const CommandContext& c) {
  if (Reply r; NotReady(drive, &r)) return r;
  MeasureState& m = drive.measure;
  if (m.warmUpFromNs < 0) {
    m.warmUpFromNs = ModelNowNs();
    m.MeasurementStarted();
  }
  const int64_t pickup = PickupLba(drive);
  if (Unreadable(Errors(drive), pickup)) return ReadError();
  // The group just measured: the second of CD (75 sectors) up to the pickup.
  double sum1, sum2;
  ErrorsBetween(Errors(drive), pickup - 75, pickup, &sum1, &sum2);
  uint16_t c1 = Count(sum1), c2 = Count(sum2);
  if (WarmingUp(drive, MeasureNowNs(drive))) c1 = c2 = kWarmingUp;
  uint8_t reply[16] = {};
  int64_t mm, ss, ff;
  Msf(pickup, &mm, &ss, &ff);
  reply[1] = static_cast<uint8_t>(mm);
  reply[2] = static_cast<uint8_t>(ss);
  reply[3] = static_cast<uint8_t>(ff);
  reply[4] = static_cast<uint8_t>(c1 >> 8);
  reply[5] = static_cast<uint8_t>(c1);
  reply[6] = static_cast<uint8_t>(c2 >> 8);
  reply[7] = static_cast<uint8_t>(c2);
  return Answer(c, reply, sizeof reply, sizeof reply);
}

// The first and second counter of one DVD or BD group (from .. from + size - 1): the
// family's level there plus the bursts, each by the share of the group it covers.
void GroupLevels(const ErrorProfile& e, DiscFamily family, int64_t from, int64_t size,
                 double* first, double* second) {
  double f = e.blocks > 0 ? static_cast<double>(from) / static_cast<double>(e.blocks) : 0;
  f = std::clamp(f, 0.0, 1.0);
  const bool bd = family == DiscFamily::kBd;
  *first = (bd ? e.ldcBase : e.piBase) + (bd ? e.ldcRise : e.piRise) * f * f;
  *second = (bd ? e.bisBase : e.pifBase) + (bd ? e.bisRise : e.pifRise) * f * f;
  for (const auto& b : e.bursts) {
    const int64_t covered = std::min(from + size, b.lba + b.length) - std::max(from, b.lba);
    if (covered <= 0) continue;
    *first += b.c1 * static_cast<double>(covered) / static_cast<double>(size);
    *second += b.c2 * static_cast<double>(covered) / static_cast<double>(size);
  }
}

// The marker a DVD or BD reading leaves in DataState::streamLba: whatever a data command
// does to the pickup changes it, even a seek to the very sector under the pickup.
constexpr uint32_t kMeasuredStream = UINT32_MAX;

// F3 0E on a DVD (family 0, 16-sector ECC blocks) or BD (family 1, 32-sector clusters):
// the group after the one reported before, once the pickup has passed it. Bytes 0-3 the
// group's LBA, 4-5 and 6-7 its counters (PI/PIF, LDC/BIS), big-endian.
Reply GroupBlockErrors(SimDrive& drive, const CommandContext& c) {
  const DiscFamily family = drive.data.Family();
  const uint8_t wantFamily = family == DiscFamily::kBd ? 1 : 0;
  const int64_t size = family == DiscFamily::kBd ? 32 : 16;
  if (c.cdb[2] != wantFamily || c.cdb[8] != size) return InvalidField();
  MeasureState& m = drive.measure;
  const bool starting = m.warmUpFromNs < 0;
  if (starting) m.MeasurementStarted();
  PickupLba(drive);
  const int64_t now = MeasureNowNs(drive);
  if (starting) m.warmUpFromNs = now;
  const int64_t limit = PickupLimit(drive);
  // Wait (modelled) until the pickup has passed the next group; a slip on the way
  // starts the groups afresh where it lands, so look again.
  int64_t at = now;
  int64_t next = 0;
  for (int look = 0; look < 8; ++look) {
    next = m.lastGroup < 0 ? m.groupFrom : m.lastGroup + size;
    if (next > limit) return PastRecordedData(drive);  // nothing recorded left to measure
    const double done = static_cast<double>(std::min(next + size, limit));
    if (m.pickup >= done) break;
    at = std::max(at, m.pausedUntilNs);  // a pickup holding still waits out its pause first
    const double perSecond = drive.data.ReadSpeedX(static_cast<uint32_t>(std::max(0.0, m.pickup))) *
                             SectorsPerX(family);
    at += static_cast<int64_t>(std::ceil((done - m.pickup) * kNsPerSecond / perSecond));
    AdvancePickup(drive, at);
  }
  // A host slower than the disc misses groups: the drive reports the latest one passed.
  const int64_t passed =
      m.groupFrom + (static_cast<int64_t>(std::floor((m.pickup - m.groupFrom) / size)) - 1) * size;
  const int64_t group = std::max(next, passed);
  m.lastGroup = group;
  PublishPickup(drive);
  drive.data.streamLba = kMeasuredStream;
  m.seenDataStream = kMeasuredStream;

  Reply reply;
  const ErrorProfile& e = Errors(drive);
  if (Touches(e.unreadable, group, size)) {
    reply = ReadError();
  } else {
    uint16_t first = 0, second = 0;
    {
      double v1, v2;
      GroupLevels(e, family, group, size, &v1, &v2);
      v1 += m.c1Carry;
      v2 += m.c2Carry;
      const double n1 = std::floor(v1 + 1e-9), n2 = std::floor(v2 + 1e-9);
      m.c1Carry = std::max(0.0, v1 - n1);
      m.c2Carry = std::max(0.0, v2 - n2);
      first = Count(n1);
      second = Count(n2);
    }
    // A DVD drive's counters read 208 while the measurement warms up; a BD drive's count
    // from the first reading.
    const bool warming = family != DiscFamily::kBd && WarmingUp(drive, now);
    if (warming || Touches(e.unmeasured, group, size)) first = second = kWarmingUp;
    uint8_t data[16] = {};
    const uint32_t lba = static_cast<uint32_t>(group);
    data[0] = static_cast<uint8_t>(lba >> 24);
    data[1] = static_cast<uint8_t>(lba >> 16);
    data[2] = static_cast<uint8_t>(lba >> 8);
    data[3] = static_cast<uint8_t>(lba);
    data[4] = static_cast<uint8_t>(first >> 8);
    data[5] = static_cast<uint8_t>(first);
    data[6] = static_cast<uint8_t>(second >> 8);
    data[7] = static_cast<uint8_t>(second);
    reply = Answer(c, data, sizeof data, sizeof data);
  }
  reply.extraNs = at - now;
  return reply;
}

Reply VendorF3(SimDrive& drive, const CommandContext& c) {
  if (!AnswersFamily(drive, "f3")) return InvalidOpcode();
  // F3 0E 00/01: the block-error counters; F3 0E 02: the firmware tag.
  if (c.cdb[1] == 0x0E && c.cdb[2] == 0x02) return FirmwareTag(drive, c);
  if (c.cdb[1] != 0x0E || c.cdb[2] > 1) return InvalidField();
  if (Reply r; NotReady(drive, &r)) return r;
  if (drive.data.Family() == DiscFamily::kCd) {
    if (c.cdb[2] != 0) return InvalidField();
    return BlockErrors(drive, c);
  }
  return GroupBlockErrors(drive, c);
}

constexpr HandlerRow kRows[] = {
    {0xDF, VendorDf, true},
    {0xF3, VendorF3, true},
};

}  // namespace

std::span<const HandlerRow> VendorHandlers() { return kRows; }

void CountWrittenAtip(SimDrive& drive, uint32_t lba, uint32_t blocks) {
  const MeasureState& m = drive.measure;
  if (!m.atip.armed || m.measuring) return;
  CountAtip(drive, lba, static_cast<int64_t>(lba) + blocks);
}

}  // namespace simdrive
