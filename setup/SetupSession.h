#pragma once
// What one setup action works on: its own copy of the ten slots and the list's column attributes.
#include <cstdint>
#include <string>

#include "core/Program.h"
#include "core/ProgramFile.h"
#include "core/SettingsRecord.h"

namespace brim {

struct SetupSession {
  SetupSession(Program& p, const std::string& exeName)
      : program(p), ExeName(exeName), DriveColumnAttr(p.state.palette.Normal), ValueColumnAttr(p.state.palette.Normal) {
    Slots.fill(std::string(kEmptySlot));
  }

  Program& program;
  const std::string& ExeName;
  // The working copy of the record, slot 1 at index 0; filled by every panel draw.
  SlotTexts Slots;
  // The record and pins as this session last read them from the file or wrote them there, in stored order: a save
  // applies only while the file still holds them (never while the file read was not sound).
  // This is what the panel's last ProgramFile::Load returned (the record of no file when that found none) or the
  // last save wrote; nothing else sets it.
  SettingsRecord OnFile;
  // The first slot (1 to 10) whose text begins with "-", 11 when all ten are filled.
  int FirstFreeSlot = 1;
  std::int16_t DriveColumnAttr;
  std::int16_t ValueColumnAttr;
};

}  // namespace brim
