// The main window as the run-control tests start it: with what the running test shows
// recorded and hooks that act at a status text or at a label write (to press Stop in a
// chosen phase, for example).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mainwindow/frmBrivel2.h"

class ObservedWindow : public TfrmMain {
 public:
  // Main thread, inside the test's hand-backs, after the window has shown the text.
  std::function<void(const std::string&)> onStatus;
  std::function<void(LabelId, const std::string&)> onLabel;

  std::vector<std::string> statuses;   // the test's status texts, in order
  std::map<LabelId, int> labelWrites;  // how often the test wrote each label

  void SetStatusText(const std::string& text) override {
    TfrmMain::SetStatusText(text);
    statuses.push_back(text);
    if (onStatus) onStatus(text);
  }
  void SetLabelText(LabelId label, const std::string& text) override {
    TfrmMain::SetLabelText(label, text);
    ++labelWrites[label];
    if (onLabel) onLabel(label, text);
  }
};
