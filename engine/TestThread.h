// The base of the three test threads.
//
// A thread is created suspended and copies its parameter block; the owner sets the
// end handler and only then calls Resume, so the handler is in place before the test
// can end. Execute runs on the worker; Synchronize hands a call to the main thread and
// waits for it. When Execute returns, the end handler runs on the main thread, in
// every case, and the thread object then deletes itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "drive/AtapiDevice.h"

class Dispatcher;
class TestView;

class TestThread {
 public:
  using EndHandler = std::function<void(TestThread* thread)>;

  explicit TestThread(Dispatcher& dispatcher);
  virtual ~TestThread();

  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  // Main thread, before Resume.
  void SetOnTerminate(EndHandler handler) { onTerminate_ = std::move(handler); }
  // Starts the worker. Once only.
  void Resume();
  // Asks the test to stop; the test loops poll Terminated.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }

 protected:
  virtual void Execute() = 0;
  // Runs fn on the main thread while the worker waits. False when it could not run
  // (the dispatcher was closed for shut-down); a test then ends as if stopped.
  bool Synchronize(const std::function<void()>& fn);
  // Shows text in panel 0 of the status bar through view, on the main thread while the
  // worker waits. Nothing without a view; a failure there is ignored.
  void ShowStatus(TestView* view, const std::string& text);

  // The steps the tests share.
  // How long a command the drive answers BUSY or "becoming ready" (2/04/01) is sent
  // again before the test takes the answer as the command's failure; Stop ends the wait.
  static constexpr double kTransientWaitSeconds = 5.0;
  // Runs test against device, with the drive object resending transient answers for
  // kTransientWaitSeconds (AtapiDevice::SetTransientRetry) and asking Terminated in every
  // wait of its own (AtapiDevice::SetStopCheck), so that Stop ends any wait at once; a
  // failure that escapes it ends it like any other end. When the operating system
  // refused a command meanwhile, and the test was not stopped, the last status is
  // OsRefusalText, the way to allow such commands.
  void RunReportingRefusals(AtapiDevice& device, TestView* view, const std::function<void()>& test);
  // The end text of a test that ran: "Cancelled." after a stop, failure (the kept text
  // of the command that ended it) when it failed, else "Done.".
  void ShowEndText(TestView* view, bool failed, const std::string& failure);
  // The scan speed: the maximum when speed is 0, else its whole multiple of 1X for the
  // family of SetSpeedX (1 CD, 2 DVD).
  static bool SetScanSpeed(AtapiDevice& device, float speed, int family);

 private:
  void Run();

  Dispatcher& dispatcher_;
  EndHandler onTerminate_;
  std::thread worker_;
  std::atomic<bool> terminated_{false};
};

// A test thread of one parameter block, with the block's Device and View. It keeps a copy
// of the block (a null block counts as an empty one). Execute reads the loaded disc's
// MediaType code and runs RunTest against the drive object, reporting commands the
// operating system refused (RunReportingRefusals); without a drive object nothing runs,
// and after a Stop during the query the test ends "Cancelled." without running.
template <class Params>
class DriveTestThread : public TestThread {
 protected:
  DriveTestThread(Dispatcher& dispatcher, const Params* params)
      : TestThread(dispatcher), params_(params ? *params : Params{}) {}

  void Execute() final {
    if (params_.Device == nullptr) return;
    device_ = params_.Device;
    RunReportingRefusals(*device_, params_.View, [this] {
      mediaType_ = device_->GetMediaType();
      // A Stop while the query waited for the drive (a disc spinning up, a unit
      // attention) ends the test before it starts.
      if (Terminated()) return SetStatus("Cancelled.");
      RunTest();
    });
  }
  virtual void RunTest() = 0;

  // Panel 0 of the status bar, on the main thread. Failures are ignored.
  void SetStatus(const std::string& text) { ShowStatus(params_.View, text); }

  Params params_;
  AtapiDevice* device_ = nullptr;
  uint8_t mediaType_ = 0;
};
