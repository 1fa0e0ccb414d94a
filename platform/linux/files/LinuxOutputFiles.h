#pragma once
// The output files of the Linux machine (--output): each saved whole beside its name, as SmallFileSave saves.
#include <string>
#include <string_view>

#include "platform/OutputFiles.h"

namespace brim::linuxpc {

class LinuxOutputFiles : public OutputFiles {
 public:
  // The folder of path opened as it stands now (from the current folder when path is relative), the file saved
  // in it with mode 0644.
  FileStatus SaveWhole(const std::string& path, std::string_view text) override;
};

}  // namespace brim::linuxpc
