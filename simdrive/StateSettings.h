// State of the simulated drive kept by the drive-settings group (HandlersSettings.cpp):
// the book types the drive records on DVD+R, DVD+RW and DVD+R DL discs, the write
// features of the vendor mode page 30h, and the book type written onto the loaded disc.
//
// A value that no command has changed yet is nullopt and reads as the profile gives it,
// so the state needs no setting up. The drive's settings stay as long as the drive; the
// disc's book type goes with the disc (SimDrive::LoadDisc calls DiscChanged).
#pragma once

#include <cstdint>
#include <optional>

namespace simdrive {

// The disc kinds the drive keeps a book-type setting for.
enum BookTypeSlot : int { kSlotDvdPlusR = 0, kSlotDvdPlusRw = 1, kSlotDvdPlusRDl = 2 };

struct SettingsState {
  // Book-type settings (0 normal, 1 DVD-ROM, 2 DVD+RW), by BookTypeSlot.
  std::optional<uint8_t> bookType[3];
  // Page 30h byte 3: the features switched on (Pelmora: switched off).
  std::optional<uint8_t> writeFeatures;
  // The physical format's book type (high nibble of byte 4) written onto the loaded disc.
  std::optional<uint8_t> discBookType;

  void DiscChanged() { discBookType.reset(); }
};

}  // namespace simdrive
