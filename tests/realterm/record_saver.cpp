// Test helper: saves the drive list through the program's own file layer, so that a test can interrupt real saves
// without driving the setup screens through a terminal.
//
//   record_saver save <count> <record> [<record>...]
//       Writes the records in turn, <count> saves in all, into BRIMWARN.EXE in the current directory, each as one
//       ProgramFile save based on the record read just before it. Exits 1 when any save reports failure, and
//       then says on standard error how the last failed one ended: the cause and the system's words
//       ("read-only: Permission denied"); an unconfirmed save counts as saved and is said the same way.
//   record_saver chain <saver> <count>
//       <count> times: reads the record, then saves a record that no other save makes (saver 00 to 99, then the
//       round) based on the one read, as a setup session does. Prints one line per save: the record read, the
//       record saved, and "saved" or "refused".
//   record_saver read
//       Prints the 30 record bytes as the program's checked reader reads them (nothing when the file is not sound).
// Each save keeps the pins on file for the letters it saves.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProgramFile.h"
#include "platform/linux/files/LinuxFiles.h"

namespace {

int Usage() {
  std::cerr << "usage: record_saver save <count> <30-character record>...\n"
               "       record_saver chain <saver> <count>\n"
               "       record_saver read\n";
  return 2;
}

// The cause of a save's outcome, as the tests name it.
const char* CauseName(brim::FileFault fault) {
  switch (fault) {
    case brim::FileFault::None: return "saved";
    case brim::FileFault::Unconfirmed: return "unconfirmed";
    case brim::FileFault::ReadOnly: return "read-only";
    case brim::FileFault::ReadOnlyVolume: return "read-only volume";
    case brim::FileFault::RootOnly: return "root only";
    case brim::FileFault::Refused: return "refused";
    case brim::FileFault::NoSpace: return "no space";
    case brim::FileFault::Changed: return "changed";
    case brim::FileFault::LockBusy: return "lock busy";
    case brim::FileFault::NotSound: return "not sound";
    case brim::FileFault::Failed: return "failed";
  }
  return "?";
}

bool ToSlots(std::string_view record, brim::SlotTexts& slots) {
  if (record.size() != brim::kRecordBytes) return false;
  slots = brim::SlotsOf(record);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  brim::linuxpc::LinuxFiles dosFiles;
  brim::ProgramFile program(dosFiles);
  // What the file holds now, or the record of no file (on which no save applies).
  const auto onFileNow = [&program] { return program.Load().value_or(brim::SettingsRecord{}); };

  if (args.size() == 1 && args[0] == "read") {
    const brim::SettingsRecord onFile = onFileNow();
    std::cout << onFile.record << '\n';
    return 0;
  }
  if (args.size() == 3 && args[0] == "chain") {
    const long saver = std::strtol(std::string(args[1]).c_str(), nullptr, 10);
    const long count = std::strtol(std::string(args[2]).c_str(), nullptr, 10);
    for (long n = 0; n < count; ++n) {
      const brim::SettingsRecord onFile = onFileNow();
      char text[64];
      std::snprintf(text, sizeof text, "A%02ldB%02ldC%02ld-00-00-00-00-00-00-00", saver % 100, n / 100 % 100, n % 100);
      const brim::SlotTexts slots = brim::SlotsOf(text);
      const bool saved = program.Save(onFile.With(slots, onFile.Pins()), onFile).Done();
      std::cout << onFile.record << ' ' << text << (saved ? " saved\n" : " refused\n");
    }
    return 0;
  }
  if (args.size() < 3 || args[0] != "save") return Usage();
  const long count = std::strtol(std::string(args[1]).c_str(), nullptr, 10);
  std::vector<brim::SlotTexts> records(args.size() - 2);
  for (std::size_t i = 0; i < records.size(); ++i)
    if (!ToSlots(args[i + 2], records[i])) return Usage();

  bool allSaved = true;
  for (long n = 0; n < count; ++n) {
    const brim::SlotTexts& slots = records[static_cast<std::size_t>(n) % records.size()];
    const brim::SettingsRecord onFile = onFileNow();
    const brim::SaveOutcome outcome = program.Save(onFile.With(slots, onFile.Pins()), onFile);
    if (outcome.fault != brim::FileFault::None) std::cerr << CauseName(outcome.fault) << ": " << outcome.detail << '\n';
    if (!outcome.Done()) allSaved = false;
  }
  return allSaved ? 0 : 1;
}
