/*
 * Keeps the process-wide message-box and message-pump hooks under one lock. Each call copies its
 * handler under the lock and runs the copy after releasing it, so a handler can install handlers
 * itself without blocking on the mutex it would otherwise still hold.
 */
#include "UiHooks.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::mutex g_hooksLock;
MessageBoxHandler g_messageBox;
std::function<void()> g_processMessages;
// Starts as a default id, which matches no running thread, so ProcessMessages does nothing until
// SetProcessMessagesHandler has run.
std::thread::id g_uiThread;

}  // namespace

void ShowSystemMessageBox(const std::string& text, const std::string& caption, MessageBoxIcon icon) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> hold(g_hooksLock);
    handler = g_messageBox;
  }
  if (handler) {
    handler(text, caption, icon);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> hold(g_hooksLock);
  MessageBoxHandler previous = std::move(g_messageBox);
  g_messageBox = std::move(handler);
  return previous;
}

void ProcessMessages() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> hold(g_hooksLock);
    if (!g_processMessages || std::this_thread::get_id() != g_uiThread) return;
    handler = g_processMessages;
  }
  handler();
}

void SetProcessMessagesHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> hold(g_hooksLock);
  g_processMessages = std::move(handler);
  // The calling thread is recorded even when handler is empty.
  g_uiThread = std::this_thread::get_id();
}

}  // namespace platform
