// The double-byte characters of the system's ANSI code page, as Windows tells them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/ansi.h"

namespace mozaikator {

bool IsAnsiLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

}  // namespace mozaikator
