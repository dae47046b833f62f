#include "template/pixel_line.h"
#include "template/pixel_row_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "template_test_support.h"

namespace mozaikator::testing {
namespace {

// One pixel's line as the scan makes it: by a row writer where the formatter is fast (and the
// column one of a picture's, never negative), by AppendTo otherwise.
Outcome RunFast(const PixelLineFormatter& formatter, std::int32_t column, std::int32_t row, int red,
                int green, int blue) {
  const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                               static_cast<std::uint8_t>(blue)};
  if (!formatter.IsFast() || column < 0) {
    return Appended(
        [&](std::string& line) { formatter.AppendTo(line, column, row, rgb[0], rgb[1], rgb[2]); });
  }
  PixelRowWriter writer(formatter);
  writer.BeginRow(row, column);
  std::string room(formatter.LongestLine() + PixelLineFormatter::kCopyBlock, '\0');
  const char* const end = writer.WriteLines(room.data(), rgb, 1, std::nullopt);
  return Text(room.substr(0, static_cast<std::size_t>(end - room.data())));
}

struct Case {
  std::string text;
  bool fast;
};

// The fast formatter must give byte for byte what the general formatter gives, for every
// channel value in every place.
void ExpectSameAsGeneral(const Case& c, const LocaleNumberSettings& settings) {
  const PixelLineFormatter formatter(LineTemplate(c.text), settings);
  EXPECT_EQ(formatter.IsFast(), c.fast) << c.text;
  const std::int32_t columns[] = {0, 7, 12345, -1, std::numeric_limits<std::int32_t>::min()};
  for (int k = 0; k <= 255; ++k) {
    const std::int32_t column = columns[k % 5];
    const std::int32_t row = 255 - k;
    const int green = (k * 7) % 256;
    const int blue = 255 - k;
    const Arguments5 arguments = PixelArguments(column, row, k, green, blue);
    ASSERT_EQ(RunFast(formatter, column, row, k, green, blue), Run(c.text, arguments, settings))
        << "template " << c.text << ", k = " << k;
  }
}

TEST(PixelLineFormatter, GivesTheGeneralFormattersText) {
  LocaleNumberSettings settings;
  settings.currencyString = "EUR";
  settings.currencyFormat = 3;
  settings.currencyDecimals = 2;
  settings.thousandSeparator = ' ';
  const std::vector<Case> cases = {
      {"%0:d %1:d %2:1.3f %3:1.3f %4:1.3f", true},
      {"%2:.18f %3:e %4:g|%2:n %3:.3m %4:m", true},
      {"x=%d y=%1:-6d r=%2:8.2f%% g=%.0f b=%-9.5f|", true},
      {"%0:.5d %1:x %1:.4u %0:12.12d %2:-30.18e|", true},
      {"%3:f %f %1:d%0:D%2:E", true},
      {"%0:-0:7x|%1:.1d|%0:.17d", true},
      {"", true},
      {"no directive at all", true},
      {"abc%", true},
      {"%0:d %2:1.", true},
      {std::string(40, 'a') + "%2:.3f" + std::string(70, 'b') + "%0:d", true},
      // "*": the binding depends on the values.
      {"%*d %2:f", false},
      {"%1:.*f|%*:d", false},
      // Failures: the general formatter raises them.
      {"%2:d", false},
      {"%d %d %d", false},
      {"%5:d", false},
      {"%0:s", false},
      {"%2:f %0:q", false},
      // Lines that may outgrow the fast buffer.
      {std::string(5000, 'l') + "%d", false},
      {"%300d", false},
      {"%2:300f", false},
  };
  for (const Case& c : cases) ExpectSameAsGeneral(c, settings);

  LocaleNumberSettings longCurrency = settings;
  longCurrency.currencyString = std::string(5000, 'c');
  ExpectSameAsGeneral({"%2:m", false}, longCurrency);
}

// The row writer's lines for `width` pixels of a row starting at column `first`: each must be
// the line AppendTo gives followed by the line end, and skipped pixels give none.
std::string RowWriterLines(PixelRowWriter& writer, std::int32_t row, std::int32_t first,
                           std::int32_t width, const std::vector<std::uint8_t>& rgb,
                           const std::optional<PixelColor>& skip) {
  writer.BeginRow(row, first);
  std::string out;
  // In uneven pieces, so that the column carries on from one call to the next.
  for (std::int32_t x = 0; x < width;) {
    const std::int32_t count = std::min(width - x, 1 + x % 7);
    std::string room(
        static_cast<std::size_t>(count) * writer.LongestLine() + PixelLineFormatter::kCopyBlock,
        '?');
    const char* end =
        writer.WriteLines(room.data(), rgb.data() + 3 * x, static_cast<std::size_t>(count), skip);
    out.append(room.data(), static_cast<std::size_t>(end - room.data()));
    x += count;
  }
  return out;
}

TEST(PixelLineFormatter, RowWriterGivesTheSameLinesWithTheLineEnd) {
  LocaleNumberSettings settings;
  settings.thousandSeparator = ' ';
  const std::vector<std::string> templates = {
      "%0:d %1:d %2:1.3f %3:1.3f %4:1.3f",
      "x=%d y=%1:-6d r=%2:8.2f%% g=%.0f b=%-9.5f|",
      "%0:.5d %1:x %1:.4u %0:12.12d %2:-30.18e|%0:d",
      "%1:d%0:d%1:d",
      "%0:d|%0:d %0:3x|%1:d %2:.1f",
      "%0:u;%0:d",
      "%4:n",
      "",
      "constant text",
      std::string(40, 'a') + "%2:.3f" + std::string(70, 'b') + "%0:d" + std::string(33, 'c'),
  };
  // Short pieces, longer ones and very long ones; plain columns, which are counted up, and
  // columns written for each pixel.  1100 columns from 0: the column's digits carry at 9, 99
  // and 999; from 99999000 on, the column outgrows eight digits.
  constexpr std::int32_t kWidth = 1100;
  std::vector<std::uint8_t> rgb;
  for (std::int32_t x = 0; x < kWidth; ++x) {
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x * 7),
                           static_cast<std::uint8_t>(x % 3 == 0 ? 9 : x * 13)});
  }
  const PixelColor skip{5, 35, 65};  // the pixel of column 5 (and of 261, 517, ...)
  for (const std::string& text : templates) {
    const PixelLineFormatter formatter(LineTemplate(text), settings, "\r\n");
    ASSERT_TRUE(formatter.IsFast()) << text;
    PixelRowWriter writer(formatter);
    for (const std::int32_t row : {0, 9, 12345, 2147483647}) {
      for (const std::int32_t first : {0, 99999000}) {
        for (const std::optional<PixelColor> skipped :
             {std::optional<PixelColor>(), std::optional(skip)}) {
          std::string expected;
          for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* c = &rgb[3 * static_cast<std::size_t>(x)];
            if (PixelColor{c[0], c[1], c[2]} == skipped) continue;
            formatter.AppendTo(expected, first + x, row, c[0], c[1], c[2]);
            expected += "\r\n";
          }
          ASSERT_EQ(RowWriterLines(writer, row, first, kWidth, rgb, skipped), expected)
              << "template " << text << ", row " << row << ", first column " << first;
        }
      }
    }
  }
}

// A row's lines take ColumnBytes + width * RowTextBytes bytes, whatever its colours, exactly
// when the formatter says that line lengths ignore the colours: the scan that writes rows at
// their places in the script relies on it to the byte.
TEST(PixelLineFormatter, KnowsTheBytesOfARowBeforeItsColors) {
  LocaleNumberSettings settings;
  settings.thousandSeparator = ' ';
  struct LengthCase {
    std::string text;
    bool ignoresColors;
  };
  const std::vector<LengthCase> cases = {
      {"%0:d %1:d %2:1.3f %3:1.3f %4:1.3f", true},
      {"x=%d y=%1:-6d r=%2:8.2f%% g=%.0f b=%-9.5f|", true},
      {"%0:.5d %1:x %1:.4u %0:12.12d %2:-30.18e|%0:d", true},
      {"%1:d%0:d%1:d%0:x%1:X", true},
      {"%0:3x|%1:-5d|%1:.7d %2:.1e", true},
      {"%2:1.3e %3:5.0f", true},
      {"", true},
      {"constant text", true},
      {std::string(40, 'a') + "%2:.3f" + std::string(70, 'b') + "%0:d" + std::string(33, 'c'),
       true},
      // Texts whose length follows the colour.
      {"%0:d %1:d %2:g", false},
      {"%0:d %2:.3f %3:.0n %4:.2g", false},
      {"%d %d %2:.2m %3:.5g", false},
      // Not the fast formatter at all.
      {"%0:*d", false},
  };
  constexpr std::int32_t kWidth = 1100;
  for (const LengthCase& c : cases) {
    const PixelLineFormatter formatter(LineTemplate(c.text), settings, "\r\n");
    ASSERT_EQ(formatter.LineLengthIgnoresColors(), c.ignoresColors) << c.text;
    if (!c.ignoresColors) continue;
    PixelRowWriter writer(formatter);
    for (const std::int32_t width : {1, 10, 11, 101, kWidth}) {
      for (const std::int32_t row :
           {0, 9, 10, 15, 16, 99, 100, 255, 256, 4095, 4096, 65536, 2147483647}) {
        std::vector<std::uint8_t> rgb;
        for (std::int32_t x = 0; x < width; ++x) {
          rgb.insert(rgb.end(),
                     {static_cast<std::uint8_t>(x * row), static_cast<std::uint8_t>(x * 7),
                      static_cast<std::uint8_t>(255 - x)});
        }
        const std::uint64_t expected =
            formatter.ColumnBytes(width) +
            static_cast<std::uint64_t>(width) * formatter.RowTextBytes(row);
        ASSERT_EQ(RowWriterLines(writer, row, 0, width, rgb, std::nullopt).size(), expected)
            << "template " << c.text << ", width " << width << ", row " << row;
      }
    }
  }
}

TEST(PixelLineFormatter, KeepsItsOwnCopyOfTheSettings) {
  LocaleNumberSettings settings;
  const LineTemplate line("%2:.2f");
  const PixelLineFormatter formatter(line, settings);
  settings.decimalSeparator = ',';
  std::string out;
  formatter.AppendTo(out, 0, 0, 255, 0, 0);
  EXPECT_EQ(out, "1.00");
}

TEST(PixelLineFormatter, AppendsToWhatTheLineHolds) {
  const PixelLineFormatter formatter(LineTemplate("%0:d %1:d %2:1.3f %3:1.3f %4:1.3f"),
                                     LocaleNumberSettings{});
  std::string out = "header\n";
  formatter.AppendTo(out, 3, 7, 255, 128, 0);
  out += '\n';
  formatter.AppendTo(out, -12, 2147483647, 1, 2, 254);
  EXPECT_EQ(out, "header\n3 7 1.000 0.502 0.000\n-12 2147483647 0.004 0.008 0.996");
}

}  // namespace
}  // namespace mozaikator::testing
