// The drive object: construction, transport choice, the drive table, buffers.
#include "drive/AtapiDevice.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/UiHooks.h"

namespace {

// Both allocation and release pass this same alignment; an aligned new[] block must be freed with
// the matching aligned delete[].
constexpr std::align_val_t kAlignment{AtapiDevice::kBufferAlignment};

// Zero-filled, on a kBufferAlignment boundary; null when there is no memory.
uint8_t* NormalAllocator(uint32_t size) {
  // The nothrow form gives null instead of throwing, so a failed allocation becomes a false
  // result, as no operation of the object throws.
  void* block = ::operator new[](size, kAlignment, std::nothrow);
  if (block) std::memset(block, 0, size);
  return static_cast<uint8_t*>(block);
}

// Process-wide: once set, every AtapiDevice allocates through it; null selects NormalAllocator.
AtapiDevice::BufferAllocator g_allocator = nullptr;

uint8_t* AllocateBuffer(uint32_t size) {
  return g_allocator ? g_allocator(size) : NormalAllocator(size);
}

}  // namespace

void AtapiDevice::SetBufferAllocatorForTesting(BufferAllocator allocator) {
  g_allocator = allocator;
}

// Accepts null, so Init and the destructor can free buffers that were never allocated or whose
// growth failed.
void AtapiDevice::FreeBuffer(uint8_t* buffer) {
  if (buffer) ::operator delete[](buffer, kAlignment);
}

// Init comes first because it picks the transport and loads the ASPI manager, which the
// enumeration needs (EnumerateAspi finds nothing without a loaded manager).
AtapiDevice::AtapiDevice(TransportMode transport) : mode(transport) {
  Init();
  RefreshDriveList();
}

AtapiDevice::~AtapiDevice() {
  FreeBuffer(readBuf);
  FreeBuffer(writeBuf);
  readBuf = writeBuf = nullptr;
  readLen = readCap = writeLen = writeCap = 0;
  UnloadAspi();
  CloseDrive();
  // Requests the manager never finished may still be written to: they are left alone
  // on purpose (the manager module stays mapped until the process ends).
  ReapParkedAspi();
  // release() leaves each parked slot allocated and unowned, so a late write by the manager lands
  // in memory that nothing else reuses.
  for (std::unique_ptr<AspiSlot>& slot : parkedAspi) (void)slot.release();
  // Only the current slot's event handle is closed here; the unique_ptr frees the slot itself.
  if (aspiSlot && aspiSlot->event != platform::kInvalidHandle)
    platform::CloseHandle(aspiSlot->event);
}

// ---------------------------------------------------------------------------------------
// Transport choice

void AtapiDevice::Init() {
  // Defaults of the data model.
  driveCount = 0;
  // -1 means no drive is current; CurrentDriveEntry then returns null.
  currentIndex = -1;
  std::memset(vendor, 0, sizeof vendor);
  std::memset(product, 0, sizeof product);
  std::memset(revision, 0, sizeof revision);
  currentKind = 0;
  std::memset(drives, 0, sizeof drives);
  timeoutSeconds = 300.0f;
  curPort = curTarget = curLun = curPath = -1;
  hDevice = platform::kInvalidHandle;
  lastStatus = CommandStatus{};

  // Freeing first lets Init run again without leaking; the fields start null, so the first call
  // frees nothing.
  FreeBuffer(readBuf);
  FreeBuffer(writeBuf);
  readBuf = AllocateBuffer(kDefaultBufferSize);
  // Length and capacity both become 98304, or 0 when the allocation failed, so a missing buffer
  // reads as an empty one.
  readLen = readCap = readBuf ? kDefaultBufferSize : 0;
  writeBuf = AllocateBuffer(kDefaultBufferSize);
  writeLen = writeCap = writeBuf ? kDefaultBufferSize : 0;

  // Mode 2 leaves both flags 0 (SPTI); mode 1 chooses ASPI only when the probe succeeds; a non-NT
  // system forces ASPI whatever the mode. UnloadAspi first drops a module held from an earlier
  // Init.
  aspiAvailable = useAspi = 0;
  if (mode == kTransportAspi) aspiAvailable = useAspi = AspiAvailable() ? 1 : 0;
  if (!osInfo.IsNT()) aspiAvailable = useAspi = 1;  // such systems only have ASPI
  if (useAspi) {
    UnloadAspi();
    LoadAspi();
  }
}

bool AtapiDevice::AspiAvailable() {
  platform::ModuleHandle module = platform::LoadLibrary(aspi::kModuleName);
  if (!module) return false;
  auto info = reinterpret_cast<aspi::GetSupportInfoFn>(
      platform::GetProcAddress(module, aspi::kGetSupportInfoName));
  auto send = reinterpret_cast<aspi::SendCommandFn>(
      platform::GetProcAddress(module, aspi::kSendCommandName));
  // The status is bits 8 to 15 of the support info; it must equal SS_COMP, and both entry points
  // must exist.
  const bool ok = info && send && ((info() >> 8) & 0xFF) == aspi::SS_COMP;
  platform::FreeLibrary(module);
  return ok;
}

bool AtapiDevice::LoadAspi() {
  // Every failure shows its message and unloads, so a half-loaded manager is never kept and both
  // entry points end up null.
  auto fail = [this](const char* text, const char* caption) {
    platform::ShowSystemMessageBox(text, caption, platform::MessageBoxIcon::kError);
    UnloadAspi();
    return false;
  };
  aspiModule = platform::LoadLibrary(aspi::kModuleName);
  if (!aspiModule) return fail("LoadLibrary:\nWNASPI32.DLL not found.", "Error FS 002");
  pfnGetAspiSupportInfo = reinterpret_cast<aspi::GetSupportInfoFn>(
      platform::GetProcAddress(aspiModule, aspi::kGetSupportInfoName));
  if (!pfnGetAspiSupportInfo)
    return fail("GetProcAddress:\nGetASPI32SupportInfo not fount.", "Error FS 003");
  pfnSendAspiCommand = reinterpret_cast<aspi::SendCommandFn>(
      platform::GetProcAddress(aspiModule, aspi::kSendCommandName));
  if (!pfnSendAspiCommand)
    return fail("GetProcAddress:\npfnSendASPI32Command not found.", "Error FS 004");
  switch ((pfnGetAspiSupportInfo() >> 8) & 0xFF) {
    case aspi::SS_COMP:
      return true;
    case aspi::SS_OLD_MANAGER:
      return fail("Old ASPI manager.", "GetASPISupportInfo:");
    case aspi::SS_ILLEGAL_MODE:
      return fail("ASPI for Windows does not support real mode.", "GetASPISupportInfo:");
    case aspi::SS_NO_ASPI:
      return fail("Could not find the ASPI manager.", "GetASPISupportInfo:");
    default:
      return fail("Error initializing ASPI.", "GetASPISupportInfo:");
  }
}

// With nothing loaded it only clears the pointers, so it can run any number of times.
void AtapiDevice::UnloadAspi() {
  if (aspiModule) platform::FreeLibrary(aspiModule);
  aspiModule = nullptr;
  pfnGetAspiSupportInfo = nullptr;
  pfnSendAspiCommand = nullptr;
}

// ---------------------------------------------------------------------------------------
// Drive table

// The enumeration itself lives in AtapiDeviceEnumerate.cpp.
void AtapiDevice::RefreshDriveList() { EnumerateDrives(); }

DriveEntry* AtapiDevice::DriveEntryAt(uint32_t n) {
  // Checking kMaxDrives as well as driveCount keeps the index inside the 16-entry table even if
  // the count were larger.
  if (n >= driveCount || n >= kMaxDrives || !drives[n].present) return nullptr;
  return &drives[n];
}

DriveEntry* AtapiDevice::CurrentDriveEntry() {
  if (currentIndex < 0 || currentIndex >= driveCount || currentIndex >= kMaxDrives ||
      !drives[currentIndex].present)
    return nullptr;
  return &drives[currentIndex];
}

uint8_t AtapiDevice::DrivePresent(int16_t n) const {
  // Negative or too-large n gives 0 rather than indexing outside the table.
  return (n >= 0 && n < kMaxDrives) ? drives[n].present : 0;
}

bool AtapiDevice::SelectDrive(int16_t n) {
  // An absent entry returns false before anything changes; the drive that was open stays open.
  if (!DrivePresent(n)) return false;
  if (hDevice != platform::kInvalidHandle) CloseDrive();
  const DriveEntry& e = drives[n];
  // The entry decides the transport: selecting an ASPI-found drive switches to ASPI, and an SPTI
  // one away from it.
  useAspi = e.viaAspi;
  currentIndex = n;
  curPort = e.port;
  curTarget = e.target;
  curLun = e.lun;
  curPath = e.path;
  currentKind = e.kind;
  std::memcpy(vendor, e.vendor, sizeof vendor);
  std::memcpy(product, e.product, sizeof product);
  std::memcpy(revision, e.revision, sizeof revision);
  // The copies are cut at the last byte of each field, so the IDs stay NUL-terminated whatever the
  // entry holds.
  vendor[sizeof vendor - 1] = product[sizeof product - 1] = revision[sizeof revision - 1] = 0;
  // Reapplied on every selection, which under ASPI also sets the manager's time-out.
  SetTimeout(timeoutSeconds);
  if (e.viaAspi) return true;
  // "\\.\" + the first two characters of the root ("D:").
  char name[7] = {'\\', '\\', '.', '\\', e.rootPath[0], e.rootPath[0] ? e.rootPath[1] : '\0', 0};
  hDevice = platform::CreateFile(name);
  if (hDevice != platform::kInvalidHandle) return true;
  // A failed open resets the kind and the four address fields as CloseDrive does.
  currentKind = 0;
  curPort = curTarget = curLun = curPath = -1;
  return false;
}

void AtapiDevice::CloseDrive() {
  // Only the handle and address are reset; currentIndex and the IDs stay as they were.
  if (hDevice != platform::kInvalidHandle) platform::CloseHandle(hDevice);
  hDevice = platform::kInvalidHandle;
  curPort = curTarget = curLun = curPath = -1;
}

// ---------------------------------------------------------------------------------------
// Buffers

bool AtapiDevice::Grow(uint8_t*& buffer, uint32_t& len, uint32_t& cap, uint32_t n) {
  // Reallocates only when capacity is short, and the old contents are lost. Example: capacity
  // 98304 and n 65536 keeps the block with length 65536; n 131072 frees it and allocates 131072.
  // On failure buffer, length and capacity are all null or 0.
  if (cap < n) {
    FreeBuffer(buffer);
    buffer = nullptr;
    len = cap = 0;
    buffer = AllocateBuffer(n);
    if (!buffer) return false;
    cap = n;
  }
  // The length follows n even when it shrinks, while the capacity keeps the larger size.
  len = n;
  return true;
}

bool AtapiDevice::EnsureReadBuf(uint32_t n) { return Grow(readBuf, readLen, readCap, n); }
bool AtapiDevice::EnsureWriteBuf(uint32_t n) { return Grow(writeBuf, writeLen, writeCap, n); }

// ---------------------------------------------------------------------------------------
// READ CD sector sizes

namespace {

// Bytes per sector by main-channel selection (READ CD byte 9 without the C2 bits) for
// Mode 1, Mode 2 formless, Mode 2 Form 1 and Mode 2 Form 2 (MMC's table of READ CD
// field combinations); -1 where the drive cannot return the combination. Sorted by
// selection.
struct SectorSizeRow {
  // READ CD byte 9 with the C2 bits masked out; the search key.
  uint8_t selection;
  // Columns for sector types 2 to 5, indexed by sectorType - 2.
  int16_t size[4];
};
// Must stay sorted by selection: ReadCdSectorSize finds rows with lower_bound, and the
// static_assert below rejects an unsorted table at compile time.
constexpr SectorSizeRow kSectorSizes[] = {
    {0x00, {0, 0, 0, 0}},
    {0x02, {0, 0, 0, 0}},
    {0x04, {0, 0, 0, 0}},
    {0x10, {2048, 2336, 2048, 2328}},
    {0x18, {2336, 2336, 2328, 2328}},
    {0x20, {4, 4, 4, 4}},
    {0x30, {2052, 2340, -1, -1}},
    {0x38, {2340, 2340, -1, -1}},
    {0x40, {0, 0, 8, 8}},
    {0x50, {2048, 2336, 2056, 2336}},
    {0x58, {2336, 2336, 2336, 2336}},
    {0x60, {4, 4, 12, 12}},
    {0x70, {2052, 2340, 2060, 2340}},
    {0x78, {2340, 2340, 2340, 2340}},
    {0xA0, {16, 16, 16, 16}},
    {0xB0, {2064, 2352, -1, -1}},
    {0xB8, {2352, 2352, -1, -1}},
    {0xE0, {16, 16, 24, 24}},
    {0xF0, {2064, 2352, 2072, 2352}},
    {0xF8, {2352, 2352, 2352, 2352}},
};

// Uses >=, so a duplicate selection fails the check as well as a row out of order.
constexpr bool SortedBySelection() {
  for (size_t i = 1; i < std::size(kSectorSizes); ++i)
    if (kSectorSizes[i - 1].selection >= kSectorSizes[i].selection) return false;
  return true;
}
static_assert(SortedBySelection(), "kSectorSizes must be sorted by selection");

}  // namespace

int AtapiDevice::ReadCdSectorSize(uint8_t sectorType, uint8_t fieldSelection,
                                  uint8_t c2Selection) {
  int size;
  // Types 0 and 1 always return the full 2352-byte raw sector, unless no field at all is selected
  // (-1).
  if (sectorType <= 1) {  // any type, CD-DA: the whole raw sector
    size = fieldSelection != 0 ? 2352 : -1;
  } else if (sectorType > 5) {
    // A type above 5 gives 0, so only the C2 bytes are added to it.
    size = 0;
  } else {
    const SectorSizeRow* end = std::end(kSectorSizes);
    const SectorSizeRow* row = std::lower_bound(
        std::begin(kSectorSizes), end, fieldSelection,
        [](const SectorSizeRow& r, uint8_t s) { return r.selection < s; });
    // lower_bound returns the next larger row for a missing selection, hence the equality test.
    // Example: type 2, selection 10h gives 2048; selection 30h with type 4 gives -1.
    size = (row != end && row->selection == fieldSelection) ? row->size[sectorType - 2] : -1;
  }
  // A rejected combination stays -1 whatever C2 selection is asked, never -1 + 294.
  if (size == -1) return -1;
  // Type 2, selection 10h, C2 selection 1 gives 2048 + 294 = 2342; C2 selection 2 gives 2344.
  if (c2Selection == 1) return size + 294;  // C2 error bits
  if (c2Selection == 2) return size + 296;  // C2 error bits and the block error byte
  return size;
}
