#pragma once
// What one setup action works on: the screen, the services behind the record and the drive letters, its own copy
// of the ten slots and the list's column attributes.
#include <cstdint>
#include <optional>
#include <string>

#include "core/ProgramFile.h"
#include "core/SettingsRecord.h"
#include "core/Ui.h"
#include "platform/DosDrives.h"

namespace brim {

struct SetupSession {
  SetupSession(Ui& u, ProgramFile& programFile, DosDrives& drives)
      : ui(u),
        programFile(programFile),
        drives(drives),
        DriveColumnAttr(u.palette.Normal),
        ValueColumnAttr(u.palette.Normal) {
    Slots.fill(std::string(kEmptySlot));
  }

  Ui& ui;
  ProgramFile& programFile;  // where the record is loaded and saved
  DosDrives& drives;  // the machine's letters: which are valid, and whose pins a save keeps
  // The working copy of the record, slot 1 at index 0; filled by every panel draw.
  SlotTexts Slots;
  // The stale-save guard: the record and pins as the panel's last ProgramFile::Load returned them, or as the last
  // save wrote them; nothing else sets it. A save applies only while the file still holds them, and never when
  // that load found no sound BRIMWARN program.
  std::optional<SettingsRecord> OnFile;
  // The first slot (1 to 10) whose text begins with "-", 11 when all ten are filled.
  int FirstFreeSlot = 1;
  std::int16_t DriveColumnAttr;
  std::int16_t ValueColumnAttr;
};

}  // namespace brim
