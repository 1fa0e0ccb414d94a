#pragma once
// How the usage table writes one byte count into its twelve cells.
#include <cstdint>
#include <string>
#include <string_view>

namespace brim {

// The report's mask for byte counts: twelve cells, right-aligned, thousands separators.
inline constexpr std::string_view kByteMask = "########,###";

// A count as the masked number writer takes it: its decimal text and the mask to write it through.
struct CountField {
  std::string numberText;
  std::string_view mask;
};

// The decimal text of a number: a blank before a value of 0 or more, "-" before a negative one.
std::string DecimalText(std::int64_t value);

// Counts from -2,147,483,648 to 2,147,483,647 go out in bytes through kByteMask, exactly as a 32-bit count
// always did (a ten-digit count runs one cell to the left, into the blank column in front of the field).
// A larger count goes out in the smallest of KB, MB, GB, TB (1024 steps) whose value fits the nine-cell
// number field of "#####,### KB" and its like, so that the column keeps its twelve cells. The value is
// rounded half up on its magnitude, as the writer itself rounds; TB is used when nothing fits.
CountField ByteCountField(std::int64_t count);

}  // namespace brim
