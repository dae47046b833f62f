// Double-byte characters of the system's ANSI code page.  Where the code page has them, the
// second byte of such a character is never a blank, a quote or a path delimiter of its own.
#pragma once

namespace mozaikator {

#ifdef _WIN32
// Whether `byte` opens a double-byte character in the system's ANSI code page.
bool IsAnsiLeadByte(unsigned char byte);
inline constexpr bool (*kAnsiLeadByte)(unsigned char) = &IsAnsiLeadByte;
#else
// Text is taken byte by byte.
inline constexpr bool (*kAnsiLeadByte)(unsigned char) = nullptr;
#endif

}  // namespace mozaikator
