#include "engine/TestThread.h"

#include "drive/AtapiDevice.h"
#include "engine/Dispatcher.h"
#include "engine/TestView.h"

TestThread::TestThread(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

TestThread::~TestThread() {
  if (worker_.joinable()) worker_.join();
}

void TestThread::Resume() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { Run(); });
}

bool TestThread::Synchronize(const std::function<void()>& fn) {
  if (dispatcher_.Invoke(fn)) return true;
  Terminate();
  return false;
}

void TestThread::ShowStatus(TestView* view, const std::string& text) {
  if (view == nullptr) return;
  try {
    Synchronize([view, &text] { view->SetStatusText(text); });
  } catch (...) {
  }
}

void TestThread::RunReportingRefusals(AtapiDevice& device, TestView* view,
                                      const std::function<void()>& test) {
  const uint32_t refusalsBefore = device.OsRefusalCount();
  device.SetTransientRetry(kTransientWaitSeconds);
  device.SetStopCheck([this] { return Terminated(); });
  try {
    test();
  } catch (...) {
    // A failure inside a test ends the thread like any other end.
  }
  device.SetStopCheck({});
  device.SetTransientRetry(0);
  if (device.OsRefusalCount() != refusalsBefore && !Terminated()) ShowStatus(view, OsRefusalText());
}

void TestThread::ShowEndText(TestView* view, bool failed, const std::string& failure) {
  if (Terminated())
    ShowStatus(view, "Cancelled.");
  else if (failed)
    ShowStatus(view, failure);
  else
    ShowStatus(view, "Done.");
}

bool TestThread::SetScanSpeed(AtapiDevice& device, float speed, int family) {
  const bool maximum = speed == 0.0f;
  const float x = static_cast<float>(static_cast<int>(speed));
  return device.SetSpeedX(maximum, family, x, x);
}

void TestThread::Run() {
  try {
    Execute();
  } catch (...) {
    // A failure that escapes the test ends it like any other end.
  }
  // The end handler runs on the main thread; then the object frees itself there,
  // after the worker (this very function) has returned and been joined.
  dispatcher_.Post([this] {
    if (onTerminate_) onTerminate_(this);
    delete this;
  });
}
