#pragma once
// How the usage table writes one byte count into its twelve cells.
#include <cstdint>
#include <string>
#include <string_view>

namespace brim {

// The report's mask for byte counts: twelve cells, right-aligned, thousands separators.
inline constexpr std::string_view kByteMask = "########,###";
// The colour the report gives the writer for kByteMask's own characters: light blue on black.
inline constexpr std::int16_t kByteMaskColour = 9;

// A count as the masked number writer takes it: its decimal text and the mask to write it through.
struct CountField {
  std::string numberText;
  std::string_view mask;
};

// The decimal text of a number: a blank before a value of 0 or more, "-" before a negative one.
std::string DecimalText(std::int64_t value);

// Counts from -999,999,999 to 999,999,999 go out in bytes through kByteMask; they fit its twelve cells. A ten-digit
// count, which would run one cell to the left and meet the column in front, and every larger count go out in the smallest of KB, MB, GB, TB (1024 steps) whose value fits the nine-cell
// number field of "#####,### KB" and its like, so that the column keeps its twelve cells. The value is
// rounded half up on its magnitude, as the writer itself rounds; TB is used when nothing fits.
CountField ByteCountField(std::int64_t count);

}  // namespace brim
