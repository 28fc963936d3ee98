// One CDB sent straight to a simulated drive, with what came back kept for inspection;
// the shipped profiles with keys set on top; and the simulated clock the drive tests run
// on.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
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

// The bytes the drive moved.
inline std::vector<uint8_t> MovedBytes(const Answer& a) {
  return std::vector<uint8_t>(a.data.begin(), a.data.begin() + a.Moved());
}

// Profile keys and their values.
using ProfileKeys = std::vector<std::pair<std::string, std::string>>;

// A shipped profile with the keys set on top; one that cannot be read fails the test.
inline simdrive::Profile LoadProfile(const std::string& name, const ProfileKeys& keys = {}) {
  simdrive::Profile p;
  std::string error;
  EXPECT_TRUE(simdrive::Profile::Load(name, &p, &error)) << error;
  for (const auto& [k, v] : keys) p.Set(k, v);
  return p;
}

// A test of simulated drives on their own, on the simulated clock. The clock starts past
// 0: a counter reading of 0 means "not running".
class SimClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseSimulatedTime(true);
    platform::AdvanceSimulatedTime(1'000'000);
  }
  void TearDown() override { platform::UseSimulatedTime(false); }
};
