#include "textui/TextScreen.h"
namespace brim {
std::uint16_t TextScreen::RegionCells(std::int16_t, std::int16_t, std::int16_t, std::int16_t) { return 0; }
void TextScreen::ClearArea(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void TextScreen::PaintArea(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void TextScreen::DrawBox(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void TextScreen::PrintAtCursor(std::string_view, std::int16_t) {}
void TextScreen::SaveRegion(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::span<TextCell>) {}
void TextScreen::RestoreRegion(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::span<const TextCell>) {}
}  // namespace brim
