#include "textout/PrometheusText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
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
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

std::string UsedRatio(const DriveUsageRow& row) {
  return Ratio(RatioOf(static_cast<std::uint64_t>(row.Used()), static_cast<std::uint64_t>(row.Total())));
}

std::string FlagRatio(const DriveUsageRow& row) { return Ratio(row.Entry.FlagValue / 100.0); }

std::string InodesUsedRatio(const DriveUsageRow& row) {
  const VolumeFigures& figures = row.Volume.figures;
  return Ratio(RatioOf(figures.totalInodes - std::min(figures.freeInodes, figures.totalInodes), figures.totalInodes));
}

std::string OverFlag(const DriveUsageRow& row) { return row.Flagged() ? "1" : "0"; }

bool Always(const DriveUsageRow&) { return true; }
bool HasFigures(const DriveUsageRow& row) { return row.Measured(); }
bool HasInodes(const DriveUsageRow& row) { return row.Measured() && row.Volume.figures.totalInodes > 0; }

// The series of a letter, one sample each: name, help, which rows have one and its value.
struct Family {
  std::string_view name;
  std::string_view help;
  bool (*has)(const DriveUsageRow&);
  std::string (*value)(const DriveUsageRow&);
};

constexpr Family kFamilies[] = {
    {"brimwarn_used_ratio", "Share of the volume's space in use: used over used plus available, the base of df's Use%.",
     HasFigures, UsedRatio},
    {"brimwarn_flag_ratio",
     "The letter's flag value as a share: BRIMWARN warns when the whole used percentage is over it.", Always,
     FlagRatio},
    {"brimwarn_inodes_used_ratio", "Share of the volume's inodes in use, where the file system counts them.", HasInodes,
     InodesUsedRatio},
    {"brimwarn_over_flag",
     "1 when the volume's whole used percentage is over the letter's flag value (BRIMWARN warns), else 0.", Always,
     OverFlag},
};

void AppendHead(std::string& text, std::string_view name, std::string_view help) {
  text += "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " + std::string(name) + " gauge\n";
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
  for (const Family& family : kFamilies) {
    AppendHead(text, family.name, family.help);
    for (std::size_t i = 0; i < usage.Rows.size(); ++i)
      if (family.has(usage.Rows[i]))
        text += std::string(family.name) + "{" + labels[i] + "} " + family.value(usage.Rows[i]) + "\n";
  }
  // One series per state of the table, so that a rule can ask for any state by name.
  AppendHead(text, "brimwarn_state", "The state of the letter's volume: 1 for the state it is in, 0 for the others.");
  for (std::size_t i = 0; i < usage.Rows.size(); ++i)
    for (const VolumeStateRow& state : kVolumeStates)
      text += "brimwarn_state{" + labels[i] + ",state=\"" + std::string(state.name) + "\"} " +
              (state.state == usage.Rows[i].Volume.state ? "1" : "0") + "\n";
  return text;
}

std::string PrometheusDownText() { return std::string(kUpHead) + "brimwarn_up 0\n"; }

}  // namespace brim
