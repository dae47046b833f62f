/*
 * Checks the exact text BuildExceptionReport returns, line ends included: a location line, the
 * message closed by a full stop, then a blank line, with the whole cut at kReportLimit.
 */
#include "app/exception_report.h"

#include <gtest/gtest.h>

namespace mozaikator {
namespace {

TEST(ExceptionReport, LayoutAndFullStopRule) {
  const struct {
    const char* message;
    // A stop is added only where the message lacks one; an empty message stays empty, and inner
    // line breaks are kept.
    const char* secondLine;
  } cases[] = {
      {"Bitmap image is not valid", "Bitmap image is not valid."},
      {"Cannot create file \"/a/b.sqs\". Permission denied",
       "Cannot create file \"/a/b.sqs\". Permission denied."},
      {"Already ends.", "Already ends."},
      {"", ""},
      {"System Error.  Code: 5.\r\nAccess is denied",
       "System Error.  Code: 5.\r\nAccess is denied."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildExceptionReport("EInvalidGraphic", "mozaikator", 0x00ABCDEFu, c.message),
              std::string("Exception EInvalidGraphic in module mozaikator at 00ABCDEF.\r\n") +
                  c.secondLine + "\r\n\r\n")
        << c.message;
  }
}

TEST(ExceptionReport, LocationIsEightUpperCaseDigits) {
  EXPECT_EQ(BuildExceptionReport("E", "m", 0xFFFFFFFFu, "x"),
            "Exception E in module m at FFFFFFFF.\r\nx.\r\n\r\n");
  // Zero must still be padded to full width.
  EXPECT_EQ(BuildExceptionReport("E", "m", 0u, "x"),
            "Exception E in module m at 00000000.\r\nx.\r\n\r\n");
}

TEST(ExceptionReport, CutTo1024Characters) {
  const std::string head = "Exception EConvertError in module m at 00000001.\r\n";
  // Largest message that fits whole: the head is 50 characters, so a limit of 1024 leaves 969.
  const std::string fits(kReportLimit - head.size() - 5, 'a');  // + "." CR LF CR LF
  EXPECT_EQ(BuildExceptionReport("EConvertError", "m", 1, fits), head + fits + ".\r\n\r\n");

  const std::string longer(2000, 'b');
  const std::string report = BuildExceptionReport("EConvertError", "m", 1, longer);
  EXPECT_EQ(report.size(), kReportLimit);
  // The cut falls inside the message, so the closing stop and line ends are lost too.
  EXPECT_EQ(report, head + longer.substr(0, kReportLimit - head.size()));
}

}  // namespace
}  // namespace mozaikator
