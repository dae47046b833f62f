// The header file's lines given whole, for the tests and the fuzz checks: the run copies the
// lines in pieces (CopyHeaderLines, header_lines.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mozaikator {

// The header file's text split into lines (CR LF, LF, CR end a line; a zero byte ends the
// text).  The run copies the header's lines (CopyHeaderLines); this and LoadHeaderLines, which
// give the lines whole, are this unit's seams for its tests and fuzz checks.
std::vector<std::string> SplitHeaderText(std::string_view text);

// Hands the lines of the header file at `path` to `line`, in order, reading the file in
// blocks so that its size does not bound memory; EFOpenError when it cannot be opened.
void LoadHeaderLines(const std::string& path, const std::function<void(std::string_view)>& line);

// Reads the header file at `path` in blocks of `blockSize` bytes and hands its lines to `line`
// in order.  At most the file's size at the opening is read (a device or a pipe, which reports
// no size, gives no lines), and reading stops at the first zero byte.
void LoadHeaderLines(const std::string& path, const std::function<void(std::string_view)>& line,
                     std::size_t blockSize, std::size_t maxLineLength);

}  // namespace mozaikator
