#include "engine/Dispatcher.h"

#include <memory>

Dispatcher::Dispatcher() : mainThread_(std::this_thread::get_id()) {}

Dispatcher::~Dispatcher() { Close(); }

void Dispatcher::Post(std::function<void()> call) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(call));
    ++generation_;
    wake = wake_;
  }
  changed_.notify_all();
  if (wake) wake();
}

bool Dispatcher::Invoke(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return true;
  }
  struct Handback {
    bool running = false;  // fn is running on the main thread
    bool done = false;
    bool ran = false;
  };
  auto state = std::make_shared<Handback>();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return false;
  }
  // The call runs on the main thread unless the dispatcher closes first; the shared
  // state outlives whichever side finishes first.
  Post([this, state, fn] {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (state->done) return;  // the waiter was released by Close
      state->running = true;
    }
    fn();
    std::lock_guard<std::mutex> hold(lock_);
    state->running = false;
    state->ran = true;
    state->done = true;
    ++generation_;
    changed_.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock_);
  // A call that has begun is waited for even after Close: it may use the caller's data.
  changed_.wait(hold, [&] { return state->done || (closed_ && !state->running); });
  state->done = true;
  return state->ran;
}

int Dispatcher::RunPending() {
  int ran = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (queue_.empty()) return ran;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    call();
    ++ran;
  }
}

void Dispatcher::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    RunPending();
    if (done()) return;
    std::unique_lock<std::mutex> hold(lock_);
    const uint64_t seen = generation_;
    if (!queue_.empty()) continue;
    // Wake on new work or a state change; the time limit re-checks done() for
    // conditions that change without posting (a worker that simply ends).
    changed_.wait_for(hold, std::chrono::milliseconds(5),
                      [&] { return generation_ != seen || !queue_.empty(); });
  }
}

void Dispatcher::SetWakeHandler(std::function<void()> wake) {
  std::lock_guard<std::mutex> hold(lock_);
  wake_ = std::move(wake);
}

void Dispatcher::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    ++generation_;
  }
  changed_.notify_all();
}

bool Dispatcher::Closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}
