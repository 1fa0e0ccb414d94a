// The masked number writer: a number's decimal text through a picture mask, straight into video memory.
//
// Nothing is allocated and no text is built: the mask and the number are read where they lie, and the
// field is filled in one right-to-left pass, one guarded access per cell.
//
// Limits of this writer: only the first 255 characters of a mask are looked at, the rest is ignored.
// A number too wide for its field runs on to the left but stops at the first cell of its page, and cells
// that would fall past row 25 are not written; a page that lies beyond colour video memory gets nothing.
// An empty number text counts as a non-negative number without digits.
#include <algorithm>

#include "textui/TextScreen.h"

namespace brim {

namespace {

constexpr std::size_t kMaskLimit = 255;

// The one number field of a mask, with what its characters ask for.
struct MaskField {
  bool found = false;
  std::size_t first = 0;  // first cell of the field, a leading "+" included
  std::size_t end = 0;    // one past the last cell
  std::uint8_t fractionPlaces = 0;
  bool integerPlace = false;
  bool point = false;
  std::uint8_t commas = 0;
  bool dollar = false;
  char fill = ' ';
  bool plus = false;
};

MaskField FindField(std::string_view mask) {
  const std::size_t n = mask.size();
  auto at = [&](std::size_t i) { return i < n ? mask[i] : '\0'; };
  MaskField field;
  auto startAt = [&](std::size_t i) {
    field = MaskField{};
    field.found = true;
    field.first = i;
  };

  std::size_t i = 0;
  while (i < n) {
    const char ch = mask[i];
    // "$$" and "**" open the field where they stand, even when "#" or "." came before them.
    if ((ch == '$' || ch == '*') && at(i + 1) == ch) {
      startAt(i);
      field.integerPlace = true;
      if (ch == '$') {
        field.dollar = true;
        i += 2;
      } else {
        field.fill = '*';
        if (at(i + 2) == '$') {
          field.dollar = true;
          i += 3;
        } else {
          i += 2;
        }
      }
      continue;
    }
    if (!field.found) {
      if (ch == '#') {
        startAt(i);
        field.integerPlace = true;
      } else if (ch == '.') {
        startAt(i);
        field.point = true;
      }
      ++i;
      continue;
    }
    if (ch == '#') {
      if (field.point)
        ++field.fractionPlaces;
      else
        field.integerPlace = true;
    } else if (ch == '.' && !field.point) {
      field.point = true;
    } else if (ch == ',') {
      ++field.commas;
      field.integerPlace = true;
    } else if (ch != '$' && ch != '*') {
      break;  // a lone "$" or "*" stays inside the field; anything else ends it (a second "." too)
    }
    ++i;
  }
  if (!field.found) return field;
  field.end = i;
  if (field.first > 0 && mask[field.first - 1] == '+') {
    --field.first;
    field.plus = true;
  }
  return field;
}

// The number's digits as they stand in the text, and where its point falls among them once the
// exponent is applied: digits before `point` are integer digits, the others fraction digits, and
// positions outside the written digits read as zeros. So an exponent only moves the point.
struct NumberDigits {
  bool negative = false;
  std::string_view integer;
  std::string_view fraction;
  long point = 0;

  long Count() const { return static_cast<long>(integer.size() + fraction.size()); }
  char At(long k) const {
    if (k < 0 || k >= Count()) return '0';
    const auto index = static_cast<std::size_t>(k);
    return index < integer.size() ? integer[index] : fraction[index - integer.size()];
  }
};

bool StartsExponent(char ch) { return static_cast<unsigned char>(ch) >= 68; }  // "D", "E" and above

NumberDigits ReadNumber(std::string_view text) {
  NumberDigits number;
  if (text.empty()) return number;
  number.negative = text[0] == '-';
  const std::size_t n = text.size();
  auto digitsFrom = [&](std::size_t& i) {
    const std::size_t start = i;
    while (i < n && text[i] != '.' && !StartsExponent(text[i])) ++i;
    return text.substr(start, i - start);
  };

  std::size_t i = 1;
  number.integer = digitsFrom(i);
  if (i < n && text[i] == '.') {
    ++i;
    number.fraction = digitsFrom(i);
  }
  long exponent = 0;
  if (i < n && StartsExponent(text[i])) {
    auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9' ? text[k] - '0' : 0; };
    exponent = digit(i + 2) * 10 + digit(i + 3);
    if (i + 1 < n && text[i + 1] == '-') exponent = -exponent;
  }
  number.point = static_cast<long>(number.integer.size()) + exponent;
  return number;
}

}  // namespace

void TextScreen::WriteNumberMasked(std::string_view numberText, std::string_view mask, std::int16_t maskColour,
                                   std::int16_t fieldColour, std::int16_t page, std::int16_t row, std::int16_t col) {
  // Addressing, made afresh at every call.
  const std::uint16_t pageUnits = machine_.bios.PageSizeWord() / 16;
  const VideoModeInfo mode = machine_.bios.GetVideoMode();
  const std::uint8_t stride = RowStride(mode.columns);
  const std::uint8_t pageNumber = page == -1 ? mode.activePage : static_cast<std::uint8_t>(page & 0xFF);
  VideoTarget target = QuickAdapterTest();
  if (target.segment == kColourSegment) {
    const std::uint32_t pageBytes = static_cast<std::uint32_t>(pageNumber) * pageUnits * 16u;
    if (pageBytes >= kColourBytes) return;
    target.segment = static_cast<std::uint16_t>(kColourSegment + pageBytes / 16u);
  }
  const long pageEnd = static_cast<long>(kPageRows) * stride;
  const long base = static_cast<long>(CellOffset(stride, static_cast<std::uint8_t>(row - 1), 0)) + 2L * (col - 1);

  mask = mask.substr(0, std::min(mask.size(), kMaskLimit));
  const MaskField field = FindField(mask);
  if (!field.found) return;

  auto put = [&](long offset, char ch, std::int16_t colour) {
    if (offset >= 0 && offset < pageEnd)
      StoreKeeping(target, static_cast<std::uint32_t>(offset), static_cast<std::uint8_t>(ch), colour);
  };

  // The mask's own characters, the field's cells skipped.
  for (std::size_t k = 0; k < mask.size(); ++k)
    if (k < field.first || k >= field.end) put(base + 2L * static_cast<long>(k), mask[k], maskColour);

  // The number, from the field's last cell leftwards; past the first cell of the page nothing more goes.
  const long fieldFirst = base + 2L * static_cast<long>(field.first);
  long cursor = base + 2L * static_cast<long>(field.end - 1);
  auto emit = [&](char ch) {
    put(cursor, ch, fieldColour);
    cursor -= 2;
  };
  auto room = [&] { return cursor >= 0; };

  const NumberDigits number = ReadNumber(numberText);
  bool carry = false;
  auto throughCarry = [&](char digit) -> char {
    if (!carry) return digit;
    if (digit == '9') return '0';
    carry = false;
    return static_cast<char>(digit + 1);
  };

  // Fraction: padded with zeros, or cut to its places with half-up rounding on the first digit dropped.
  const long places = field.fractionPlaces;
  const long fractionBegin = number.point;
  const long fractionLength = std::max(number.Count(), number.point) - fractionBegin;
  if (fractionLength <= places) {
    for (long k = 0; k < places - fractionLength && room(); ++k) emit('0');
    for (long j = fractionLength - 1; j >= 0 && room(); --j) emit(number.At(fractionBegin + j));
  } else {
    carry = static_cast<unsigned char>(number.At(fractionBegin + places)) >= '5';
    for (long j = places - 1; j >= 0 && room(); --j) emit(throughCarry(number.At(fractionBegin + j)));
  }
  if (field.point) emit('.');

  // Integer digits, with a separator before every fourth one when the field has exactly one comma.
  const bool separators = field.commas == 1;
  std::uint8_t group = 0;
  auto emitInteger = [&](char digit) {
    if (separators && group == 3) {
      emit(',');
      group = 0;
    }
    emit(digit);
    ++group;
  };
  const long integerCount = std::max(number.point, 0L);
  for (long j = integerCount - 1; j >= 0 && room(); --j) emitInteger(throughCarry(number.At(j)));
  if (integerCount == 0) {
    if (field.integerPlace)
      emit(carry ? '1' : '0');
    else if (carry)
      emit('1');
  } else if (carry) {
    emitInteger('1');
  }
  carry = false;

  if (field.dollar) emit('$');
  if (number.negative)
    emit('-');
  else if (field.plus)
    emit('+');

  while (cursor >= fieldFirst && room()) emit(field.fill);
}

}  // namespace brim
