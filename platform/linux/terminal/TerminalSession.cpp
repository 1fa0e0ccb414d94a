#include "platform/linux/terminal/TerminalSession.h"

#include <sys/ioctl.h>

#include "platform/VideoMemory.h"

namespace brim::linuxpc {

TerminalSession::TerminalSession(int inputFd, int outputFd, bool handleSignals)
    : inputFd_(inputFd), outputFd_(outputFd), handleSignals_(handleSignals) {}

TerminalSession::~TerminalSession() {
  // The handlers go first: once the settings are back, none may put them back again.
  signals_.reset();
  mode_.reset();
}

bool TerminalSession::Take(std::string_view leaveAlternate) {
  if (mode_) return false;
  mode_ = std::make_unique<TerminalMode>(inputFd_);
  if (handleSignals_ && mode_->Saved()) {
    signals_ = std::make_unique<TerminalSignals>(inputFd_, outputFd_, mode_->SavedSettings());
    canLeaveAlternate_ = signals_->SetLeaveAlternate(leaveAlternate);
    signals_->SetSettingsTaken();
  }
  mode_->Enter();
  return true;
}

SignalEvents TerminalSession::TakeEvents() {
  if (!signals_) return {};
  const SignalEvents events = signals_->TakeEvents();
  // Back from Ctrl-Z: the shell has had the terminal.
  if (events.resumed && mode_) mode_->Enter();
  return events;
}

int TerminalSession::EventFd() const { return signals_ ? signals_->EventFd() : -1; }

ScreenSize TerminalSession::Size() const {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return {size.ws_row, size.ws_col};
  }
  return {kPageRows, kPageColumns};
}

void TerminalSession::Sending(int drawingRows, DrawingEnd end) {
  // Marked before the write: a signal in the middle of it may already find the cursor hidden.
  sent_ = true;
  if (signals_) {
    signals_->SetDrawingRows(drawingRows);
    signals_->SetDrawingEnd(end);
    signals_->SetRestoreNeeded(true);
  }
}

void TerminalSession::HangUp() {
  if (signals_) signals_->HangUp();
}

void TerminalSession::GiveBack() {
  if (signals_) signals_->SetRestoreNeeded(false);
  if (mode_) mode_->Restore();
}

}  // namespace brim::linuxpc
