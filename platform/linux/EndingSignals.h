#pragma once
// The signals that end the program when somebody asks it to (Ctrl-C, SIGTERM, a hang-up, SIGQUIT) and the SIGABRT of
// an exception that nobody catches: the terminal is given back on each, and a save holds them back until its copy
// has been renamed or removed.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <array>

namespace brim::linuxpc {

inline constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

// Holds back the ending signals while a save has its copy in a folder, so that the copy is always renamed or removed
// first; they take effect when the object goes. SIGXFSZ too: a copy beyond the file size limit is then a failed
// write, not a killed program, and the SIGXFSZ that write raised is dropped rather than delivered at the end. SIGKILL
// cannot be held.
class HeldEndingSignals {
 public:
  HeldEndingSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kEndingSignals) sigaddset(&held, signal);
    sigaddset(&held, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  HeldEndingSignals(const HeldEndingSignals&) = delete;
  HeldEndingSignals& operator=(const HeldEndingSignals&) = delete;
  ~HeldEndingSignals() {
    if (sigismember(&previous_, SIGXFSZ) != 1) {
      sigset_t fileSize;
      sigemptyset(&fileSize);
      sigaddset(&fileSize, SIGXFSZ);
      const timespec now{0, 0};
      while (::sigtimedwait(&fileSize, nullptr, &now) == SIGXFSZ) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_{};
};

}  // namespace brim::linuxpc
