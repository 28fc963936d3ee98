// State of the simulated drive kept by the mmc command group (HandlersMmc.cpp), and the
// disc layout that group reports: sessions and tracks as READ DISC INFORMATION, READ
// TRACK INFORMATION and READ TOC give them.
#pragma once

#include <cstdint>
#include <vector>

namespace simdrive {

class SimDrive;

// What kind of disc is loaded, as far as the drive's replies differ.
enum class DiscFamily : uint8_t { kNone, kCd, kDvd, kBd, kLabel };

// The family's suffix of the drive profile's speed keys ("read_speed_dvd"): "dvd", "bd",
// else "cd" (HandlersData.cpp).
const char* FamilyKey(DiscFamily family);

// One track as READ TRACK INFORMATION reports it.
struct SimTrack {
  int number = 1;
  int session = 1;
  uint32_t start = 0;         // first block
  uint32_t size = 0;          // blocks; for a blank track the blocks still free
  bool blank = false;         // nothing recorded yet (the invisible track)
  bool writable = false;      // the next writable address is valid
  uint32_t nextWritable = 0;  // when writable
  uint32_t freeBlocks = 0;
  bool fixedPacket = false;   // restricted overwrite / packet-formatted
  uint32_t packetSize = 0;
};

// One session: its tracks are numbers firstTrack..lastTrack.
struct SimSession {
  int number = 1;
  uint8_t state = 3;  // 0 empty, 1 incomplete, 3 complete (READ DISC INFORMATION)
  int firstTrack = 1;
  int lastTrack = 1;
  uint32_t start = 0;  // first block of its first track
  uint32_t end = 0;    // one past the last recorded block (the lead-out start)
};

struct DiscLayout {
  DiscFamily family = DiscFamily::kNone;
  uint16_t profile = 0;         // the disc's own MMC profile
  uint8_t discStatus = 2;       // 0 empty, 1 incomplete (appendable), 2 complete, 3 others
  bool erasable = false;
  uint32_t capacity = 0;        // blocks the disc can hold
  uint32_t readableEnd = 0;     // one past the last recorded block
  std::vector<SimSession> sessions;  // the empty or incomplete last session included
  std::vector<SimTrack> tracks;      // the blank (invisible) track included

  const SimSession& LastSession() const { return sessions.back(); }
  // The track with this number; null when there is none.
  const SimTrack* Track(int number) const;
};

// The layout of the disc in the drive, from its disc profile. The data group may take it
// as the starting point of what it writes.
DiscLayout LayoutOf(const SimDrive& drive);

struct MmcState {
  bool trayOpen = false;
  bool stopped = false;       // the spindle was stopped with START STOP UNIT
  int64_t readyAtNs = 0;      // after closing the tray, "becoming ready" until then
  uint8_t mediaEvent = 0;     // pending media event code of GET EVENT STATUS NOTIFICATION
  // PREVENT ALLOW MEDIUM REMOVAL: the prevent and the persistent prevent state; either one
  // locks the tray against START STOP UNIT's eject and the eject button.
  bool prevent = false;
  bool persistentPrevent = false;
  bool Locked() const { return prevent || persistentPrevent; }
  std::vector<uint8_t> page05;  // write parameters as the last MODE SELECT set them

  // A disc was put in from outside (SimDrive::LoadDisc).
  void DiscChanged() {
    trayOpen = false;
    stopped = false;
    mediaEvent = 2;  // new media
  }
};

}  // namespace simdrive
