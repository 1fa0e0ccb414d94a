#pragma once
// A line of the help's drive map, and its columns compared one by one: a test about some columns holds whatever
// other columns stand between them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace brim::testing {

// The first line of out that starts with start ("  D:"), without its newline; empty where none does.
inline std::string MapLine(std::string_view out, std::string_view start) {
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    if (out.substr(at, end - at).starts_with(start)) return std::string(out.substr(at, end - at));
    at = end + 1;
  }
  return {};
}

// Whether line is made of these columns, each exactly as the map writes it (the blanks that part it from the one
// before first, then its text and its padding), in this order, the first at the start of the line and the last at
// its end. Between two of them may stand other columns (text that starts with a blank and holds more than blanks),
// never blanks alone: a column padded wider does not pass.
inline ::testing::AssertionResult HasColumns(std::string_view line, std::initializer_list<std::string_view> columns) {
  std::size_t at = 0;
  std::size_t column = 0;
  for (const std::string_view text : columns) {
    const bool last = column + 1 == columns.size();
    // The last column is the line's end, wherever else its text stands.
    const std::size_t found = last ? (line.ends_with(text) ? line.size() - text.size() : std::string_view::npos)
                                   : line.find(text, at);
    if (found == std::string_view::npos || found < at || (column == 0 && found != 0))
      return ::testing::AssertionFailure() << "column " << column << " \"" << text << "\" is not "
                                           << (column == 0 ? "the start" : last ? "the end" : "next") << " in \""
                                           << line << "\"";
    const std::string_view between = line.substr(at, found - at);
    if (!between.empty() && (between.front() != ' ' || between.find_first_not_of(' ') == std::string_view::npos))
      return ::testing::AssertionFailure() << "\"" << between << "\" before column " << column << " \"" << text
                                           << "\" is no column of its own in \"" << line << "\"";
    at = found + text.size();
    ++column;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace brim::testing
