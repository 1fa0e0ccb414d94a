#pragma once
// The signals that end the program when somebody asks it to (Ctrl-C, SIGTERM, a hang-up, SIGQUIT) and the SIGABRT of
// an exception that nobody catches: the terminal is given back on each, and a save holds them back until its copy
// has been renamed or removed.
#include <signal.h>

#include <array>

namespace brim::linuxpc {

inline constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

}  // namespace brim::linuxpc
