#include "dos/DriveServices.h"
namespace brim {
std::int16_t DriveServices::DriveIsValid(const std::string&) { return 0; }
std::int64_t DriveServices::DiskTotal(const std::string&) { return 0; }
std::int64_t DriveServices::DiskFree(const std::string&) { return 0; }
}  // namespace brim
