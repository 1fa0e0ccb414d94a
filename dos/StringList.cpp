#include "dos/StringList.h"
namespace brim {
std::int16_t CountOccurrences(std::string_view, std::string_view) { return 0; }
void SortStrings(std::span<std::string>, std::int16_t, std::int16_t) {}
void DeleteElement(std::span<std::string>, std::int16_t) {}
}  // namespace brim
