#pragma once
// The keys a test types on the fake machine, and the one way to queue them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Keys.h"
#include "platform/fake/FakeMachine.h"

namespace brim::testing {

// Queues keys in order: each string is one KeyString, an empty one a poll that finds no key.
inline void QueueKeys(fake::FakeMachine& machine, const std::vector<KeyString>& keys) {
  machine.console.keys.insert(machine.console.keys.end(), keys.begin(), keys.end());
}

// Queues count keys, each the next one that nextKey gives (a random stream, say).
template <class NextKey>
void QueueKeys(fake::FakeMachine& machine, int count, NextKey nextKey) {
  for (int k = 0; k < count; ++k) machine.console.keys.push_back(nextKey());
}

// An extended key with a scan code that the keyboard contract does not name, such as an Alt combination.
inline std::string Extended(std::uint8_t scanCode) { return ExtendedKey(static_cast<ScanCode>(scanCode)); }

// The keys the menus and dialogs act on.
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1B";
inline const std::string kUp = ExtendedKey(ScanCode::Up);
inline const std::string kDown = ExtendedKey(ScanCode::Down);
inline const std::string kLeft = ExtendedKey(ScanCode::Left);
inline const std::string kRight = ExtendedKey(ScanCode::Right);
inline const std::string kHome = ExtendedKey(ScanCode::Home);
inline const std::string kEnd = ExtendedKey(ScanCode::End);

}  // namespace brim::testing
