#pragma once
// --prometheus: the check as node_exporter's textfile collector reads it (the Prometheus text format, with
// # HELP and # TYPE lines): per watched letter its space and inode use, its flag value, whether it is over it,
// and its volume's state; and brimwarn_up, whether the list could be read at all.
#include <string>

#include "core/UsageCheck.h"
#include "platform/Console.h"

namespace brim {

// Where the text goes: to a file or a pipe, or to a person's terminal.
enum class PrometheusReader { File, Terminal };

// The whole text for these rows (the list's entries as measured; none for an empty list), brimwarn_up 1. Each
// series is labelled letter and mountpoint, the real path (escaped as the format escapes \, " and a line break; a
// path that is not UTF-8 given by its bytes as Latin-1 characters, as the JSON gives it), so that it joins
// node_exporter's node_filesystem_* series of the same mount. On a terminal the label shows the path in the escaped
// form of the screen instead.
std::string PrometheusText(const DriveUsage& usage, PrometheusReader reader, Charset charset);
// The text when the list could not be read: brimwarn_up 0 and nothing else.
std::string PrometheusDownText();

}  // namespace brim
