#include "dos/FileServices.h"
namespace brim {
Handle FileServices::FileOpen(const std::string&) { return 0; }
void FileServices::FileRead(Handle, std::string&, ErrorFlag& e) { e = -1; }
void FileServices::FileWrite(Handle, const std::string&, ErrorFlag& e) { e = -1; }
void FileServices::FileSeek(Handle, std::int32_t, ErrorFlag& e) { e = -1; }
void FileServices::FileClose(Handle, ErrorFlag& e) { e = -1; }
std::int16_t FileServices::FileExists(const std::string&) { return 0; }
}  // namespace brim
