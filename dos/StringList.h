#pragma once
// Routines on strings and on runs of string array elements.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brim {

// Non-overlapping occurrences of pattern in source from the left; '?' in pattern matches any character.
std::int16_t CountOccurrences(std::string_view source, std::string_view pattern);

// Sorts count elements from the start of run in place: ascending for direction 0, descending otherwise.
void SortStrings(std::span<std::string> run, std::int16_t count, std::int16_t direction);

// Moves the first element of run count places on; the count elements after it each move one place back.
void DeleteElement(std::span<std::string> run, std::int16_t count);

}  // namespace brim
