// A test thread whose Execute runs a given body on the worker, for driving the main
// window's end-of-test handling without a drive.
#pragma once

#include <atomic>
#include <functional>

#include "engine/TestThread.h"

class ScriptedThread : public TestThread {
 public:
  using Body = std::function<void(ScriptedThread&)>;
  // deleted (may be null) becomes true when the thread object has deleted itself.
  ScriptedThread(Dispatcher& dispatcher, Body body, std::atomic<bool>* deleted)
      : TestThread(dispatcher), body_(std::move(body)), deleted_(deleted) {}
  ~ScriptedThread() override {
    if (deleted_) deleted_->store(true);
  }
  // A hand-back to the main thread; false when it could not run.
  bool Hand(const std::function<void()>& fn) { return Synchronize(fn); }

 protected:
  void Execute() override { body_(*this); }

 private:
  Body body_;
  std::atomic<bool>* deleted_;
};
