/*
 * Tests for TestThread and Dispatcher, using a thread whose body each test supplies. TestRun
 * starts such a thread, records an end handler, and pumps the dispatcher on the calling thread
 * until that handler has run and the thread object's destructor has fired. The tests check several
 * things: Synchronize runs its work on the main thread, in order, before the end handler; thrown
 * failures and Terminate still end through the handler; and closing the dispatcher makes a waiting
 * Synchronize return false. The Dispatcher tests check that Invoke runs at once on the main thread
 * and that each Post from another thread calls the wake handler.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Dispatcher.h"
#include "engine/TestThread.h"

namespace {

// A test thread whose body the test supplies.
class ScriptedThread : public TestThread {
 public:
  ScriptedThread(Dispatcher& d, std::function<void(ScriptedThread&)> body, bool* destroyed)
      : TestThread(d), body_(std::move(body)), destroyed_(destroyed) {}
  // Setting the caller's flag lets WaitForEnd see the object was deleted, since no test deletes it
  // itself.
  ~ScriptedThread() override { *destroyed_ = true; }

  using TestThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(ScriptedThread&)> body_;
  bool* destroyed_;
};

struct TestRun {
  Dispatcher dispatcher;
  std::vector<std::string> events;  // touched on the main thread only
  bool ended = false;
  bool destroyed = false;
  std::thread::id endThread;

  ScriptedThread* Start(std::function<void(ScriptedThread&)> body) {
    // The test never deletes this object; TestThreadBase.TerminateStopsAPollingLoop expects
    // destroyed to turn true anyway.
    auto* t = new ScriptedThread(dispatcher, std::move(body), &destroyed);
    // The handler is set before Resume so it is in place even if the body ends at once.
    t->SetOnTerminate([this](TestThread*) {
      events.push_back("end");
      endThread = std::this_thread::get_id();
      ended = true;
    });
    t->Resume();
    return t;
  }
  // Waiting on ended alone could return before the destructor ran and leave destroyed false.
  void WaitForEnd() { dispatcher.RunUntil([this] { return ended && destroyed; }); }
};

TEST(TestThreadBase, HandBacksRunOnTheMainThreadInOrderAndTheEndHandlerComesLast) {
  TestRun run;
  const auto mainId = std::this_thread::get_id();
  run.Start([&](ScriptedThread& t) {
    for (int i = 0; i < 3; ++i) {
      bool onMain = false;
      ASSERT_TRUE(t.Synchronize([&] {
        onMain = std::this_thread::get_id() == mainId;
        run.events.push_back("sync" + std::to_string(i));
      }));
      EXPECT_TRUE(onMain);
    }
  });
  run.WaitForEnd();
  EXPECT_EQ(run.events, (std::vector<std::string>{"sync0", "sync1", "sync2", "end"}));
  EXPECT_EQ(run.endThread, mainId);
}

TEST(TestThreadBase, AFailureInsideTheTestStillEndsThroughTheHandler) {
  TestRun run;
  run.Start([](ScriptedThread&) { throw std::runtime_error("drive gone"); });
  run.WaitForEnd();
  EXPECT_EQ(run.events, (std::vector<std::string>{"end"}));
}

TEST(TestThreadBase, TerminateStopsAPollingLoop) {
  TestRun run;
  std::atomic<int> passes{0};
  auto* t = run.Start([&](ScriptedThread& self) {
    while (!self.Terminated()) {
      ++passes;
      std::this_thread::yield();
    }
  });
  while (passes.load() < 10) std::this_thread::yield();
  t->Terminate();
  run.WaitForEnd();
  EXPECT_TRUE(run.destroyed);
}

TEST(TestThreadBase, MainThreadWaitingForAWorkerInAHandBackDoesNotDeadlock) {
  // The window closes while the worker sits in a blocking hand-back: the main thread
  // stops it and waits, serving the hand-back meanwhile.
  TestRun run;
  std::atomic<bool> inLoop{false};
  auto* t = run.Start([&](ScriptedThread& self) {
    while (!self.Terminated()) {
      inLoop = true;
      self.Synchronize([&] { run.events.push_back("label"); });
    }
  });
  while (!inLoop.load()) std::this_thread::yield();
  t->Terminate();
  run.WaitForEnd();
  EXPECT_EQ(run.events.back(), "end");
}

TEST(TestThreadBase, ClosingTheDispatcherReleasesAWaitingWorker) {
  TestRun run;
  std::atomic<bool> released{false};
  std::atomic<bool> result{true};
  bool ranAnyway = false;
  run.Start([&](ScriptedThread& self) {
    // After Close the hand-back is refused, so result turns from true to false.
    result = self.Synchronize([&] { ranAnyway = true; });
    released = true;
  });
  // Nobody serves the queue; closing it lets the worker go on with a refused hand-back.
  run.dispatcher.Close();
  while (!released.load()) std::this_thread::yield();
  EXPECT_FALSE(result.load());
  run.WaitForEnd();  // the end handler is still posted and runs
  EXPECT_TRUE(run.ended);
  EXPECT_FALSE(ranAnyway) << "a refused hand-back never runs later";
}

TEST(DispatcherTest, InvokeOnTheMainThreadRunsAtOnce) {
  Dispatcher d;
  int calls = 0;
  EXPECT_TRUE(d.Invoke([&] { ++calls; }));
  EXPECT_EQ(calls, 1);
  // RunPending returns how many queued calls it ran; zero shows Invoke did not queue its call.
  EXPECT_EQ(d.RunPending(), 0);
}

TEST(DispatcherTest, WakeHandlerIsToldOfEveryPost) {
  Dispatcher d;
  std::atomic<int> wakes{0};
  d.SetWakeHandler([&] { ++wakes; });
  std::thread other([&] {
    d.Post([] {});
    d.Post([] {});
  });
  other.join();
  EXPECT_EQ(wakes.load(), 2);
  // Two posts give two wakes and two queued calls, which RunPending then runs.
  EXPECT_EQ(d.RunPending(), 2);
}

}  // namespace
