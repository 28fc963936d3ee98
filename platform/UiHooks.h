// Hooks through which the drive layer reaches the user interface without linking it.
//
// The window installs real handlers at start-up; tests install recording ones.
// Without a handler a message box is written to standard error and pending window
// messages are not processed.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Icon of a system message box.
enum class MessageBoxIcon { kError, kWarning, kInformation };

using MessageBoxHandler =
    std::function<void(const std::string& text, const std::string& caption, MessageBoxIcon icon)>;

// Shows a system message box: no owner window, OK only.
void ShowSystemMessageBox(const std::string& text, const std::string& caption,
                          MessageBoxIcon icon = MessageBoxIcon::kError);
// Installs the handler (an empty function restores the default). Returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Lets pending window messages run. Does nothing headless, and nothing when called on
// any thread other than the one that installed the handler.
void ProcessMessages();
// Installs the handler for the calling thread (the user-interface thread).
void SetProcessMessagesHandler(std::function<void()> handler);

}  // namespace platform
