#include "platform/Console.h"

namespace brim {

std::string AsCommandTail(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  std::string tail(first == std::string_view::npos ? std::string_view{} : text.substr(first));
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

}  // namespace brim
