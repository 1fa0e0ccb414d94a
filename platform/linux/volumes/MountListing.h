#pragma once
// The mount table as the letters read it: /proc/self/mountinfo, which the kernel writes out line by line, or the
// same table through listmount and statmount (Linux 6.8 on; the subtype and the source from about 6.14), in
// mountinfo's form for the one parser (ParseMountInfo). statmount costs more per mount than mountinfo's line as
// soon as it is asked for any text (the mount point, the type), so the letters' reader (ReadLetterTable) asks the
// text of the few mounts that bear on the letters alone (PrunedTable.h), and reads mountinfo where the kernel
// lacks the listing, at a few dozen mounts, and where too many mounts would need their text.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace brim::linuxpc {

// The text of /proc/self/mountinfo.
std::string ReadMountInfo();
// The whole table through listmount and statmount, in mountinfo's form and order (paths, types and sources
// escaped as the kernel escapes them there, the options left out); nothing where the kernel does not have them
// or cannot say all that the letters need (the subtype, the source).
std::optional<std::string> ListMounts();
// The same cut down to the mounts that bear on the letters and on points (the pinned points, the current folder;
// see PrunedMountInfo); nothing where ListMounts gives nothing or where more than mostFetches mounts would need
// their text (none: the letters' reader's limit, one mount in four).
std::optional<std::string> ListMountsFor(std::span<const std::string> points,
                                         std::optional<std::size_t> mostFetches = std::nullopt);
// The letters' table: ListMountsFor where it pays, else mountinfo.
std::string ReadLetterTable(std::span<const std::string> points);

}  // namespace brim::linuxpc
