// The ASPI manager: host adapters, targets and LUNs over the devices of platform/Devices.h.
//
// Each device sits at its SCSI address (adapter = port); devices without one share an
// adapter one above the highest port, at targets 0, 1, ... in root order.
//
// Execute requests run one at a time, in the order they came. A request that finds the
// manager idle (nothing queued, nothing running) and that carries a time-out runs at
// once in the caller's thread: SendASPI32Command returns with the request complete, as
// the pass-through does, with no thread to wake and none to wait for. Any other request
// is marked pending and queued for the worker thread, and SendASPI32Command returns at
// once: one that would have to wait for another's end, and one without a time-out,
// which the device might never answer and which must not keep its caller from its own
// bounded wait. Either way the manager writes the statuses and the sense, writes the
// request status last, then signals the event when the caller asked for one. The caller
// must keep the request block and its event alive until the status is no longer pending.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Aspi.h"
#include "platform/Clock.h"
#include "platform/Devices.h"

namespace {

using platform::GetLe32;
using platform::PutLe32;

struct Target {
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  std::shared_ptr<platform::Device> device;
  uint8_t deviceType = 5;  // peripheral device type
};

struct TimeoutRule {
  uint8_t adapter, target, lun;  // FFh = any
  uint32_t seconds;
};

struct Job {
  uint8_t* srb = nullptr;
  std::shared_ptr<platform::Device> device;
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  uint8_t direction = 2;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint8_t senseLength = 0;
  bool notify = false;
  platform::Handle event = platform::kInvalidHandle;
  uint32_t timeoutSeconds = 0;
  int64_t submittedNs = 0;
};

// Nanoseconds on the clock that commands are modelled on.
int64_t NowNs() {
  if (platform::SimulatedTimeActive()) return platform::SimulatedNow();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void StoreStatus(uint8_t* srb, uint8_t status) {
  std::atomic_ref<uint8_t>(srb[aspi::kStatus]).store(status, std::memory_order_release);
}

class Manager {
 public:
  // Re-reads the device list; devices stay open across refreshes.
  int Refresh() {
    std::vector<platform::OpticalDevice> list = platform::ListOpticalDevices();
    std::lock_guard<std::mutex> hold(lock_);
    std::map<std::string, std::shared_ptr<platform::Device>> open;
    std::vector<Target> targets;
    std::vector<Target> unaddressed;
    int highestPort = -1;
    for (const platform::OpticalDevice& d : list) {
      const std::string key = std::to_string(reinterpret_cast<uintptr_t>(d.provider)) + "/" +
                              d.description.id;
      std::shared_ptr<platform::Device> device;
      auto it = open_.find(key);
      if (it != open_.end()) {
        device = it->second;
      } else {
        uint32_t error = 0;
        device = d.provider->Open(d.description, &error);
      }
      if (!device) continue;  // a device that cannot be opened is not served
      open[key] = device;
      platform::ScsiAddress a;
      if (device->GetAddress(&a)) {
        targets.push_back(Target{a.port, a.target, a.lun, device, d.description.deviceType});
        highestPort = std::max<int>(highestPort, a.port);
      } else {
        unaddressed.push_back(Target{0, 0, 0, device, d.description.deviceType});
      }
    }
    for (size_t i = 0; i < unaddressed.size() && highestPort < 254 && i < 16; ++i) {
      Target t = unaddressed[i];
      t.adapter = static_cast<uint8_t>(highestPort + 1);
      t.target = static_cast<uint8_t>(i);
      targets.push_back(t);
    }
    if (!unaddressed.empty() && highestPort < 254) ++highestPort;
    open_.swap(open);
    targets_.swap(targets);
    adapterCount_ = highestPort + 1;
    return adapterCount_;
  }

  // From this adapter on, host-adapter inquiries fail (-1: every adapter answers).
  void SetFirstSilentAdapter(int adapter) {
    std::lock_guard<std::mutex> hold(lock_);
    firstSilentAdapter_ = adapter;
  }

  uint32_t Send(uint8_t* srb) {
    switch (srb[aspi::kCmd]) {
      case aspi::SC_HA_INQUIRY:
        return Inquiry(srb);
      case aspi::SC_GET_DEV_TYPE:
        return DeviceType(srb);
      case aspi::SC_EXEC_SCSI_CMD:
        return Execute(srb);
      case aspi::SC_GETSET_TIMEOUTS:
        return Timeouts(srb);
      default:
        StoreStatus(srb, aspi::SS_INVALID_CMD);
        return aspi::SS_INVALID_CMD;
    }
  }

 private:
  uint32_t Finish(uint8_t* srb, uint8_t status) {
    StoreStatus(srb, status);
    return status;
  }

  const Target* Find(uint8_t adapter, uint8_t target, uint8_t lun) const {
    for (const Target& t : targets_)
      if (t.adapter == adapter && t.target == target && t.lun == lun) return &t;
    return nullptr;
  }

  uint32_t Inquiry(uint8_t* srb) {
    const uint8_t ha = srb[aspi::kHaId];
    if (ha == 0) Refresh();
    std::lock_guard<std::mutex> hold(lock_);
    if (ha >= std::max(adapterCount_, 1)) return Finish(srb, aspi::SS_INVALID_HA);
    if (firstSilentAdapter_ >= 0 && ha >= firstSilentAdapter_) return Finish(srb, aspi::SS_ERR);
    srb[aspi::inquiry::kCount] = static_cast<uint8_t>(adapterCount_);
    srb[aspi::inquiry::kScsiId] = 7;
    std::memcpy(srb + aspi::inquiry::kManagerId, "ASPI for WIN32  ", 16);
    std::memcpy(srb + aspi::inquiry::kIdentifier, "BRIVEL PASSTHRU ", 16);
    std::memset(srb + aspi::inquiry::kUnique, 0, 16);
    srb[aspi::inquiry::kUnique + 3] = 16;                         // targets per adapter
    PutLe32(srb + aspi::inquiry::kUnique + 4, 16u * 1024 * 1024);  // largest transfer
    return Finish(srb, aspi::SS_COMP);
  }

  uint32_t DeviceType(uint8_t* srb) {
    std::lock_guard<std::mutex> hold(lock_);
    if (srb[aspi::kHaId] >= adapterCount_) return Finish(srb, aspi::SS_INVALID_HA);
    const Target* t = Find(srb[aspi::kHaId], srb[aspi::devtype::kTarget], srb[aspi::devtype::kLun]);
    if (!t) return Finish(srb, aspi::SS_NO_DEVICE);
    srb[aspi::devtype::kDeviceType] = t->deviceType;
    return Finish(srb, aspi::SS_COMP);
  }

  uint32_t TimeoutOf(uint8_t adapter, uint8_t target, uint8_t lun) const {
    uint32_t seconds = 0;  // none set: no limit
    for (const TimeoutRule& r : timeouts_)
      if ((r.adapter == 0xFF || r.adapter == adapter) && (r.target == 0xFF || r.target == target) &&
          (r.lun == 0xFF || r.lun == lun))
        seconds = r.seconds;
    return seconds;
  }

  uint32_t Timeouts(uint8_t* srb) {
    std::lock_guard<std::mutex> hold(lock_);
    const uint8_t ha = srb[aspi::kHaId], t = srb[aspi::timeouts::kTarget],
                  l = srb[aspi::timeouts::kLun];
    if (srb[aspi::kFlags] & aspi::timeouts::kFlagSet) {
      const uint32_t seconds = GetLe32(srb + aspi::timeouts::kTimeout);
      if (ha == 0xFF && t == 0xFF && l == 0xFF) timeouts_.clear();
      timeouts_.push_back(TimeoutRule{ha, t, l, seconds});
    } else {
      PutLe32(srb + aspi::timeouts::kTimeout, TimeoutOf(ha, t, l));
    }
    return Finish(srb, aspi::SS_COMP);
  }

  uint32_t Execute(uint8_t* srb) {
    Job job;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const uint8_t ha = srb[aspi::kHaId];
      if (ha >= adapterCount_) return Finish(srb, aspi::SS_INVALID_HA);
      const Target* t = Find(ha, srb[aspi::exec::kTarget], srb[aspi::exec::kLun]);
      if (!t) return Finish(srb, aspi::SS_NO_DEVICE);
      job.device = t->device;
      job.timeoutSeconds = TimeoutOf(ha, srb[aspi::exec::kTarget], srb[aspi::exec::kLun]);
    }
    const uint8_t flags = srb[aspi::kFlags];
    const bool in = flags & aspi::SRB_DIR_IN, out = flags & aspi::SRB_DIR_OUT;
    job.srb = srb;
    job.cdbLength = srb[aspi::exec::kCdbLen];
    job.length = GetLe32(srb + aspi::exec::kBufLen);
    std::memcpy(&job.data, srb + aspi::exec::kBufPointer, sizeof job.data);
    std::memcpy(&job.event, srb + aspi::exec::kPostProc, sizeof job.event);
    job.senseLength = std::min<uint8_t>(srb[aspi::exec::kSenseLen], aspi::exec::kSenseAreaSize);
    job.notify = flags & aspi::SRB_EVENT_NOTIFY;
    job.direction = (in && job.length > 0) ? 1 : (out && job.length > 0) ? 0 : 2;
    if (job.cdbLength == 0 || job.cdbLength > 16 || (in && out) ||
        (job.direction != 2 && job.data == nullptr))
      return Finish(srb, aspi::SS_INVALID_SRB);
    std::memcpy(job.cdb, srb + aspi::exec::kCdb, job.cdbLength);
    srb[aspi::exec::kHaStat] = 0;
    srb[aspi::exec::kTargStat] = 0;
    PutLe32(srb + aspi::exec::kOsError, 0);
    std::memset(srb + aspi::exec::kSense, 0, aspi::exec::kSenseAreaSize);
    job.submittedNs = NowNs();
    StoreStatus(srb, aspi::SS_PENDING);

    std::unique_lock<std::mutex> lock(queueLock_);
    if (!running_ && queue_.empty() && job.timeoutSeconds > 0) {
      running_ = true;
      lock.unlock();
      const uint8_t status = Run(job);
      lock.lock();
      running_ = false;
      // Requests that came from other threads meanwhile are the worker's.
      const bool queued = !queue_.empty();
      lock.unlock();
      if (queued) queueChanged_.notify_one();
      return status;
    }
    platform::BeginAsyncWork();
    queue_.push_back(std::move(job));
    if (!workerStarted_) {
      // Detached: the manager lives as long as the process (the module is never unmapped).
      std::thread([this] { Work(); }).detach();
      workerStarted_ = true;
    }
    lock.unlock();
    queueChanged_.notify_one();
    return aspi::SS_PENDING;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(queueLock_);
    for (;;) {
      queueChanged_.wait(lock, [this] { return !queue_.empty() && !running_; });
      Job job = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
      lock.unlock();
      Run(job);
      platform::EndAsyncWork();
      lock.lock();
      running_ = false;
    }
  }

  // Runs one request to its end and returns the status it leaves in the request.
  static uint8_t Run(const Job& job) {
    uint8_t* srb = job.srb;
    const uint64_t limitNs = static_cast<uint64_t>(job.timeoutSeconds) * 1'000'000'000ull;
    uint8_t status = aspi::SS_ERR;
    if (job.timeoutSeconds > 0 && static_cast<uint64_t>(NowNs() - job.submittedNs) >= limitNs) {
      srb[aspi::exec::kHaStat] = aspi::HASTAT_SRB_TIMEOUT;  // waited in the queue too long
    } else {
      platform::PassThroughRequest request;
      request.cdb = job.cdb;
      request.cdbLength = job.cdbLength;
      request.direction = job.direction;
      request.data = job.direction == 2 ? nullptr : job.data;
      request.length = job.direction == 2 ? 0 : job.length;
      request.timeoutSeconds = job.timeoutSeconds;
      platform::PassThroughResult r = job.device->Execute(request);
      PutLe32(srb + aspi::exec::kOsError, r.osError);
      if (r.osError == platform::ERROR_SEM_TIMEOUT) {
        srb[aspi::exec::kHaStat] = aspi::HASTAT_COMMAND_TIMEOUT;
      } else if (r.osError != 0) {
        srb[aspi::exec::kHaStat] = aspi::HASTAT_SEL_TO;
      } else {
        srb[aspi::exec::kTargStat] = r.status;
        const uint8_t n = std::min(job.senseLength, r.senseLength);
        if (r.status == aspi::STATUS_CHKCOND && n > 0)
          std::memcpy(srb + aspi::exec::kSense, r.sense, n);
      }
      const bool good = r.osError == 0 && r.status == aspi::STATUS_GOOD;
      status = good ? aspi::SS_COMP : aspi::SS_ERR;
    }
    StoreStatus(srb, status);
    if (job.notify) platform::SetEvent(job.event);
    return status;
  }

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<platform::Device>> open_;
  std::vector<Target> targets_;
  std::vector<TimeoutRule> timeouts_;
  int adapterCount_ = 0;
  int firstSilentAdapter_ = -1;

  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<Job> queue_;
  bool running_ = false;  // a request is running, in a caller's thread or the worker's
  bool workerStarted_ = false;
};

// Never destroyed: the worker thread may still be inside it at process exit.
Manager& TheManager() {
  static Manager* manager = new Manager;
  return *manager;
}

}  // namespace

extern "C" {

// Bits 8-15: status (SS_COMP, or SS_NO_ADAPTERS when there is no device); bits 0-7: adapters.
__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo() {
  const int count = TheManager().Refresh();
  if (count == 0) return static_cast<uint32_t>(aspi::SS_NO_ADAPTERS) << 8;
  return (static_cast<uint32_t>(aspi::SS_COMP) << 8) | static_cast<uint32_t>(count & 0xFF);
}

// Serves one request block; returns its status (SS_PENDING for an execute request that
// is still running).
__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) {
  if (srb == nullptr) return aspi::SS_INVALID_SRB;
  return TheManager().Send(static_cast<uint8_t*>(srb));
}

// For tests: from this adapter on, host-adapter inquiries fail with SS_ERR, as when an
// adapter stops answering during a bus scan; -1 makes every adapter answer again.
__attribute__((visibility("default"))) void WnaspiSilenceAdaptersForTesting(int firstAdapter) {
  TheManager().SetFirstSilentAdapter(firstAdapter);
}

}  // extern "C"
