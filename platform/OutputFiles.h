#pragma once
// Files the program writes whole for another program to read (the Prometheus textfile of --output): a reader of the
// name sees the old file or the new one, never a part.
#include <string>
#include <string_view>

#include "platform/DosFiles.h"

namespace brim {

class OutputFiles {
 public:
  virtual ~OutputFiles() = default;
  // Replaces the file at path (absolute, or from the current folder) with text, mode 0644, through a copy in the
  // same folder whose name never ends as path's does (node_exporter reads only names ending in .prom); whatever
  // stood under path (a file of any owner, a link) is replaced, never written through. The cause when it could
  // not, the old file then as it was.
  virtual FileStatus SaveWhole(const std::string& path, std::string_view text) = 0;
};

}  // namespace brim
