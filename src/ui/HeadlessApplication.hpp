// The application without a window: it records, in order, what a person
// would have seen (message boxes, error boxes) and lets its user act where a
// person would (dismiss a box, close the window while the chain waits on the
// network). The publisher's check runs the chain in it; so do the tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/Application.hpp"

namespace ui {

class THeadlessApplication : public TApplication {
 public:
  /// Records "message: <text>", or "message (closed by itself): <text>"
  /// when quitting; then runs OnMessage, as a person reading the box would.
  void ShowMessage(const std::string& text) override;
  /// Records "error: <text>".
  void ShowErrorBox(const std::string& text) override;
  /// Counts the call, runs OnProcessMessages (a test's stand-in for the
  /// window's events), then takes a pending quit request.
  void ProcessMessages() override;
  void Terminate() override { quit_pending_ = true; }
  bool Terminated() const override { return terminated_; }

  /// True once a quit request was made, taken or not.
  bool QuitRequested() const { return quit_pending_ || terminated_; }
  const std::vector<std::string>& Seen() const { return seen_; }
  int ProcessMessagesCalls() const { return process_messages_calls_; }

  /// Runs while a message box is open, given its text (as a person reading
  /// the box would act).
  std::function<void(const std::string&)> OnMessage;
  /// Runs each time the window is serviced during a network wait.
  std::function<void()> OnProcessMessages;

 private:
  void TakeQuitRequest();

  std::vector<std::string> seen_;
  bool quit_pending_ = false;
  bool terminated_ = false;
  int process_messages_calls_ = 0;
};

}  // namespace ui
