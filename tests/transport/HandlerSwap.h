// Replaces one opcode's handler of the simulated drives for the life of the object, so a
// test can answer a command with a reply of its own; the replaced row stays readable, so
// a stand-in can hand commands on to it.
#pragma once

#include <cstdint>

#include "simdrive/Handlers.h"

class HandlerSwap {
 public:
  HandlerSwap(uint8_t opcode, simdrive::Handler handler) : opcode_(opcode) {
    if (const simdrive::HandlerRow* row = simdrive::FindHandler(opcode)) saved_ = *row;
    simdrive::SetHandler({opcode, handler, saved_.handler ? saved_.reportsUnitAttention : true});
  }
  ~HandlerSwap() {
    simdrive::HandlerRow row = saved_;
    row.opcode = opcode_;
    simdrive::SetHandler(row);
  }
  HandlerSwap(const HandlerSwap&) = delete;
  HandlerSwap& operator=(const HandlerSwap&) = delete;

  const simdrive::HandlerRow& Replaced() const { return saved_; }

 private:
  uint8_t opcode_;
  simdrive::HandlerRow saved_{};
};
