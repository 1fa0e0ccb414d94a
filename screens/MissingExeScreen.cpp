#include "screens/MissingExeScreen.h"
namespace brim {
void MissingExeScreen(Program&) {}
}  // namespace brim
