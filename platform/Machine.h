#pragma once
// The machine the program runs on: one object per service, all held by reference.
#include "platform/Bios.h"
#include "platform/Console.h"
#include "platform/DosDrives.h"
#include "platform/DosFiles.h"
#include "platform/FolderScan.h"
#include "platform/OutputFiles.h"
#include "platform/Ports.h"
#include "platform/VideoMemory.h"
#include "platform/WarningState.h"

namespace brim {

struct Machine {
  DosFiles& files;
  DosDrives& drives;
  Bios& bios;
  Ports& ports;
  VideoMemory& video;
  Console& console;
  WarningState& warningState;
  OutputFiles& outputs;
  FolderScan& folderScan;
};

}  // namespace brim
