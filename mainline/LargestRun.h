#pragma once
// --largest [D: | PATH]: what fills a volume, scanned and shown as the tree of its biggest branches.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/LargestTree.h"
#include "core/Program.h"
#include "core/SettingsRecord.h"
#include "textout/TextOutput.h"

namespace brim {

// What the command line asks of the scan.
struct LargestAsk {
  std::optional<std::string> target;  // "D:" or a path; nothing: the watched drives over their value, else the current
  std::int16_t top = kDefaultLines;
  std::optional<std::chrono::seconds> within;
  bool json = false;
  std::chrono::seconds answerTime{2};
};

// Scans what the ask names and answers it: status 0 when every volume asked was scanned (a scan stopped by Ctrl-C
// or the time limit included, marked partial), 1 when one could not be, 2 for a letter that names no drive.
// settings: the list on file, for the drives over their value; nothing without a sound program file.
TextOutput LargestAnswer(Program& program, const LargestAsk& ask, const std::optional<SettingsRecord>& settings);

}  // namespace brim
