// The worker thread of the Performance page: transfer-rate and seek tests.
//
// Placeholder: it only shows that it runs, so that the window's Performance page can be
// started, stopped and finished.
#pragma once

#include "engine/TestParams.h"
#include "engine/TestThread.h"

class PerfThread : public TestThread {
 public:
  // Created suspended with a copy of *params; the owner sets the end handler and then
  // calls Resume. The object deletes itself after the end handler has run.
  PerfThread(Dispatcher& dispatcher, const PerfTestParams* params);

 protected:
  void Execute() override;

 private:
  PerfTestParams params_;
};
