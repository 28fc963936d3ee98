// One CDB sent straight to a simulated drive, with what came back kept for inspection.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "simdrive/SimDrive.h"

struct Answer {
  platform::PassThroughResult result;
  std::vector<uint8_t> data;

  bool Good() const { return result.osError == 0 && result.status == 0; }
  // "GOOD", or the sense as key/ASC/ASCQ ("02/3A/01").
  std::string Status() const {
    if (Good()) return "GOOD";
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", result.sense[2] & 0x0F, result.sense[12],
                  result.sense[13]);
    return text;
  }
  uint32_t Moved() const { return static_cast<uint32_t>(data.size()) - result.residue; }
};

// Data in: `length` bytes, filled with CCh first to show what the drive did not write.
// Data out: the bytes of `out`.
inline Answer Send(simdrive::SimDrive& drive, std::vector<uint8_t> cdb, uint32_t length = 0,
                   uint8_t direction = 1, uint32_t timeout = 30, std::vector<uint8_t> out = {}) {
  Answer run;
  if (out.empty()) {
    run.data.assign(length, 0xCC);
  } else {
    run.data = std::move(out);
    direction = 0;
  }
  const uint32_t size = static_cast<uint32_t>(run.data.size());
  platform::PassThroughRequest r;
  cdb.resize(12, 0);
  r.cdb = cdb.data();
  r.cdbLength = 12;
  r.direction = size ? direction : 2;
  r.data = size ? run.data.data() : nullptr;
  r.length = size;
  r.timeoutSeconds = timeout;
  run.result = drive.Execute(r);
  return run;
}

inline uint8_t Key(const Answer& r) { return r.result.sense[2] & 0x0F; }
