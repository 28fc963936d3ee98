// A CD error-rate scan on one simulated drive, run to its end through the headless
// dispatcher, with a view that records what the scan shows.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../transport/OpenDrive.h"
#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"
#include "engine/BlerThread.h"
#include "engine/Dispatcher.h"
#include "engine/FailureText.h"
#include "engine/TestView.h"
#include "platform/Clock.h"
#include "simdrive/Handlers.h"

// The status texts a test showed, in order; onStatus sees each one on the main thread.
class StatusRecorder : public TestView {
 public:
  void SetStatusText(const std::string& text) override {
    statuses.push_back(text);
    if (onStatus) onStatus(text);
  }

  std::vector<std::string> statuses;
  std::function<void(const std::string&)> onStatus;
};

// Records the status texts in order, the latest text of every label, and for every
// record the current values shown with it.
class RecordingView : public StatusRecorder {
 public:
  explicit RecordingView(const ErrorSampleList* list) : list_(list) {}

  void SetLabelText(LabelId label, const std::string& text) override {
    labels[label] = text;
    // The progress label is the last one a record's figures write.
    if (label == LabelId::lblProgress0 && list_ && !list_->empty()) {
      shown.push_back({list_->back(), labels[LabelId::lblCurC10], labels[LabelId::lblCurC20]});
      if (onRecord) onRecord();
    }
  }
  void AddChartPoint(SeriesId, double, const std::string&, uint32_t) override { ++chartPoints; }

  struct Shown {
    ErrorSample record;
    std::string cur1, cur2;
  };
  std::map<LabelId, std::string> labels;
  std::vector<Shown> shown;
  int chartPoints = 0;
  std::function<void()> onRecord;  // main thread, after each record

 private:
  const ErrorSampleList* list_;
};

// Hooks in front of the simulated drive's handlers: a hook sees every command of its
// opcode first and may answer it; otherwise the drive's own handler does.
class HandlerHooks {
 public:
  using Hook = std::function<std::optional<simdrive::Reply>(simdrive::SimDrive&,
                                                             const simdrive::CommandContext&)>;
  static void Install(uint8_t opcode, Hook hook) {
    std::lock_guard<std::mutex> hold(Lock());
    auto& table = Table();
    if (!table.count(opcode)) {
      const simdrive::HandlerRow* row = simdrive::FindHandler(opcode);
      table[opcode].original = row ? *row : simdrive::HandlerRow{opcode, nullptr, true};
    }
    table[opcode].hook = std::move(hook);
    simdrive::SetHandler({opcode, Trampoline, table[opcode].original.reportsUnitAttention});
  }
  static void RemoveAll() {
    std::lock_guard<std::mutex> hold(Lock());
    for (auto& [opcode, entry] : Table()) simdrive::SetHandler(entry.original);
    Table().clear();
  }

 private:
  struct Entry {
    simdrive::HandlerRow original{};
    Hook hook;
  };
  static std::map<uint8_t, Entry>& Table() {
    static std::map<uint8_t, Entry> table;
    return table;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static simdrive::Reply Trampoline(simdrive::SimDrive& drive, const simdrive::CommandContext& c) {
    Entry entry;
    {
      std::lock_guard<std::mutex> hold(Lock());
      entry = Table()[c.cdb[0]];
    }
    if (entry.hook)
      if (auto reply = entry.hook(drive, c)) return *reply;
    if (entry.original.handler) return entry.original.handler(drive, c);
    return simdrive::Reply::Check(0x05, 0x20, 0x00);
  }
};

using Keys = std::vector<std::pair<std::string, std::string>>;

// Names a parameterised test by its case's name.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

class CdScan : public SimWorld {
 protected:
  void TearDown() override {
    platform::SetCounterReadHookForTesting(nullptr);
    watched_ = nullptr;
    HandlerHooks::RemoveAll();
    device.reset();
    SimWorld::TearDown();
  }

  // The drive and disc: shipped profiles with some keys changed; the drive object talks
  // to it through the transport given.
  void UseDrive(const std::string& driveProfile, const Keys& driveKeys,
                const std::string& discProfile, const Keys& discKeys,
                TransportMode transport = kTransportSpti) {
    simdrive::Profile drive, disc;
    std::string error;
    ASSERT_TRUE(simdrive::Profile::Load(driveProfile, &drive, &error)) << error;
    ASSERT_TRUE(simdrive::Profile::Load(discProfile, &disc, &error)) << error;
    for (const auto& [k, v] : driveKeys) drive.Set(k, v);
    for (const auto& [k, v] : discKeys) disc.Set(k, v);
    sim = simdrive::AddDrive(drive, disc);
    ASSERT_TRUE(sim);
    device = OpenFirstSimulatedDrive(transport);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->useAspi, transport == kTransportAspi ? 1 : 0) << "ASPI manager did not load";
    sim->ClearLog();
  }

  // Starts the scan and runs the hand-backs until its end handler has run.
  void Run(uint32_t startLba, uint32_t endLba, float speed = 0, int16_t piSum = 8,
           int16_t pifSum = 1) {
    RunWith(Params(startLba, endLba, speed, piSum, pifSum));
  }

  // The block of a scan of the range into the CD list, shown in the recording view.
  BlerScanParams Params(uint32_t startLba, uint32_t endLba, float speed, int16_t piSum,
                        int16_t pifSum) {
    BlerScanParams p;
    p.Device = device.get();
    p.StartLba = startLba;
    p.EndLba = endLba;
    p.Speed = speed;
    p.PiSum = piSum;
    p.PiSum2 = piSum;
    p.PifSum = pifSum;
    p.pSamplingCount = &sampling;
    p.pErrorCount = &errors;
    p.lstCD = &list;
    p.View = &view;
    return p;
  }

  // Starts a scan with the block and runs the hand-backs until its end handler has run.
  void RunWith(BlerScanParams p) { RunThread(thread, p); }
  // The same; a scan that has not ended after `seconds` of the drive's time is stopped
  // there, and ends "Cancelled." rather than never. (The counter is read at every command.)
  void RunWithDeadline(BlerScanParams p, double seconds) {
    watched_ = this;
    deadlineNs_ = platform::SimulatedNow() + static_cast<int64_t>(seconds * 1e9);
    platform::SetCounterReadHookForTesting(StopWhenLate);
    RunWith(p);
  }

  // Starts a test thread with a copy of the block and runs the hand-backs until its end
  // handler has run. running points at the thread while it runs: it deletes itself after
  // the end handler.
  template <class Thread, class Params>
  void RunThread(Thread*& running, Params p) {
    ended = false;
    running = new Thread(dispatcher, &p);
    running->SetOnTerminate([this](TestThread*) { ended = true; });
    running->Resume();
    dispatcher.RunUntil([this] { return ended; });
    running = nullptr;
  }

  // The logged commands of an opcode (and sub-command byte 1 when given).
  std::vector<simdrive::LogEntry> Sent(uint8_t opcode, int sub = -1) const {
    std::vector<simdrive::LogEntry> out;
    for (const auto& e : sim->Log())
      if (e.cdb[0] == opcode && (sub < 0 || e.cdb[1] == sub)) out.push_back(e);
    return out;
  }

  // From the status "Scanning ..." on, `times` commands of the opcode (-1: every one)
  // fail as the fault kind says: a time-out, a transport failure, ...
  void FailFromScanning(RecordingView& shown, uint8_t opcode, simdrive::FaultKind kind, int times) {
    shown.onStatus = [this, opcode, kind, times](const std::string& text) {
      if (text != "Scanning ...") return;
      simdrive::Fault f;
      f.kind = kind;
      f.opcode = opcode;
      f.times = times;
      sim->InjectFault(f);
    };
  }

  // A fault of the simulated drive from its next command on: on commands of the opcode
  // (-1 any), `times` of them (-1 every one); kStatusOnly answers with status.
  void Inject(simdrive::FaultKind kind, int opcode, int times,
              uint8_t status = simdrive::kStatusCheckCondition) {
    simdrive::Fault f;
    f.kind = kind;
    f.opcode = opcode;
    f.times = times;
    f.status = status;
    sim->InjectFault(f);
  }
  // CHECK CONDITION with the sense, from the next command of the opcode on.
  void InjectSense(int opcode, simdrive::Sense sense, int times = -1) {
    simdrive::Fault f;
    f.opcode = opcode;
    f.sense = sense;
    f.times = times;
    sim->InjectFault(f);
  }
  // A callback that runs what once, the first time it is called with due() true: for a
  // view's hand-back, so that a fault comes once the test has made some records.
  static std::function<void()> Once(std::function<bool()> due, std::function<void()> what) {
    auto done = std::make_shared<bool>(false);
    return [due = std::move(due), what = std::move(what), done] {
      if (*done || !due()) return;
      *done = true;
      what();
    };
  }

  // The LBAs of the logged commands of an opcode (bytes 2-5), in the order sent.
  std::vector<uint32_t> Lbas(uint8_t opcode) const {
    std::vector<uint32_t> out;
    for (const auto& e : Sent(opcode)) out.push_back(Be32(e.cdb.data() + 2));
    return out;
  }

  // The last DF command sent is DF 01 01: the drive was left out of measurement mode.
  bool LeftMeasurementModeLast() const {
    const auto df = Sent(0xDF);
    return !df.empty() && df.back().cdb[1] == 0x01 && df.back().cdb[2] == 0x01;
  }

  int Unreadable() const {
    int n = 0;
    for (const auto& r : list) n += r.Value1 == SAMPLE_UNREADABLE;
    return n;
  }

  Dispatcher dispatcher;
  std::shared_ptr<simdrive::SimDrive> sim;
  std::unique_ptr<AtapiDevice> device;
  ErrorSampleList list;
  int32_t sampling = -1;
  int32_t errors = -1;
  RecordingView view{&list};
  BlerThread* thread = nullptr;  // valid while Run runs
  bool ended = false;

 private:
  static void StopWhenLate() {
    CdScan* f = watched_;
    if (f && !f->ended && f->thread && platform::SimulatedNow() > deadlineNs_) f->thread->Terminate();
  }
  static inline CdScan* watched_ = nullptr;
  static inline int64_t deadlineNs_ = 0;
};
