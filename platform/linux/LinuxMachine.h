#pragma once
// The machine on Linux: files in the program's folder, volumes as drive letters, the terminal as screen and keyboard.
#include <memory>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/linux/files/ProgramFolder.h"

namespace brim::linuxpc {

class LinuxMachine {
 public:
  // arguments: the program's arguments after its name, joined into the command tail. programFolder: the folder
  // whose files the program opens (FindProgramFolder), the current one unless told. programName: the name it was
  // run by (ProgramNameOf argv[0]). inSettingsFolder: programFolder is the build's settings folder.
  explicit LinuxMachine(const std::vector<std::string>& arguments, std::string programFolder = ".",
                        std::string programName = "BRIMWARN.EXE");
  // The same, with the folder as FindProgramFolder found it at start.
  LinuxMachine(const std::vector<std::string>& arguments, ProgramPlace programPlace, std::string programName);
  ~LinuxMachine();
  LinuxMachine(const LinuxMachine&) = delete;
  LinuxMachine& operator=(const LinuxMachine&) = delete;

  Machine View();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace brim::linuxpc
