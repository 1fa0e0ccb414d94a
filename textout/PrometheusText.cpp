#include "textout/PrometheusText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/OutsideText.h"
#include "textout/VolumeStates.h"

namespace brim {

namespace {

constexpr std::string_view kUpHead =
    "# HELP brimwarn_up Whether BRIMWARN could read its drive list (1) or not (0, and no other series).\n"
    "# TYPE brimwarn_up gauge\n";

// A share as the shortest decimal that reads back as the same double.
std::string Ratio(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc{} ? std::string(text, end) : "NaN";
}

double RatioOf(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(static_cast<long double>(part) / static_cast<long double>(whole));
}

// The text as valid UTF-8: itself where it is, else each byte as the Latin-1 character of that number.
std::string AsUtf8(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  std::string latin1;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      latin1 += c;
    } else {
      latin1 += static_cast<char>(0xC0 | (byte >> 6));
      latin1 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return latin1;
}

// A label value between its quotes, escaped as the text format escapes it.
std::string LabelValue(std::string_view text, PrometheusReader reader, Charset charset) {
  const std::string value =
      reader == PrometheusReader::Terminal ? OutsideText(text, OutsideTextUse::Terminal, charset) : AsUtf8(text);
  std::string escaped;
  for (const char c : value) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '"') escaped += "\\\"";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

struct Family {
  std::string_view name;
  std::string_view help;
};

// One metric family: its # HELP and # TYPE lines, then each row's samples (none where the row has no such figure).
void AppendFamily(std::string& text, const Family& family, const DriveUsage& usage,
                  const std::function<void(std::string&, const DriveUsageRow&, const std::string&)>& samples,
                  const std::vector<std::string>& labels) {
  text += "# HELP " + std::string(family.name) + " " + std::string(family.help) + "\n";
  text += "# TYPE " + std::string(family.name) + " gauge\n";
  for (std::size_t i = 0; i < usage.Rows.size(); ++i) samples(text, usage.Rows[i], labels[i]);
}

}  // namespace

std::string PrometheusText(const DriveUsage& usage, PrometheusReader reader, Charset charset) {
  std::string text = std::string(kUpHead) + "brimwarn_up 1\n";
  if (usage.Rows.empty()) return text;
  // Each row's labels, inside the braces: letter and mountpoint.
  std::vector<std::string> labels;
  for (const DriveUsageRow& row : usage.Rows)
    labels.push_back("letter=\"" + std::string(1, row.Entry.Letter) + "\",mountpoint=\"" +
                     LabelValue(row.Volume.drive.mountPoint, reader, charset) + "\"");
  AppendFamily(text,
               {"brimwarn_used_ratio",
                "Share of the volume's space in use: used over used plus available, the base of df's Use%."},
               usage,
               [&](std::string& out, const DriveUsageRow& row, const std::string& l) {
                 if (row.Measured())
                   out += "brimwarn_used_ratio{" + l + "} " +
                          Ratio(RatioOf(static_cast<std::uint64_t>(row.Used()), static_cast<std::uint64_t>(row.Total()))) +
                          "\n";
               },
               labels);
  AppendFamily(text,
               {"brimwarn_flag_ratio",
                "The letter's flag value as a share: BRIMWARN warns when the whole used percentage is over it."},
               usage,
               [&](std::string& out, const DriveUsageRow& row, const std::string& l) {
                 out += "brimwarn_flag_ratio{" + l + "} " + Ratio(row.Entry.FlagValue / 100.0) + "\n";
               },
               labels);
  AppendFamily(text,
               {"brimwarn_inodes_used_ratio", "Share of the volume's inodes in use, where the file system counts them."},
               usage,
               [&](std::string& out, const DriveUsageRow& row, const std::string& l) {
                 const VolumeFigures& figures = row.Volume.figures;
                 if (row.Measured() && figures.totalInodes > 0)
                   out += "brimwarn_inodes_used_ratio{" + l + "} " +
                          Ratio(RatioOf(figures.totalInodes - std::min(figures.freeInodes, figures.totalInodes),
                                        figures.totalInodes)) +
                          "\n";
               },
               labels);
  AppendFamily(text,
               {"brimwarn_over_flag",
                "1 when the volume's whole used percentage is over the letter's flag value (BRIMWARN warns), else 0."},
               usage,
               [&](std::string& out, const DriveUsageRow& row, const std::string& l) {
                 out += "brimwarn_over_flag{" + l + "} " + (row.Flagged() ? "1" : "0") + "\n";
               },
               labels);
  AppendFamily(text,
               {"brimwarn_state", "The state of the letter's volume: 1 for the state it is in, 0 for the others."},
               usage,
               [&](std::string& out, const DriveUsageRow& row, const std::string& l) {
                 for (const VolumeStateRow& state : kVolumeStates)
                   out += "brimwarn_state{" + l + ",state=\"" + std::string(state.name) + "\"} " +
                          (state.state == row.Volume.state ? "1" : "0") + "\n";
               },
               labels);
  return text;
}

std::string PrometheusDownText() { return std::string(kUpHead) + "brimwarn_up 0\n"; }

}  // namespace brim
