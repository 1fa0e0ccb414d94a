#pragma once
// What one setup action works on: the screen, the services behind the record and the drive letters, its own copy
// of the ten slots and the list's column attributes.
#include <cstdint>
#include <string>

#include "core/SettingsRecord.h"
#include "core/Ui.h"
#include "dos/DriveServices.h"
#include "dos/FileServices.h"
#include "platform/Machine.h"

namespace brim {

struct SetupSession {
  SetupSession(Ui& u, FileServices& files, DriveServices& driveServices, DosDrives& drives, const std::string& exeName)
      : ui(u),
        fileServices(files),
        driveServices(driveServices),
        drives(drives),
        ExeName(exeName),
        DriveColumnAttr(u.palette.Normal),
        ValueColumnAttr(u.palette.Normal) {
    Slots.fill(std::string(kEmptySlot));
  }

  Ui& ui;
  FileServices& fileServices;
  DriveServices& driveServices;
  DosDrives& drives;  // the machine's letters, whose pins a save keeps
  const std::string& ExeName;
  // The working copy of the record, slot 1 at index 0; filled by every panel draw.
  SlotTexts Slots;
  // The record and pins as this session last read them from the file or wrote them there, in stored order: a save
  // applies only while the file still holds them (never while the file read was not sound).
  StoredSettings OnFile;
  // The first slot (1 to 10) whose text begins with "-", 11 when all ten are filled.
  int FirstFreeSlot = 1;
  std::int16_t DriveColumnAttr;
  std::int16_t ValueColumnAttr;
};

}  // namespace brim
