// Replaces one opcode's handler of the simulated drives for the life of the object, so a
// test can answer a command with a reply of its own.
#pragma once

#include <cstdint>

#include "simdrive/Handlers.h"

class HandlerSwap {
 public:
  HandlerSwap(uint8_t opcode, simdrive::Handler handler) : opcode_(opcode) {
    if (const simdrive::HandlerRow* row = simdrive::FindHandler(opcode)) saved_ = *row;
    simdrive::SetHandler({opcode, handler, true});
  }
  ~HandlerSwap() {
    simdrive::HandlerRow row = saved_;
    row.opcode = opcode_;
    simdrive::SetHandler(row);
  }
  HandlerSwap(const HandlerSwap&) = delete;
  HandlerSwap& operator=(const HandlerSwap&) = delete;

  // The handler the swap stands in for (null when the drive did not know the command).
  simdrive::Handler Saved() const { return saved_.handler; }

 private:
  uint8_t opcode_;
  simdrive::HandlerRow saved_{};
};
