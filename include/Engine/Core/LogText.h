// Text from outside the server (player names, chat, command names) on its way
// into the log. Logged byte for byte, a CR LF in a chat line forges a log line
// of its own and an escape sequence reaches the operator's terminal; escaped,
// every such byte stays on its line and visible.
#pragma once

#include <string>
#include <string_view>

namespace Lumen3D
{

/// The text with everything that could end a line, steer a terminal or reorder what a reader sees
/// written as a visible escape: control bytes as "\r", "\n", "\t" or "\x1b", bytes that are no UTF-8
/// as "\xff", C1 controls and line or direction marks as "\u202e", and the backslash itself as "\\".
/// Everything else, other languages' letters included, is kept as it is.
std::string EscapeLogText(std::string_view Text);

} // namespace Lumen3D
