#include "textui/TextScreen.h"
namespace brim {
void TextScreen::WriteNumberMasked(std::string_view, std::string_view, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
}  // namespace brim
