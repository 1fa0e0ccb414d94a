/*
 * Strips a command tail's leading blanks in place and can then capitalise it.
 */
#include "platform/Console.h"

namespace brim {

void MakeTypedCommandTail(std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // A tail of blanks alone gives npos and is erased whole.
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void MakeCommandTail(std::string& text) {
  MakeTypedCommandTail(text);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace brim
