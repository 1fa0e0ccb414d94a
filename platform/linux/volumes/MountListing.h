#pragma once
// The mount table as the letters read it: through listmount and statmount where the kernel gives, for every
// mount, what /proc/self/mountinfo gives (the file-system subtype and the mount's source included), in the same
// order; else /proc/self/mountinfo itself, which the kernel writes out line by line, at some cost per line.
// Either way the text is in mountinfo's form, for the one parser (ParseMountInfo).
#include <optional>
#include <string>

namespace brim::linuxpc {

// The text of /proc/self/mountinfo.
std::string ReadMountInfo();
// The same table through listmount and statmount, in mountinfo's form and order (paths, types and sources
// escaped as the kernel escapes them there, the options left out); nothing where the kernel does not have them
// or cannot say all that the letters need (the subtype, the source).
std::optional<std::string> ListMounts();
// ListMounts where it gives the table, else ReadMountInfo.
std::string ReadMountTable();

}  // namespace brim::linuxpc
