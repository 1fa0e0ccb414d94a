#pragma once
// Text from outside the program (mount points, file-system names) made safe to write to a terminal or a plugin line.
#include <string>
#include <string_view>

namespace brim {

// Where the text goes: the plugin line also escapes '|', at which an engine splits text from perfdata.
enum class OutsideTextUse { Terminal, PluginLine };

// The text with every byte that could steer a terminal written as a backslash and three octal digits, as the
// mount table writes its own escapes.
std::string OutsideText(std::string_view text, OutsideTextUse use = OutsideTextUse::Terminal);

}  // namespace brim
