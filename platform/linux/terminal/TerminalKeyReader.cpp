#include "platform/linux/terminal/TerminalKeyReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/terminal/TerminalKeyTable.h"

namespace brim::linuxpc {

TerminalKeyReader::TerminalKeyReader(int inputFd, std::chrono::milliseconds escapeWait)
    : inputFd_(inputFd), escapeWait_(escapeWait) {}

bool TerminalKeyReader::ReadAvailable() {
  if (closed_) return true;
  // Byte by byte, and only until a whole key is held (a whole escape sequence at most): what is typed after the
  // key that ends the run stays in the terminal for the shell.
  while (input_.empty() || DecodeKey(input_, true).status != Decoded::Found) {
    pollfd in{inputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    if (in.revents & POLLIN) {
      std::uint8_t byte = 0;
      const ssize_t n = read(inputFd_, &byte, 1);
      if (n > 0) {
        Add(std::span(&byte, 1), Clock::now());
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    closed_ = true;
    return false;
  }
  return true;
}

void TerminalKeyReader::Add(std::span<const std::uint8_t> bytes, Clock::time_point at) {
  if (bytes.empty()) return;
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  lastInput_ = at;
}

KeyString TerminalKeyReader::Next(Clock::time_point now) {
  if (input_.empty()) return {};
  const KeyDecode decoded = DecodeKey(input_, !Quiet(now));
  if (decoded.status != Decoded::Found) return {};
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
  taken_ += decoded.consumed;
  return decoded.key;
}

std::optional<int> TerminalKeyReader::WaitBound(Clock::time_point now) const {
  if (input_.empty()) return -1;
  if (DecodeKey(input_, true).status == Decoded::Found) return std::nullopt;
  // Part of a sequence: wait for its rest, but no longer than the pause that makes a lone ESC the Esc key.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(escapeWait_ - (now - lastInput_));
  if (left.count() <= 0) return std::nullopt;
  return static_cast<int>(left.count()) + 1;
}

}  // namespace brim::linuxpc
