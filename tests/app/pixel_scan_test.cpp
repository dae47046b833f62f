#include "app/pixel_scan.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/scan_testing.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_testing.h"
#include "bitmap/row_arrival.h"
#include "platform/page_buffer.h"
#include "template/format.h"
#include "template/locale_settings.h"
#include "platform/failure.h"
#include "support/bmp_writer.h"
#include "support/failure_assertion.h"
#include "support/png_bytes.h"
#include "test_support.h"

namespace mozaikator {
namespace {

using bmp_test::Rgb;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

constexpr int kWidth = 37;
constexpr int kHeight = 23;

Rgb ColorAt(int x, int y) {
  // Every seventh pixel has the colour that is made transparent below.
  if ((x + y) % 7 == 0) return {10, 20, 30};
  return {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11),
          static_cast<std::uint8_t>(x * y)};
}

std::string TruecolorPicture() {
  std::vector<std::vector<Rgb>> rows(kHeight, std::vector<Rgb>(kWidth));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = ColorAt(x, y);
  }
  return bmp_test::Bmp24(rows);
}

// The same kind of picture as an 8-bit run-length one: runs of one colour index, whose
// colour table entry i is (i, 2 i, 3 i); index 0 is the transparent colour's stand-in.
std::string RunLengthPicture() {
  std::string pixels;
  for (int stored = 0; stored < kHeight; ++stored) {
    for (int x = 0; x < kWidth;) {
      const int run = std::min(1 + (x + stored) % 5, kWidth - x);
      pixels += static_cast<char>(run);
      pixels += static_cast<char>((x * 3 + stored) % 9);
      x += run;
    }
    pixels += std::string(2, '\0');  // end of line
  }
  pixels.back() = 1;  // end of picture
  std::string table;
  for (int i = 0; i < 256; ++i) {
    table += {static_cast<char>(3 * i), static_cast<char>(2 * i), static_cast<char>(i), '\0'};
  }
  const bmp_test::Info info{.width = kWidth,
                            .height = kHeight,
                            .bitCount = 8,
                            .compression = 1,
                            .sizeImage = static_cast<std::uint32_t>(pixels.size()),
                            .clrUsed = 256,
                            .pelsPerMeter = 0};
  return bmp_test::File(info, table, pixels);
}

// The numbers of formatting threads every band scan is tried with: none (the writing thread
// makes the lines), one, two, and more than the bands of some pictures.
constexpr std::size_t kThreadCounts[] = {0, 1, 2, 7};

// Forces the number of formatting threads for the length of a scope.
class ForcedThreads {
 public:
  explicit ForcedThreads(std::size_t count) { ForceFormattingThreads(count); }
  ~ForcedThreads() { FormattingThreadsByProcessors(); }
  ForcedThreads(const ForcedThreads&) = delete;
  ForcedThreads& operator=(const ForcedThreads&) = delete;
};

// What a scan one line at a time gives, between a header line and a trailer line.
std::string PlainScan(const BmpPicture& picture, const PixelLineFormatter& formatter,
                      const std::optional<PixelColor>& transparent) {
  std::string out = "head\r\n";
  for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      const PixelColor c = PixelAt(picture, x, y);
      if (c == transparent) continue;
      formatter.AppendTo(out, x, picture.Height() - 1 - y, c.red, c.green, c.blue);
      out += "\r\n";
    }
  }
  return out + "exit\r\n";
}

// Bands of one row whose lines go out a few at a time, bands of a few rows, and one band;
// both row writers of the fast formatter and the general formatter; both picture kinds.
TEST(PixelScan, BandsGiveTheLinesOfAPlainScan) {
  ScratchDirectory dir;
  const std::string script = dir / "obraz.sqs";
  const std::vector<std::string> pictures = {TruecolorPicture(), RunLengthPicture()};
  const std::vector<std::string> templates = {
      "%0:d %1:d %2:1.3f %3:1.3f %4:1.3f",  // short pieces
      "%0:5x|%1:d %2:.20e",                 // long pieces
      "%*d %2:f",                           // the general formatter
  };
  const PixelColor transparentColors[] = {{10, 20, 30}, {0, 0, 0}};
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    WriteFile(dir / "obraz.bmp", pictures[p]);
    BmpPicture picture;
    picture.Load(dir / "obraz.bmp");
    for (const std::string& text : templates) {
      const PixelLineFormatter formatter(LineTemplate(text), LocaleNumberSettings{}, "\r\n");
      for (const std::size_t bandBytes :
           {std::size_t{1}, std::size_t{300}, std::size_t{5000}, kDefaultBandBytes}) {
        for (const std::optional<PixelColor> transparent :
             {std::optional<PixelColor>(), std::optional(transparentColors[p])}) {
          for (const std::size_t threads : kThreadCounts) {
            const ForcedThreads forced(threads);
            {
              ScriptWriter writer(script, 64);
              writer.AppendLine("head");
              ScanPixels(picture, formatter, transparent, writer, bandBytes);
              writer.AppendLine("exit");
              writer.Finish();
            }
            ASSERT_EQ(ReadFile(script), PlainScan(picture, formatter, transparent))
                << "picture " << p << ", template " << text << ", band bytes " << bandBytes
                << (transparent ? ", with transparency" : "") << ", threads " << threads;
          }
        }
      }
    }
  }
}

// An RGBA PNG picture of the colours of ColorAt and the alphas of AlphaAt: runs of pixels kept
// and left out of every length, at a row's start and end.
std::uint8_t AlphaAt(int x, int y) {
  const int a[] = {255, 0, 127, 128, 200, 1, 255};
  return static_cast<std::uint8_t>(a[(x / (1 + y % 3) + y) % 7]);
}
std::string RgbaPng(bool interlaced) {
  png_test::Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.colorType = 6;
  image.interlaced = interlaced;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = ColorAt(x, y);
      image.samples.insert(image.samples.end(), {c.red, c.green, c.blue, AlphaAt(x, y)});
    }
  }
  return png_test::File(image);
}

// The pixels whose alpha is below the threshold give no line in every scan: both row writers
// and the general formatter, bands of every size, with and without the transparent colour.
TEST(PixelScan, PixelsBelowTheAlphaThresholdGiveNoLine) {
  ScratchDirectory dir;
  const std::string script = dir / "obraz.sqs";
  for (const bool interlaced : {false, true}) {
    const std::string file = RgbaPng(interlaced);
    for (const int threshold : {1, 128, 255}) {
      BmpPicture picture;
      LoadBytes(picture, std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
                nullptr, static_cast<std::uint8_t>(threshold));
      for (const std::string text :
           {"%0:d %1:d %2:1.3f %3:1.3f %4:1.3f", "%0:5x|%1:d %2:.20e", "%*d %2:f"}) {
        const PixelLineFormatter formatter(LineTemplate(text), LocaleNumberSettings{}, "\r\n");
        for (const std::size_t bandBytes : {std::size_t{1}, std::size_t{300}, kDefaultBandBytes}) {
          for (const std::optional<PixelColor> transparent :
               {std::optional<PixelColor>(), std::optional(PixelColor{10, 20, 30})}) {
            const ForcedThreads forced(kThreadCounts[bandBytes % std::size(kThreadCounts)]);
            {
              ScriptWriter writer(script, 64);
              writer.AppendLine("head");
              ScanPixels(picture, formatter, transparent, writer, bandBytes);
              writer.AppendLine("exit");
              writer.Finish();
            }
            std::string expected = "head\r\n";
            for (int row = 0; row < kHeight; ++row) {
              const int y = kHeight - 1 - row;
              for (int x = 0; x < kWidth; ++x) {
                const Rgb c = ColorAt(x, y);
                if (AlphaAt(x, y) < threshold ||
                    (transparent && PixelColor{c.red, c.green, c.blue} == *transparent)) {
                  continue;
                }
                formatter.AppendTo(expected, x, row, c.red, c.green, c.blue);
                expected += "\r\n";
              }
            }
            ASSERT_EQ(ReadFile(script), expected + "exit\r\n")
                << "threshold " << threshold << ", template " << text << ", band bytes "
                << bandBytes << (interlaced ? ", interlaced" : "")
                << (transparent ? ", with transparency" : "");
          }
        }
      }
    }
  }
}

// Rows that arrive from a thread of their own, the top row first, as a decoder gives them;
// with `lastRow` they stop arriving there, as when the rest of the file is damaged.
class RowsFromThread {
 public:
  RowsFromThread(const BmpPicture& picture, std::int32_t lastRow) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    auto rows = std::make_shared<PageBuffer>(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height) * 3);
    auto* out = reinterpret_cast<std::uint8_t*>(rows->Data());
    for (std::int32_t top = 0; top < height; ++top) {
      for (std::int32_t x = 0; x < width; ++x) {
        const PixelColor c = PixelAt(picture, x, top);
        *out++ = c.red;
        *out++ = c.green;
        *out++ = c.blue;
      }
    }
    arrival.Begin(std::make_unique<RgbRows>(width, height, std::move(rows)));
    feeder_ = std::thread([this, lastRow] {
      for (std::int32_t count = 1; count <= lastRow; ++count) {
        arrival.Complete(count);
        std::this_thread::yield();
      }
      arrival.End();
    });
  }
  ~RowsFromThread() { feeder_.join(); }
  RowsFromThread(const RowsFromThread&) = delete;
  RowsFromThread& operator=(const RowsFromThread&) = delete;

  RowArrival arrival;

 private:
  std::thread feeder_;
};

// Each band written at its place as its rows arrive gives the script of a plain scan, for
// bands of one row whose lines go out a few at a time, of a few rows, and one band.
TEST(PixelScan, ArrivingRowsGiveTheLinesOfAPlainScan) {
  ScratchDirectory dir;
  const std::string script = dir / "obraz.sqs";
  WriteFile(dir / "obraz.bmp", TruecolorPicture());
  BmpPicture picture;
  picture.Load(dir / "obraz.bmp");
  for (const std::string text :
       {"%0:d %1:d %2:1.3f %3:1.3f %4:1.3f", "%1:5x|%0:d %2:.20e", "%0:d%1:d%0:d", "fixed"}) {
    const PixelLineFormatter formatter(LineTemplate(text), LocaleNumberSettings{}, "\r\n");
    for (const std::size_t bandBytes :
         {std::size_t{1}, std::size_t{300}, std::size_t{5000}, kDefaultBandBytes}) {
      {
        ScriptWriter writer(script, 64);
        writer.AppendLine("head");
        RowsFromThread rows(picture, kHeight);
        ASSERT_TRUE(ScanArrivingRows(rows.arrival, formatter, writer, bandBytes)) << text;
        writer.AppendLine("exit");
        writer.Finish();
      }
      ASSERT_EQ(ReadFile(script), PlainScan(picture, formatter, std::nullopt))
          << "template " << text << ", band bytes " << bandBytes;
    }
  }
}

TEST(PixelScan, ArrivingRowsThatStopEndTheScan) {
  ScratchDirectory dir;
  WriteFile(dir / "obraz.bmp", TruecolorPicture());
  BmpPicture picture;
  picture.Load(dir / "obraz.bmp");
  const PixelLineFormatter formatter(LineTemplate("%0:d %1:d %2:1.3f"), LocaleNumberSettings{},
                                     "\r\n");
  for (const std::int32_t lastRow : {0, 1, kHeight / 2, kHeight - 1}) {
    ScriptWriter writer(dir / "obraz.sqs", 64);
    RowsFromThread rows(picture, lastRow);
    EXPECT_TRUE(ScanArrivingRows(rows.arrival, formatter, writer, 300)) << lastRow;
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"obraz.bmp"});
}

// Lines whose length follows the colours, and a script that cannot be written out of order:
// nothing is written, and the caller scans the whole picture.
TEST(PixelScan, ArrivingRowsAreLeftToAPlainScanWhereTheirPlacesAreUnknown) {
  ScratchDirectory dir;
  WriteFile(dir / "obraz.bmp", TruecolorPicture());
  BmpPicture picture;
  picture.Load(dir / "obraz.bmp");
  const PixelLineFormatter varying(LineTemplate("%0:d %1:d %2:g"), LocaleNumberSettings{}, "\r\n");
  const PixelLineFormatter fixed(LineTemplate("%0:d %1:d %2:1.3f"), LocaleNumberSettings{}, "\r\n");
  {
    ScriptWriter writer(dir / "obraz.sqs", 64);
    writer.AppendLine("head");
    RowsFromThread rows(picture, kHeight);
    EXPECT_FALSE(ScanArrivingRows(rows.arrival, varying, writer));
    ScanPixels(picture, varying, std::nullopt, writer);
    writer.AppendLine("exit");
    writer.Finish();
  }
  EXPECT_EQ(ReadFile(dir / "obraz.sqs"), PlainScan(picture, varying, std::nullopt));
  ScriptWriter uncreatable(dir / "chybi/obraz.sqs", 64);
  RowsFromThread rows(picture, kHeight);
  EXPECT_FALSE(ScanArrivingRows(rows.arrival, fixed, uncreatable));
}

// A picture's rows as a BMP file's arrive while they are read: from the bottom row up, told
// by a thread of their own; with `lastRow` they stop arriving there, as when the read fails.
// `rowsRead` counts the rows the scan reads.
class RowsFromTheBottom {
 public:
  RowsFromTheBottom(const BmpPicture& picture, std::int32_t lastRow) {
    arrival.BeginBottomUp(std::make_shared<CountedRows>(picture, rowsRead));
    feeder_ = std::thread([this, lastRow] {
      for (std::int32_t count = 1; count <= lastRow; ++count) {
        arrival.Complete(count);
        std::this_thread::yield();
      }
      arrival.End();
    });
  }
  ~RowsFromTheBottom() { feeder_.join(); }
  RowsFromTheBottom(const RowsFromTheBottom&) = delete;
  RowsFromTheBottom& operator=(const RowsFromTheBottom&) = delete;

  std::atomic<std::int64_t> rowsRead{0};
  RowArrival arrival;

 private:
  class CountedRows final : public PictureRows {
   public:
    CountedRows(const BmpPicture& picture, std::atomic<std::int64_t>& count)
        : PictureRows(picture.Width(), picture.Height()), picture_(picture), count_(count) {}
    void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const override {
      ++count_;
      picture_.Rows().ReadRow(x, y, out);
    }

   private:
    const BmpPicture& picture_;
    std::atomic<std::int64_t>& count_;
  };
  std::thread feeder_;
};

// The picture of TruecolorPicture, loaded once.
const BmpPicture& Truecolor() {
  static const BmpPicture* const picture = [] {
    const std::string file = TruecolorPicture();
    auto* loaded = new BmpPicture;
    LoadBytes(*loaded, std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
              nullptr, PictureOptions{});
    return loaded;
  }();
  return *picture;
}

// Rows that arrive from the bottom up give the lines of a plain scan in order, with every
// kind of template, with and without the transparent colour, in bands of every size and on
// any number of threads.
TEST(PixelScan, RowsFromTheBottomGiveTheLinesOfAPlainScan) {
  ScratchDirectory dir;
  const std::string script = dir / "obraz.sqs";
  const BmpPicture& picture = Truecolor();
  for (const std::string text :
       {"%0:d %1:d %2:1.3f %3:1.3f %4:1.3f", "%0:d %1:d %2:g", "%*d %2:f"}) {
    const PixelLineFormatter formatter(LineTemplate(text), LocaleNumberSettings{}, "\r\n");
    for (const std::size_t bandBytes : {std::size_t{1}, std::size_t{5000}, kDefaultBandBytes}) {
      for (const std::optional<PixelColor> transparent :
           {std::optional<PixelColor>(), std::optional(PixelColor{10, 20, 30})}) {
        for (const std::size_t threads : kThreadCounts) {
          const ForcedThreads forced(threads);
          {
            ScriptWriter writer(script, 64);
            writer.AppendLine("head");
            RowsFromTheBottom rows(picture, kHeight);
            ScanBottomUpRows(rows.arrival, formatter, transparent, writer, bandBytes);
            writer.AppendLine("exit");
            writer.Finish();
          }
          ASSERT_EQ(ReadFile(script), PlainScan(picture, formatter, transparent))
              << "template " << text << ", band bytes " << bandBytes
              << (transparent ? ", with transparency" : "") << ", threads " << threads;
        }
      }
    }
  }
}

// Rows that stop arriving end the scan: no row beyond them is read.
TEST(PixelScan, RowsFromTheBottomThatStopEndTheScan) {
  ScratchDirectory dir;
  const BmpPicture& picture = Truecolor();
  for (const std::string text : {"%0:d %1:d %2:1.3f", "%*d %2:f"}) {
    const PixelLineFormatter formatter(LineTemplate(text), LocaleNumberSettings{}, "\r\n");
    for (const std::int32_t lastRow : {0, 1, kHeight / 2, kHeight - 1}) {
      for (const std::size_t threads : kThreadCounts) {
        const ForcedThreads forced(threads);
        ScriptWriter writer(dir / "obraz.sqs", 64);
        RowsFromTheBottom rows(picture, lastRow);
        ScanBottomUpRows(rows.arrival, formatter, std::nullopt, writer, 300);
        EXPECT_LE(rows.rowsRead.load(), lastRow)
            << text << ", last row " << lastRow << ", threads " << threads;
      }
    }
  }
  EXPECT_TRUE(dir.Entries().empty());
}

#ifndef _WIN32
// The script may grow only to `bytes` for the length of a scope; a write past it fails (and
// raises SIGXFSZ, ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// A write that fails part-way ends the scan on every path and number of threads: rows are
// read only for a few bands more, and the failure raised at the end is the write's.
TEST(PixelScan, WriteThatFailsPartWayEndsTheScan) {
  ScratchDirectory dir;
  // 2048 rows of 512 black pixels: about 28 MB of lines, of which 64 KiB reach the file.
  WriteFile(dir / "obraz.bmp",
            bmp_test::File(bmp_test::Info{.width = 512, .height = 2048, .bitCount = 24}, "", ""));
  BmpPicture picture;
  picture.Load(dir / "obraz.bmp");
  const std::int64_t rows = picture.Height();
  for (const std::string text : {"%0:d %1:d %2:1.3f %3:1.3f %4:1.3f", "%*d %2:f"}) {
    const PixelLineFormatter formatter(LineTemplate(text), LocaleNumberSettings{}, "\r\n");
    for (const std::size_t threads : kThreadCounts) {
      const ForcedThreads forced(threads);
      ScriptWriter writer(dir / "obraz.sqs", 4096);
      RowsFromTheBottom arriving(picture, picture.Height());
      {
        const FileSizeLimit limit(64 << 10);
        ScanBottomUpRows(arriving.arrival, formatter, std::nullopt, writer, 5000);
        EXPECT_TRUE(writer.WriteFailed()) << text << ", threads " << threads;
      }
      EXPECT_LT(arriving.rowsRead.load(), rows / 4) << text << ", threads " << threads;
      EXPECT_FAILURE(writer.Finish(), FailureClass::EWriteError, "Stream write error")
          << text << ", threads " << threads;
    }
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"obraz.bmp"});
}
#endif

}  // namespace
}  // namespace mozaikator
