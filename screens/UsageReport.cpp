#include "screens/UsageReport.h"
namespace brim {
void ShowUsageReport(Program&, const DriveList&, const DriveUsage&) {}
}  // namespace brim
