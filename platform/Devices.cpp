/*
 * Emulates the Windows handle, device, event and module calls on Linux. Handles live in one map
 * keyed by an increasing integer, and each entry holds either an opened device or an event:
 * CreateFile and CreateEvent add entries, and CloseHandle removes them. Every root lookup calls
 * ListOpticalDevices again, which gathers the machine provider and then the registered providers
 * and hands out letters from D: in that order, so a letter follows the current listing.
 * DeviceIoControl decodes the Windows request blocks into a PassThroughRequest, runs it through
 * SettleResult and writes the result back into the block. All events share one lock and one
 * condition variable, and in simulated time the waits also depend on a counter of asynchronous
 * work in flight.
 */
#include "platform/Devices.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "platform/Clock.h"
#include "platform/SgIo.h"
#include "platform/System.h"

namespace platform {
namespace {

// Per thread, so a failure on one thread never overwrites the code another thread is about to
// read.
thread_local uint32_t t_lastError = ERROR_SUCCESS;

// ---- handles

struct EventState {
  bool manualReset = false;
  bool signalled = false;
  // Compared against the wait's deadline on the simulated clock, so a signal that arrives late on
  // the modelled clock counts as a time-out.
  int64_t signalledAt = 0;  // simulated clock reading of the last SetEvent
};

// Entries made here hold exactly one of the two: CreateFile fills only device and CreateEvent only
// event. A device call on an event handle, or the reverse, therefore fails with
// ERROR_INVALID_HANDLE.
struct HandleEntry {
  std::shared_ptr<Device> device;
  std::shared_ptr<EventState> event;
};

std::mutex g_handleLock;
std::map<Handle, HandleEntry> g_handles;
// Handles start at 0x100 and only grow, under g_handleLock, so a closed handle is never handed out
// again for a later object.
Handle g_nextHandle = 0x100;

Handle AddHandle(HandleEntry entry) {
  std::lock_guard<std::mutex> hold(g_handleLock);
  Handle h = g_nextHandle++;
  g_handles.emplace(h, std::move(entry));
  return h;
}

// Returns a copy of the entry, so its shared pointers keep the device or event alive after the
// lock is released, even if CloseHandle runs at the same time. An unknown handle gives an empty
// entry.
HandleEntry FindHandle(Handle h) {
  std::lock_guard<std::mutex> hold(g_handleLock);
  auto it = g_handles.find(h);
  return it == g_handles.end() ? HandleEntry{} : it->second;
}

// ---- providers

std::mutex g_providerLock;
// Raw pointers that this list never deletes; a provider must be unregistered before it is
// destroyed.
std::vector<DeviceProvider*> g_providers;

// ---- events

// Never destroyed: an ASPI worker still finishing a request that outlived its wait may
// signal them while the process exits.
std::mutex& g_eventLock = *new std::mutex;
std::condition_variable& g_eventChanged = *new std::condition_variable;
// Requests in flight between BeginAsyncWork and EndAsyncWork, guarded by g_eventLock. While it is
// non-zero, a simulated wait blocks instead of jumping the clock.
int g_asyncWork = 0;
bool g_eventCreationFails = false;

// ---- modules

std::mutex g_moduleLock;
bool g_moduleFolderOverridden = false;
std::string g_moduleFolder;

}  // namespace

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

bool CloseHandle(Handle handle) {
  // Moving the device out means its last reference, and so its destructor, is released after
  // g_handleLock is dropped.
  std::shared_ptr<Device> device;  // released outside the lock
  {
    std::lock_guard<std::mutex> hold(g_handleLock);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    device = std::move(it->second.device);
    g_handles.erase(it);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Providers and roots

void RegisterDeviceProvider(DeviceProvider* provider) {
  std::lock_guard<std::mutex> hold(g_providerLock);
  // A provider that is registered twice is kept once, so its devices are not listed twice.
  if (std::find(g_providers.begin(), g_providers.end(), provider) == g_providers.end())
    g_providers.push_back(provider);
}

void UnregisterDeviceProvider(DeviceProvider* provider) {
  std::lock_guard<std::mutex> hold(g_providerLock);
  g_providers.erase(std::remove(g_providers.begin(), g_providers.end(), provider),
                    g_providers.end());
}

std::vector<OpticalDevice> ListOpticalDevices() {
  // The machine provider always comes first, so its drives take the first letters. Providers are
  // copied under the lock, and List then runs without the lock held.
  std::vector<DeviceProvider*> providers{sgio::MachineProvider()};
  {
    std::lock_guard<std::mutex> hold(g_providerLock);
    providers.insert(providers.end(), g_providers.begin(), g_providers.end());
  }
  std::vector<OpticalDevice> devices;
  int firstFreePort = 0;
  for (DeviceProvider* provider : providers) {
    for (const DeviceDescription& d : provider->List(firstFreePort)) {
      // The port is tracked even for devices past Z:. For example, devices on ports 0 and 2 give
      // the next provider firstFreePort 3.
      if (d.addressKnown) firstFreePort = std::max(firstFreePort, d.address.port + 1);
      // Devices beyond the 23rd get no root but still count for firstFreePort.
      if (devices.size() >= 23) continue;  // D: to Z:
      OpticalDevice device;
      // The index picks the letter: device 0 is D and device 22 is Z.
      device.root[0] = static_cast<char>('D' + devices.size());
      device.root[1] = ':';
      device.root[2] = '\\';
      device.provider = provider;
      device.description = d;
      devices.push_back(device);
    }
  }
  return devices;
}

void SetDeviceFoldersForTesting(const std::string& devFolder, const std::string& sysFolder) {
  sgio::SetFolders(devFolder, sysFolder);
}

uint32_t GetLogicalDriveStrings(uint32_t bufferLength, char* buffer) {
  // With one drive the list is "C:\", zero, "D:\", zero: 8 characters, plus a final zero makes
  // needed 9. The call returns 9 when the buffer is too small and 8 once it has written the list.
  std::string list = std::string("C:\\") + '\0';  // the fixed system disk
  for (const OpticalDevice& d : ListOpticalDevices()) list += std::string(d.root) + '\0';
  const uint32_t needed = static_cast<uint32_t>(list.size()) + 1;  // the final zero
  if (buffer == nullptr || bufferLength < needed) return needed;
  std::memcpy(buffer, list.data(), list.size());
  buffer[list.size()] = '\0';
  return needed - 1;
}

namespace {

// The letter of "X:", "X:\" (any case); 0 when the text is not a root.
char RootLetter(const char* root) {
  // "d:" and "D:\" give 'D'; "D:\x", "D" and "1:" give 0. root[2] is read only after root[1] has
  // matched ':', so a short string ends the checks at its terminator.
  if (root == nullptr || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':')
    return 0;
  if (root[2] != '\0' && !(root[2] == '\\' && root[3] == '\0')) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
}

}  // namespace

uint32_t GetDriveType(const char* root) {
  char letter = RootLetter(root);
  if (letter == 'C') return DRIVE_FIXED;
  if (letter == 0) return DRIVE_NO_ROOT_DIR;
  for (const OpticalDevice& d : ListOpticalDevices())
    if (d.root[0] == letter) return d.description.deviceType == 5 ? DRIVE_CDROM : DRIVE_FIXED;
  return DRIVE_NO_ROOT_DIR;
}

Handle CreateFile(const std::string& name) {
  // "\\.\X:"
  if (name.size() != 6 || name.compare(0, 4, "\\\\.\\") != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return kInvalidHandle;
  }
  char letter = RootLetter(name.c_str() + 4);
  if (letter == 'C') {  // raw access to the system disk is not ours to give
    SetLastError(ERROR_ACCESS_DENIED);
    return kInvalidHandle;
  }
  for (const OpticalDevice& d : ListOpticalDevices()) {
    // A letter of 0 (for example "\\.\1:") matches no device and falls through to
    // ERROR_FILE_NOT_FOUND.
    if (letter == 0 || d.root[0] != letter) continue;
    uint32_t error = ERROR_GEN_FAILURE;
    std::shared_ptr<Device> device = d.provider->Open(d.description, &error);
    if (!device) {
      // A provider that fails but reports ERROR_SUCCESS still sets a failure code.
      SetLastError(error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error);
      return kInvalidHandle;
    }
    return AddHandle(HandleEntry{std::move(device), nullptr});
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return kInvalidHandle;
}

std::string DevicePathOfRoot(const char* root) {
  const char letter = RootLetter(root);
  if (letter == 0) return {};
  for (const OpticalDevice& d : ListOpticalDevices())
    if (d.root[0] == letter) return d.description.path.empty() ? d.description.id : d.description.path;
  return {};
}

std::shared_ptr<Device> DeviceOfHandle(Handle handle) {
  std::shared_ptr<Device> device = FindHandle(handle).device;
  if (!device) SetLastError(ERROR_INVALID_HANDLE);
  return device;
}

// ---------------------------------------------------------------------------------------
// DeviceIoControl

PassThroughResult SettleResult(const PassThroughRequest& request, PassThroughResult result) {
  // Transport errors pass through unchanged, because osError is classified before status.
  if (result.osError != ERROR_SUCCESS) return result;
  const bool withSense = result.senseLength > 0;
  if (result.status == kScsiStatusCheckCondition && withSense) return result;
  if (result.status != kScsiStatusGood) {
    result.osError = result.status == kScsiStatusBusy ? ERROR_BUSY : ERROR_IO_DEVICE;
    // A failed command counts as moving nothing: residue equal to the length gives 0 moved in
    // PassThroughDirect.
    result.residue = request.length;
    return result;
  }
  // With a length of 2048, a residue of 100 means 1948 bytes moved, while a residue of 2048 or
  // more is reset to 0, so all 2048 count as moved.
  if (result.residue >= request.length) result.residue = 0;
  return result;
}

namespace {

// The block is validated, the command is executed, and then the status, bytes moved and sense are
// written into a copy of the block, which is stored whole to out.
bool PassThroughDirect(Device& device, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize, uint32_t* returned) {
  if (in == nullptr || out == nullptr || inSize != sizeof(ScsiPassThroughDirectRequest) ||
      outSize != sizeof(ScsiPassThroughDirectRequest)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  ScsiPassThroughDirectRequest req;
  // The block is worked on in a local copy, so in and out may be the same buffer.
  std::memcpy(&req, in, sizeof req);
  uint8_t* b = req.block;
  const uint8_t cdbLength = b[sptd::kCdbLength];
  const uint8_t senseLength = b[sptd::kSenseInfoLength];
  const uint8_t dataIn = b[sptd::kDataIn];
  const uint32_t length = GetLe32(b + sptd::kDataTransferLength);
  const uint32_t senseOffset = GetLe32(b + sptd::kSenseInfoOffset);
  // A command whose length is 0 is sent as direction 2 even if the block says 0 or 1, and its
  // dataBuffer is then ignored.
  const bool hasData = dataIn != 2 && length > 0;
  // The sense area must lie after the header and inside the 80-byte block. An offset of 48 with 32
  // bytes ends at 80 and passes; 48 with 33 fails.
  if (GetLe16(b + sptd::kLength) != sptd::kHeaderSize || cdbLength == 0 || cdbLength > 16 ||
      dataIn > 2 || (hasData && req.dataBuffer == nullptr) ||
      (senseLength > 0 && (senseOffset < sptd::kHeaderSize ||
                           senseOffset + senseLength > sptd::kBlockSize))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }

  PassThroughRequest request;
  request.cdb = b + sptd::kCdb;
  request.cdbLength = cdbLength;
  request.direction = hasData ? dataIn : 2;
  request.data = hasData ? static_cast<uint8_t*>(req.dataBuffer) : nullptr;
  request.length = hasData ? length : 0;
  request.timeoutSeconds = GetLe32(b + sptd::kTimeOutValue);
  const PassThroughResult result = SettleResult(request, device.Execute(request));

  const uint32_t moved = request.length - std::min(result.residue, request.length);
  b[sptd::kScsiStatus] = result.status;
  PutLe32(b + sptd::kDataTransferLength, moved);
  // Sense is copied only up to the room the caller gave, and the length actually copied replaces
  // the requested one.
  const uint8_t senseCopied = std::min(senseLength, result.senseLength);
  if (senseCopied > 0) std::memcpy(b + senseOffset, result.sense, senseCopied);
  b[sptd::kSenseInfoLength] = senseCopied;
  // Out is written even when the call then fails, so the caller can still read the status and any
  // sense.
  std::memcpy(out, &req, sizeof req);
  if (returned) *returned = sizeof req;
  if (result.osError != ERROR_SUCCESS) {
    SetLastError(result.osError);
    return false;
  }
  return true;
}

// Builds a 40-byte fixed descriptor and appends each non-empty text with a terminating zero,
// storing its offset in the matching field. With vendor "ABC", the vendor offset is 40, its bytes
// fill 40..43, and the product text starts at 44. An empty text leaves its offset at 0.
bool StorageProperty(Device& device, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* returned) {
  if (in == nullptr || inSize < 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto* query = static_cast<const uint8_t*>(in);
  if (GetLe32(query) != 0 || GetLe32(query + 4) != 0) {  // device property, standard query
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  // Eight bytes fit kVersion and kSize, so even a truncated reply tells the caller the full size.
  if (out == nullptr || outSize < 8) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::string vendor, product, revision, serial;
  device.Ids(&vendor, &product, &revision, &serial);
  std::vector<uint8_t> d(storage::kDescriptorSize, 0);
  auto addText = [&d](const std::string& text, size_t field) {
    if (text.empty()) return;
    PutLe32(d.data() + field, static_cast<uint32_t>(d.size()));
    d.insert(d.end(), text.begin(), text.end());
    d.push_back(0);
  };
  addText(vendor, storage::kVendorIdOffset);
  addText(product, storage::kProductIdOffset);
  addText(revision, storage::kProductRevisionOffset);
  addText(serial, storage::kSerialNumberOffset);
  PutLe32(d.data() + storage::kVersion, storage::kDescriptorSize);
  PutLe32(d.data() + storage::kSize, static_cast<uint32_t>(d.size()));
  d[storage::kDeviceType] = 5;
  d[storage::kRemovableMedia] = 1;
  PutLe32(d.data() + storage::kBusType, device.BusType());
  // The reply is cut to outSize, and *returned is the number of bytes copied.
  const uint32_t n = std::min<uint32_t>(outSize, static_cast<uint32_t>(d.size()));
  std::memcpy(out, d.data(), n);
  if (returned) *returned = n;
  return true;
}

}  // namespace

bool DeviceIoControl(Handle handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* returned) {
  // Cleared first, so failures before dispatch report 0 bytes.
  if (returned) *returned = 0;
  std::shared_ptr<Device> device = DeviceOfHandle(handle);
  if (!device) return false;
  switch (code) {
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
      return PassThroughDirect(*device, in, inSize, out, outSize, returned);
    case IOCTL_SCSI_GET_ADDRESS: {
      if (out == nullptr || outSize < kScsiAddressSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
      }
      ScsiAddress a;
      if (!device->GetAddress(&a)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
      }
      auto* o = static_cast<uint8_t*>(out);
      PutLe32(o, a.length);
      o[4] = a.port;
      o[5] = a.path;
      o[6] = a.target;
      o[7] = a.lun;
      if (returned) *returned = kScsiAddressSize;
      return true;
    }
    case IOCTL_STORAGE_QUERY_PROPERTY:
      return StorageProperty(*device, in, inSize, out, outSize, returned);
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// Events

Handle CreateEvent(bool manualReset, bool initiallySignalled) {
  {
    // The flag is read under the lock it is written under.
    std::lock_guard<std::mutex> hold(g_eventLock);
    if (g_eventCreationFails) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return kInvalidHandle;
    }
  }
  auto state = std::make_shared<EventState>();
  state->manualReset = manualReset;
  state->signalled = initiallySignalled;
  return AddHandle(HandleEntry{nullptr, std::move(state)});
}

bool SetEvent(Handle event) {
  std::shared_ptr<EventState> state = FindHandle(event).event;
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(g_eventLock);
    state->signalled = true;
    // The simulated reading is stored in real mode too; only the simulated wait reads it.
    state->signalledAt = SimulatedNow();
  }
  // Notifying after the lock is released lets woken waiters take it at once.
  g_eventChanged.notify_all();
  return true;
}

bool ResetEvent(Handle event) {
  std::shared_ptr<EventState> state = FindHandle(event).event;
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> hold(g_eventLock);
  state->signalled = false;
  return true;
}

uint32_t WaitForSingleObject(Handle event, uint32_t milliseconds) {
  std::shared_ptr<EventState> state = FindHandle(event).event;
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // Every event shares this lock and condition variable, so each wake-up makes a waiter recheck
  // its own event.
  std::unique_lock<std::mutex> lock(g_eventLock);
  // An auto-reset event is consumed by the waiter that returns WAIT_OBJECT_0.
  auto take = [&state]() {
    if (!state->manualReset) state->signalled = false;
    return WAIT_OBJECT_0;
  };
  if (SimulatedTimeActive()) {
    const bool forever = milliseconds == INFINITE;
    const int64_t deadline =
        forever ? std::numeric_limits<int64_t>::max()
                : SimulatedNow() + static_cast<int64_t>(milliseconds) * 1'000'000;
    for (;;) {
      // A late signal is not consumed. With a deadline of now + 250 ms, a SetEvent made after the
      // clock moved 300 ms returns WAIT_TIMEOUT and leaves the event signalled.
      if (state->signalled) return state->signalledAt > deadline ? WAIT_TIMEOUT : take();
      // With no work in flight, a finite wait never blocks: the clock moves forward to the
      // deadline (never back) and the wait times out. An INFINITE wait keeps blocking.
      if (g_asyncWork == 0 && !forever) {
        const int64_t now = SimulatedNow();
        if (now < deadline) AdvanceSimulatedTime(deadline - now);
        return WAIT_TIMEOUT;
      }
      // Woken by SetEvent and EndAsyncWork, which both call notify_all.
      g_eventChanged.wait(lock);
    }
  }
  if (milliseconds == INFINITE) {
    // The predicate guards against spurious wake-ups, and the wait returns only once the event is
    // signalled.
    g_eventChanged.wait(lock, [&state] { return state->signalled; });
    return take();
  }
  if (g_eventChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&state] { return state->signalled; }))
    return take();
  return WAIT_TIMEOUT;
}

void BeginAsyncWork() {
  std::lock_guard<std::mutex> hold(g_eventLock);
  ++g_asyncWork;
}

void EndAsyncWork() {
  {
    std::lock_guard<std::mutex> hold(g_eventLock);
    --g_asyncWork;
  }
  // Wakes simulated waiters so they see g_asyncWork reach 0 and stop blocking.
  g_eventChanged.notify_all();
}

void SetEventCreationFailsForTesting(bool fail) {
  std::lock_guard<std::mutex> hold(g_eventLock);
  g_eventCreationFails = fail;
}

// ---------------------------------------------------------------------------------------
// Modules

ModuleHandle LoadLibrary(const std::string& name) {
  // A name with a separator is refused, so only the searched folders can supply a module.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string base = name;
  std::transform(base.begin(), base.end(), base.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "Foo.DLL" becomes "libfoo.so". The ending is dropped only when something precedes it, so
  // ".dll" alone stays and gives "lib.dll.so".
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0)
    base.resize(base.size() - 4);
  const std::string file = "lib" + base + ".so";

  std::vector<std::string> candidates;
  {
    std::lock_guard<std::mutex> hold(g_moduleLock);
    if (g_moduleFolderOverridden) {
      std::string folder = g_moduleFolder;
      if (!folder.empty() && folder.back() != '/') folder += '/';
      candidates.push_back(folder + file);
    } else {
      candidates.push_back(ExecutableFolder() + file);
      candidates.push_back(file);  // a plain name: the dynamic linker's library path
    }
  }
  for (const std::string& c : candidates) {
    // RTLD_NOW resolves every symbol at load, so a module with unresolved symbols fails here
    // rather than at a later call. The first candidate that loads wins.
    if (void* module = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  void* symbol = module ? ::dlsym(module, name) : nullptr;
  if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
  return symbol;
}

bool FreeLibrary(ModuleHandle module) {
  // A null module or a failing dlclose both report ERROR_INVALID_HANDLE.
  if (module == nullptr || ::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

void SetModuleFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_moduleLock);
  // An empty folder turns the override off, which restores the search of the executable's folder
  // and then the library path.
  g_moduleFolderOverridden = !folder.empty();
  g_moduleFolder = folder;
}

}  // namespace platform
