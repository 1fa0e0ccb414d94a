#pragma once
// What a plain-text mode gives back to the main line: the text for standard output, the text for standard error,
// and the exit status. It draws nothing and touches no file; the main line writes it.
#include <string>

#include "core/ExitStatus.h"

namespace brim {

struct [[nodiscard]] TextOutput {
  std::string output;
  std::string error;
  ExitStatus status = ExitStatus::Ok;
};

}  // namespace brim
