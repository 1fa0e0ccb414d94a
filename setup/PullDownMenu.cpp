#include "setup/PullDownMenu.h"
namespace brim {
void FillMenuTable(MenuTable&) {}
void PullDownMenu(Program&, std::int16_t&, std::int16_t& choice) { choice = 41; }
}  // namespace brim
