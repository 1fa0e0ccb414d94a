#include "setup/SetupDialog.h"
namespace brim {
void SetupDialog(Program&, const std::string&, std::int16_t) {}
}  // namespace brim
