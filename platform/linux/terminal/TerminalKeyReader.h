#pragma once
// The terminal's keyboard: the bytes read so far, each batch with the time it was read, and the keys taken off
// their front through the key table. A key is decided by the bytes and the time alone, never by how many polls or
// waits came before: a lone ESC (or a cut-off sequence) is a key once the input has been quiet for the escape
// wait, and a cursor report nobody waits for is consumed as the ignored key.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/Console.h"

namespace brim::linuxpc {

class TerminalKeyReader {
 public:
  using Clock = std::chrono::steady_clock;

  TerminalKeyReader(int inputFd, std::chrono::milliseconds escapeWait);

  // Reads what has arrived, without waiting, up to the end of the first whole key: the rest stays in the
  // terminal. False when the input has ended just now (the terminal hung up).
  bool ReadAvailable();
  // The input has ended: no key can come any more.
  bool Closed() const { return closed_; }
  // Bytes as they were read at a time (ReadAvailable's; a test's).
  void Add(std::span<const std::uint8_t> bytes, Clock::time_point at);

  // Takes the first whole key off the bytes read so far, as it stands at now; empty when none is whole yet.
  KeyString Next(Clock::time_point now);
  // How long a wait for input may sleep at now, in milliseconds: -1 until a byte comes, a bound when part of a
  // sequence waits for its rest, nothing when a key can be taken at once.
  std::optional<int> WaitBound(Clock::time_point now) const;
  // The bytes read and not yet taken as keys, and the bytes taken as keys so far.
  std::size_t Buffered() const { return input_.size(); }
  std::uint64_t Taken() const { return taken_; }

 private:
  bool Quiet(Clock::time_point now) const { return now - lastInput_ >= escapeWait_; }

  int inputFd_;
  std::chrono::milliseconds escapeWait_;
  bool closed_ = false;
  std::vector<std::uint8_t> input_;
  std::uint64_t taken_ = 0;
  Clock::time_point lastInput_{};
};

}  // namespace brim::linuxpc
