// State of the simulated drive kept by the data command group (HandlersData.cpp): the
// data written to the disc, the tracks and sessions that writing makes, the pickup and
// the speed setting, the write buffer, and the long operations (format, close, flush)
// during which the drive reports "not ready, in progress".
//
// Other command groups read it through the accessors of DataState: the MMC information
// commands report Layout() (tracks, sessions, capacities after writing); the
// measurement model reads the pickup and the speed setting. The state is set up when
// the drive is made and again when another disc is loaded (SimDrive calls Reset).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "simdrive/Profile.h"
#include "simdrive/StateMmc.h"  // DiscFamily, DiscLayout, LayoutOf

namespace simdrive {

class SimDrive;

// MMC profiles that take writes (CD-R/RW, the recordable DVDs, BD-R, BD-RE).
bool RecordableProfile(uint16_t profile);

// Written sectors, kept sparsely: each sector is stored as up to eight changed bytes
// against a recently stored full sector, which keeps long runs of write-test sectors (the
// same random body with new numbers) small. Other data costs a full 2048-byte sector.
class SectorStore {
 public:
  void Put(uint32_t lba, const uint8_t* sector);
  // False (out untouched) when the sector was never written.
  bool Get(uint32_t lba, uint8_t* out) const;
  bool Has(uint32_t lba) const;
  void Clear();
  size_t FullSectors() const { return bases_.size(); }

 private:
  static constexpr int kMaxChanges = 8;
  static constexpr uint32_t kPageSectors = 1024;
  struct Slot {
    uint32_t base = 0;  // index + 1 into bases_; 0 = never written
    uint8_t changes = 0;
    uint8_t values[kMaxChanges] = {};
    uint16_t offsets[kMaxChanges] = {};
  };
  using Page = std::array<Slot, kPageSectors>;
  const Slot* Find(uint32_t lba) const;
  std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
  std::vector<std::unique_ptr<std::array<uint8_t, 2048>>> bases_;
};

// A long operation: until endNs the drive answers 2/04/ascq (04 format, 07 operation,
// 08 long write in progress). One that fails reports failKey/failAsc/failAscq once
// when it has ended.
struct LongOperation {
  int64_t endNs = 0;
  uint8_t ascq = 0;
  uint8_t failKey = 0, failAsc = 0, failAscq = 0;
};

struct DataState {
  // Sets everything up for the disc now in the drive (from its profiles and LayoutOf).
  void Reset(const SimDrive& drive);

  // ---- The disc as writing has left it. READ DISC INFORMATION, READ TRACK INFORMATION,
  // READ CAPACITY and GET CONFIGURATION report this layout: it starts as LayoutOf gives
  // it and follows every WRITE, CLOSE TRACK/SESSION and FORMAT UNIT.
  const DiscLayout& Layout() const { return layout; }
  DiscFamily Family() const { return layout.family; }
  // The disc takes writes at all (a recordable or rewritable profile).
  bool Recordable() const { return recordable; }
  // A formatted rewritable disc (DVD-RW restricted overwrite, DVD+RW, BD-RE, DVD-RAM)
  // takes writes anywhere below its capacity.
  bool RandomWritable() const { return randomWritable; }
  int LayerCount() const { return layers; }
  uint32_t LayerZeroBlocks() const { return layer0Blocks; }
  uint32_t CapacityBlocks() const { return layout.capacity; }
  // READ(10) reads blocks 0 .. ReadableBlocks() - 1.
  uint32_t ReadableBlocks() const { return layout.readableEnd; }
  // The next writable address of the open track; -1 when the disc takes no more
  // sequential writes. A formatted disc gives the block after the highest one written.
  int64_t NextWritableAddress() const;

  // ---- Pickup and speed (for the measurement model)
  uint32_t PickupLba() const { return pickupLba; }
  int PickupLayer() const { return layers > 1 && pickupLba >= layer0Blocks ? 1 : 0; }
  // The speeds SET CD SPEED chose, in kB/s as the command carries them; FFFFh = maximum.
  uint16_t ReadSpeedSetting() const { return readSpeedKBs; }
  uint16_t WriteSpeedSetting() const { return writeSpeedKBs; }
  bool PureCav() const { return pureCav; }
  // The speed (a multiple of the family's 1X) that reading or writing runs at, at an
  // LBA: the drive's mode and top speed there, capped by the SET CD SPEED setting.
  double ReadSpeedX(uint32_t lba) const;
  double WriteSpeedX(uint32_t lba) const;
  // The same speeds in kB/s, as GET PERFORMANCE reports them.
  uint32_t ReadKBsAt(uint32_t lba) const;
  uint32_t WriteKBsAt(uint32_t lba) const;

  // ---- Long operations
  // True while a format, close or flush runs; *ascq then gives the sense qualifier.
  bool OperationInProgress(int64_t nowNs, uint8_t* ascq) const {
    if (nowNs >= operation.endNs) return false;
    if (ascq) *ascq = operation.ascq;
    return true;
  }
  // After a long operation that failed: true once, with the sense to report.
  bool TakeOperationFailure(int64_t nowNs, uint8_t sense[3]) {
    if (nowNs < operation.endNs || operation.failKey == 0) return false;
    sense[0] = operation.failKey;
    sense[1] = operation.failAsc;
    sense[2] = operation.failAscq;
    operation.failKey = 0;
    return true;
  }

  // ---- Model data, used by HandlersData.cpp
  struct SpeedModel {
    double maxX = 1;
    int mode = 0;   // 0 CLV, 1 CAV, 2 Z-CLV
    int zones = 4;  // Z-CLV only
  };
  DiscLayout layout;
  bool recordable = false, randomWritable = false;
  int layers = 1;
  uint32_t layer0Blocks = 0;   // blocks of layer 0 (all blocks for one layer)
  uint32_t layerFull = 1;      // blocks a layer holds from inner to outer radius
  uint32_t profileBlocks = 0;  // blocks the disc came recorded with (they read as a pattern)
  SectorStore sectors;
  uint32_t highestWritten = 0;  // formatted discs: the block after the highest one written
  int64_t testWriteNext = -1;   // where the next test WRITE (page 05h Test Write) goes on; -1 none

  SpeedModel readModel, writeModel;
  double innerRadius = 25, outerRadius = 58;  // mm
  double seekMinMs = 1, seekFullMs = 100, layerJumpMs = 60;
  uint32_t pickupLba = 0;
  uint32_t streamLba = 0;  // where a sequential read goes on without a seek
  uint16_t readSpeedKBs = 0xFFFF, writeSpeedKBs = 0xFFFF;
  bool pureCav = false;

  double bufferCapacity = 2 * 1024 * 1024;  // bytes
  double bufferBytes = 0;                   // waiting to be written
  double drainLba = 0;                      // where the buffered data goes on the disc
  int64_t drainNs = 0;                      // the drain was last brought up to this time
  LongOperation operation;

  int64_t formatQuickMs = 30'000, formatFullMs = 1'200'000;
  int64_t closeTrackMs = 2'000, closeSessionMs = 20'000;

  int64_t identifyAt = 0;  // position of the identify data in drive memory
  int memoryBanks = 16;
  std::vector<uint8_t> identify;  // 512 bytes; empty = the memory holds none
};

}  // namespace simdrive
