#include "screens/ByteCountField.h"

#include <array>

namespace brim {

namespace {

struct Unit {
  std::uint64_t bytes;
  std::string_view mask;
};

// The counts whose bytes fit the twelve cells go out in bytes. A ten-digit count would take thirteen cells and
// meet the field to its left ("2,000,000,0001,900,000,000"), so it goes out in KB like any larger one.
constexpr std::int64_t kSmallestByteCount = -999'999'999;
constexpr std::int64_t kLargestByteCount = 999'999'999;

// The number field of every unit mask is "#####,###": nine cells.
constexpr int kUnitFieldCells = 9;
constexpr std::array<Unit, 4> kUnits{{
    {1ULL << 10, "#####,### KB"},
    {1ULL << 20, "#####,### MB"},
    {1ULL << 30, "#####,### GB"},
    {1ULL << 40, "#####,### TB"},
}};

std::string Digits(std::uint64_t magnitude) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return digits;
}

std::string SignedText(bool negative, std::uint64_t magnitude) { return (negative ? "-" : " ") + Digits(magnitude); }

// Cells the writer fills for this number through a mask with one ",": digits, separators and a "-".
int WrittenCells(bool negative, std::uint64_t magnitude) {
  const int digits = static_cast<int>(Digits(magnitude).size());
  return digits + (digits - 1) / 3 + (negative ? 1 : 0);
}

}  // namespace

std::string DecimalText(std::int64_t value) {
  const bool negative = value < 0;
  // Through unsigned arithmetic, so that the most negative value has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return SignedText(negative, magnitude);
}

CountField ByteCountField(std::int64_t count) {
  if (count >= kSmallestByteCount && count <= kLargestByteCount)
    return {DecimalText(count), kByteMask};

  const bool negative = count < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  for (const Unit& unit : kUnits) {
    std::uint64_t value = magnitude / unit.bytes;
    if (magnitude % unit.bytes >= unit.bytes / 2) ++value;
    if (WrittenCells(negative, value) <= kUnitFieldCells || &unit == &kUnits.back())
      return {SignedText(negative, value), unit.mask};
  }
  return {DecimalText(count), kByteMask};  // not reached: the last unit always answers
}

}  // namespace brim
