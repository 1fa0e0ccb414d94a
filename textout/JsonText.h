#pragma once
// Text from outside the program (mount points, file-system names) in JSON for scripts: the real text once parsed,
// and still safe to show on a terminal as it stands.
#include <string>
#include <string_view>

#include "platform/Console.h"

namespace brim {

// text as a JSON string, quotes included. Well-formed UTF-8 keeps its characters, with every steering character
// (core/OutsideText.h: controls, C1, bidirectional and invisible ones) and, for a console whose character set is
// not UTF-8, every character beyond ASCII written as a \u escape. Text that is not well-formed UTF-8 has every
// byte written as one \u00XX escape: a reader encodes the parsed string as Latin-1 to get the bytes back.
std::string JsonString(std::string_view text, Charset charset);
// The members for outside text under name: "name" with JsonString; "nameShown" with the escaped form a screen
// shows (OutsideText) where that differs from the text; "nameIsBytes": true where the text is not well-formed
// UTF-8. Without a leading or trailing comma.
std::string JsonOutsideMembers(std::string_view name, std::string_view text, Charset charset);

}  // namespace brim
