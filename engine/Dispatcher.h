// Hand-backs from test threads to the main thread.
//
// A worker posts a call; the main thread runs it. The queue is plain C++, so the
// engine runs headless: a test or bench drives it with RunPending/RunUntil. The window
// installs a wake handler that schedules RunPending on its event loop.
//
// A worker that waits in a blocking hand-back must never deadlock a main thread that
// is waiting for it to end: WaitFor keeps running the queue while it waits.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class Dispatcher {
 public:
  Dispatcher();  // the constructing thread becomes the main thread
  ~Dispatcher();

  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Queues a call for the main thread. Safe from any thread.
  void Post(std::function<void()> call);
  // Runs fn on the main thread and returns when it has run (at once when called on the
  // main thread). Returns false, without running fn, when the dispatcher is closed.
  bool Invoke(const std::function<void()>& fn);

  // Main thread: runs every queued call (and those they queue). Returns how many ran.
  int RunPending();
  // Main thread: runs queued calls until done() is true, sleeping while the queue is empty.
  void RunUntil(const std::function<bool()>& done);

  // Called (on the posting thread) after each Post; the window schedules RunPending with it.
  void SetWakeHandler(std::function<void()> wake);

  // Refuses further blocking hand-backs (they return false at once) and releases the
  // ones that wait now. For shut-down: the main thread may then join a worker safely.
  void Close();
  bool Closed() const;

  bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }

 private:
  std::thread::id mainThread_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::function<void()> wake_;
  bool closed_ = false;
  uint64_t generation_ = 0;  // bumped whenever the queue or the closed flag changes
};
