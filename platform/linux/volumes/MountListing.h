#pragma once
// The mount table as the letters read it: /proc/self/mountinfo, which the kernel writes out line by line, and the
// same table through listmount and statmount (Linux 6.8 on; the subtype and the source from about 6.14), in
// mountinfo's form for the one parser (ParseMountInfo). The program reads mountinfo: measured on Linux 7.3,
// statmount costs more per mount than mountinfo's line as soon as it is asked for any text (the mount point, the
// type), 1.7 to 1.9 times mountinfo's cost at 31, 2,021 and 20,021 mounts (bench/mount_table_bench.cpp); the
// listing is kept, checked equal to mountinfo, for kernels where that turns round.
#include <optional>
#include <string>

namespace brim::linuxpc {

// The text of /proc/self/mountinfo.
std::string ReadMountInfo();
// The same table through listmount and statmount, in mountinfo's form and order (paths, types and sources
// escaped as the kernel escapes them there, the options left out); nothing where the kernel does not have them
// or cannot say all that the letters need (the subtype, the source).
std::optional<std::string> ListMounts();

}  // namespace brim::linuxpc
