// Small files that ask for huge work: each run ends within a bounded time and a 1 GiB address
// space, in the failure the picture, template or header rules give or in an orderly
// out-of-memory report, and never in a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/bmp_writer.h"
#include "fault_support.h"
#include "support/format_fixtures.h"
#include "support/png_bytes.h"
#include "support/runaway_files.h"
#include "support/stream_feeder.h"
#include "support/tiff_bytes.h"

namespace mozaikator {
namespace {

using bmp_test::Info;
using testing::BoundedResult;
using testing::Bounds;
using testing::CrLfLines;
using testing::ProgramCopy;
using testing::WriteFile;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

const std::string kPalette256(256 * 4, '\0');
const std::string kInvalidPicture = "Bitmap image is not valid.";
const std::string kOutOfMemory = "Out of memory.";

// How a run must end: a report of `failureClass` with `message`, or (an empty class) a
// written script.
struct Ending {
  std::string failureClass;
  std::string message;
};

std::string Describe(const BoundedResult& run) {
  std::string text = "exit code " + std::to_string(run.exitCode);
  if (run.signal != 0) text += ", signal " + std::to_string(run.signal);
  if (run.hung) text += ", killed at the time bound";
  return text + "\nstdout:\n" + run.out.substr(0, 2000) + "\nstderr:\n" + run.err.substr(0, 2000);
}

void ExpectEnding(const BoundedResult& run, const Ending& ending) {
  ASSERT_FALSE(run.hung) << Describe(run);
  ASSERT_EQ(run.signal, 0) << Describe(run);
  if (ending.failureClass.empty()) {
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(testing::IsReport(run.err, ending.failureClass, ending.message)) << Describe(run);
  }
}

class ResourceBounds : public ::testing::Test {
 protected:
  // Skips the test where the file system cannot hold a file of `size` bytes as a hole.
  void MakeSparse(const std::string& path, const std::string& text, std::uint64_t size) {
    testing::MakeSparseFile(path, text, size);
    if (testing::AllocatedBytes(path) > text.size() + kMiB) {
      GTEST_SKIP() << "the file system stores no sparse files";
    }
  }

  ProgramCopy program_;
};

// ----- pictures

struct PictureCase {
  const char* name;
  std::function<std::string()> file;
  Ending ending;
};

TEST_F(ResourceBounds, OneBitPngOfTheLargestSizeTakesAboutItsOwnSize) {
  // 16384 x 16384 pixels of 1 bit (32 MiB of indexes, where red, green and blue bytes would
  // take 768 MiB), every pixel of the colour left out: converted within 128 MiB of memory, and
  // so also within 256 MiB of address space.
  constexpr std::uint32_t kSide = 16384;
  const std::string scanline = std::string(1, '\0') + std::string(kSide / 8, '\0');
  std::string rows;
  rows.reserve(scanline.size() * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) rows += scanline;
  WriteFile(program_.Work("obraz.bmp"),
            png_test::kSignature + png_test::Ihdr(kSide, kSide, 1, 3, false) +
                png_test::Chunk("PLTE", std::string("\0\0\0\xFF\xFF\xFF", 6)) +
                png_test::Chunk("IDAT", png_test::Zlib(rows)) + png_test::Chunk("IEND", ""));
  rows = std::string();
  program_.Settings("[Transparent]\r\nEnabled=1\r\nR=0\r\nG=0\r\nB=0\r\n");
  Bounds bounds;
  if (!testing::kAddressSanitizer) bounds.addressSpace = 256 * kMiB;
  const BoundedResult run = program_.Convert("obraz.bmp", bounds);
  ExpectEnding(run, {});
  if (!testing::kAddressSanitizer && MOZAIKATOR_UNDER_EMULATOR == 0) {
    EXPECT_LT(run.peakResidentKiB * 1024, 128 * kMiB);
  }
  EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")), "exit\r\n\xCF\r\n");
}

TEST_F(ResourceBounds, PicturesThatClaimMoreThanTheyHold) {
  const PictureCase cases[] = {
      {"bmpsuite reallybig: 3,000,000 x 2,000,000 at 24 bits",
       [] {
         std::ifstream in(MOZAIKATOR_FIXTURES "/bmpsuite/b/reallybig.bmp", std::ios::binary);
         return std::string(std::istreambuf_iterator<char>(in), {});
       },
       {"EInvalidGraphic", kInvalidPicture}},
      {"65535 x 65535 at 24 bits with 100 bytes of pixels",
       [] {
         return bmp_test::File(Info{.width = 65535, .height = 65535, .bitCount = 24}, "",
                               std::string(100, '\x7F'));
       },
       {"EInvalidGraphic", kInvalidPicture}},
      {"60000 x 60000 run-length picture of a few bytes",
       [] {
         return bmp_test::File(
             Info{.width = 60000, .height = 60000, .bitCount = 8, .compression = 1}, kPalette256,
             std::string("\x05\x01\x00\x01", 4));
       },
       {"EInvalidGraphic", kInvalidPicture}},
      {"60000 x 60000 at 8 bits with 100 bytes of pixels",
       [] {
         return bmp_test::File(Info{.width = 60000, .height = 60000, .bitCount = 8}, kPalette256,
                               std::string(100, '\x01'));
       },
       {"EInvalidGraphic", kInvalidPicture}},
      {"2,147,483,647 x 15 at 1 bit with 100 bytes of pixels",
       [] {
         return bmp_test::File(Info{.width = INT32_MAX, .height = 15, .bitCount = 1},
                               std::string(8, '\xFF'), std::string(100, '\x55'));
       },
       {"EInvalidGraphic", kInvalidPicture}},
      {"PNG of 2,147,483,647 x 2,147,483,647 at 64 bits per pixel",
       [] {
         return png_test::kSignature + png_test::Ihdr(INT32_MAX, INT32_MAX, 16, 6) +
                png_test::Chunk("IEND", "");
       },
       {"EInvalidGraphic", "PNG image is wider than 2097152 pixels."}},
      {"PNG of 60000 x 60000",
       [] {
         return png_test::kSignature + png_test::Ihdr(60000, 60000, 8, 2) +
                png_test::Chunk("IEND", "");
       },
       {"EInvalidGraphic", "PNG image has more than 268435456 pixels."}},
      {"PNG of 2,097,152 x 128 at 64 bits per pixel with 100 bytes of image data",
       [] {
         return png_test::kSignature + png_test::Ihdr(1u << 21, 128, 16, 6) +
                png_test::Chunk("IDAT", png_test::Zlib(std::string(100, '\0'))) +
                png_test::Chunk("IEND", "");
       },
       {"EInvalidGraphic", "PNG image is not valid: IDAT stream too short."}},
      {"TIFF of 16384 x 16384 in one uncompressed strip with 100 bytes of it",
       [] {
         return tiff_test::File(tiff_test::OneStrip(16384, 16384, 8, 1, 16384 * 16384),
                                std::string(100, '\x7F'));
       },
       {"EInvalidGraphic",
        MOZAIKATOR_WITH_TIFF != 0
            ? "TIFF image is not valid: Read error at scanline 4294967295; got 100 bytes, "
              "expected 16384."
            : kInvalidPicture}},
      {"TIFF RGB of 16384 x 16384 in one LZW strip of 100 bytes",
       [] {
         return tiff_test::File(tiff_test::OneStrip(16384, 16384, 8, 5, 100, 3),
                                std::string(100, '\x7F'));
       },
       {"EInvalidGraphic", MOZAIKATOR_WITH_TIFF != 0
                               ? "TIFF image is not valid: Using code not yet in table."
                               : kInvalidPicture}},
      {"TIFF of 16384 x 16384 in one LZW strip of 100 bytes",
       [] {
         return tiff_test::File(tiff_test::OneStrip(16384, 16384, 8, 5, 100),
                                std::string(100, '\x7F'));
       },
       {"EInvalidGraphic", MOZAIKATOR_WITH_TIFF != 0
                               ? "TIFF image is not valid: Using code not yet in table."
                               : kInvalidPicture}},
      {"PNG of 16384 x 16384 with 100 bytes of image data, interlaced",
       [] {
         return png_test::kSignature + png_test::Ihdr(16384, 16384, 8, 2, true) +
                png_test::Chunk("IDAT", png_test::Zlib(std::string(100, '\0'))) +
                png_test::Chunk("IEND", "");
       },
       {"EInvalidGraphic", "PNG image is not valid: IDAT stream too short."}},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(program_.Work("obraz.bmp"), c.file());
    ExpectEnding(program_.Convert("obraz.bmp"), c.ending);
    EXPECT_EQ(program_.WorkEntries(), std::vector<std::string>{"obraz.bmp"});
  }
}

// The first line of a report without its code location, which changes from run to run.
std::string WithoutLocation(std::string report) {
  const std::size_t at = report.find(" at ");
  if (at != std::string::npos && at + 12 <= report.size()) report.replace(at + 4, 8, "########");
  return report;
}

// A picture from a pipe takes memory for what the pipe carries, not for what its header
// promises: it ends as a file of the same bytes does, within the same bounds.
TEST_F(ResourceBounds, PipesThatPromiseMoreThanTheyCarry) {
  std::string palette = kPalette256;
  palette[4 + 2] = '\xFF';  // entry 1 is red
  std::ifstream webpFile(MOZAIKATOR_FIXTURES "/formats/lossless.webp", std::ios::binary);
  std::string webp(std::istreambuf_iterator<char>(webpFile), {});
  ASSERT_GT(webp.size(), 12u);
  webp.replace(4, 4, bmp_test::Le32(0xFFFFFFF0));  // a RIFF chunk of 4 GiB
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"run-length picture with an image size of 4 GiB",
       bmp_test::File(
           Info{.width = 4, .height = 2, .bitCount = 8, .compression = 1, .sizeImage = 0xFFFFFFF0},
           palette, std::string("\x03\x01\x00\x00\x02\x00\x00\x01", 8))},
      {"four-colour picture", bmp_test::FourColorPicture()},
      {"WebP file whose RIFF chunk is 4 GiB (PNG where WebP is not read)", webp},
      // 16384 x 16383 pixels promised, one row given.
      {"TGA picture of a quarter gigapixel",
       std::string("\0\0\2\0\0\0\0\0\0\0\0\0\0\x40\xFF\x3F\x18\x20", 18) +
           std::string(16384 * 3, '\x55')},
      // Held in memory from a pipe, read where it lies from a file.
      {"TIFF file in strips", format_test::Fixture("rgb-lzw.tif")},
      {"TIFF file cut before its directory", format_test::Fixture("rgb-strips.tif").substr(0, 600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(program_.Work("obraz.bmp"), c.bytes);
    const BoundedResult fromFile = program_.Convert("obraz.bmp");
    ASSERT_FALSE(fromFile.hung);
    const std::string fileScript = testing::ReadFile(program_.Work("obraz.sqs"));
    std::filesystem::remove(program_.Work("obraz.bmp"));
    std::filesystem::remove(program_.Work("obraz.sqs"));

    ASSERT_EQ(::mkfifo(program_.Work("obraz.bmp").c_str(), 0600), 0);
    testing::StreamFeeder feeder(program_.Work("obraz.bmp"), c.bytes);
    const BoundedResult fromPipe = program_.Convert("obraz.bmp", Bounds{.wallSeconds = 30});
    feeder.Finish();
    ASSERT_FALSE(fromPipe.hung);
    EXPECT_EQ(fromPipe.exitCode, fromFile.exitCode);
    EXPECT_EQ(fromPipe.out, fromFile.out);
    EXPECT_EQ(WithoutLocation(fromPipe.err), WithoutLocation(fromFile.err));
    EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")), fileScript);
    EXPECT_LT(fromPipe.peakResidentKiB, 100 * 1024u);
    std::filesystem::remove(program_.Work("obraz.bmp"));
    std::filesystem::remove(program_.Work("obraz.sqs"));
  }
}

// JPEG, GIF and WebP files whose decoding would take long or much memory: each ends within
// a few seconds (the time its reader needs for the rows it keeps, and no more).
TEST_F(ResourceBounds, PicturesThatWouldKeepTheirReaderLong) {
  const std::string oneRowScript = CrLfLines({"0 0 0.039 0.078 0.118", "exit", "\xCF"});
  const struct {
    bool read;
    const char* name;
    std::function<std::string()> file;
    Ending ending;
    std::string script;  // of a run that converts
    int wallSeconds;
  } cases[] = {
      {MOZAIKATOR_WITH_JPEG != 0,
       "JPEG of 1024 x 1024 with 100,000 scans of end-of-band runs",
       [] { return runaway::JpegOfEmptyScans(1024, 1024, 100000); },
       {"EInvalidGraphic", "JPEG image has more than 500 scans."},
       "",
       5},
      // A frame header of 16384 x 16384 over the data of 21 x 13 pixels, and the end marker:
      // the rows past the data are not made up.
      {MOZAIKATOR_WITH_JPEG != 0,
       "JPEG of 16384 x 16384 whose data ends after a few blocks",
       [] {
         std::string bytes = format_test::Fixture("baseline-420.jpg");
         const std::size_t frame = bytes.find("\xFF\xC0");
         bytes.replace(frame + 5, 4, runaway::Be16(16384) + runaway::Be16(16384));
         return bytes;
       },
       {"EInvalidGraphic",
        "JPEG image is not valid: Corrupt JPEG data: premature end of data segment."},
       "",
       5},
      {MOZAIKATOR_WITH_GIF != 0,
       "GIF of a 1 x 1 screen with an image of 65535 x 65535",
       [] { return runaway::GifOfOneColor(1, 1, 65535, 65535, false); },
       {},
       oneRowScript,
       3},
      {MOZAIKATOR_WITH_GIF != 0,
       "GIF of a 1 x 1 screen with an interlaced image of 65535 x 65535",
       [] { return runaway::GifOfOneColor(1, 1, 65535, 65535, true); },
       {},
       oneRowScript,
       3},
  };
  for (const auto& c : cases) {
    if (!c.read) continue;
    SCOPED_TRACE(c.name);
    WriteFile(program_.Work("obraz.bmp"), c.file());
    Bounds bounds;
    bounds.wallSeconds = c.wallSeconds;
    ExpectEnding(program_.Convert("obraz.bmp", bounds), c.ending);
    if (c.ending.failureClass.empty()) {
      EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")), c.script);
      std::filesystem::remove(program_.Work("obraz.sqs"));
    }
    EXPECT_EQ(program_.WorkEntries(), std::vector<std::string>{"obraz.bmp"});
  }
}

#if MOZAIKATOR_WITH_WEBP

// The lossless fixture's image chunk (21 x 13) in an extended WebP file with `before` and
// `after` empty chunks around it.
std::string PaddedLosslessWebp(std::uint64_t before, std::uint64_t after) {
  return runaway::PaddedWebp(21, 13, format_test::Fixture("lossless.webp").substr(12), before,
                             after);
}

TEST_F(ResourceBounds, WebpPaddedWithMillionsOfChunksTakesLittleMemory) {
  // 32 MiB of empty chunks in front of the image or behind it: the run converts, in less than
  // the file's size plus 64 MiB (the chunks are passed over, not kept), and so also where the
  // address space is smaller than the file and the chunks would take.
  const std::uint64_t chunks = 4 * kMiB;
  WriteFile(program_.Work("obraz.bmp"), format_test::Fixture("lossless.webp"));
  ExpectEnding(program_.Convert("obraz.bmp"), {});
  const std::string expected = testing::ReadFile(program_.Work("obraz.sqs"));
  for (const auto& [before, after] :
       {std::pair{chunks, std::uint64_t{0}}, std::pair{std::uint64_t{0}, chunks}}) {
    SCOPED_TRACE(before > 0 ? "chunks before the image" : "chunks after the image");
    const std::string file = PaddedLosslessWebp(before, after);
    WriteFile(program_.Work("obraz.bmp"), file);
    for (const std::uint64_t addressSpace : {kGiB, file.size() + 64 * kMiB}) {
      SCOPED_TRACE(addressSpace);
      Bounds bounds;
      bounds.addressSpace = addressSpace;
      const BoundedResult run = program_.Convert("obraz.bmp", bounds);
      ExpectEnding(run, {});
      // Under AddressSanitizer or an emulator the process holds much memory of its own.
      if (!testing::kAddressSanitizer && MOZAIKATOR_UNDER_EMULATOR == 0) {
        EXPECT_LT(run.peakResidentKiB * 1024, file.size() + 64 * kMiB);
      }
      EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")), expected);
    }
  }
}

TEST_F(ResourceBounds, WebpThatDoesNotFitIsOutOfMemory) {
  // A valid file whose image chunk claims 3 GiB (a sparse file): more than the address space,
  // and more than a 32-bit program's whole address space, is out of memory, never a bitstream
  // error or another kind of report.
  if (testing::kAddressSanitizer) GTEST_SKIP() << "needs an address-space limit";
  const std::uint64_t size = 3 * kGiB;
  const std::string header = "RIFF" + runaway::Le32(static_cast<std::uint32_t>(size - 8)) +
                             "WEBPVP8L" + runaway::Le32(static_cast<std::uint32_t>(size - 20)) +
                             format_test::Fixture("lossless.webp").substr(20);
  MakeSparse(program_.Work("obraz.bmp"), header, size);
  if (IsSkipped()) return;
  Bounds bounds;
  bounds.addressSpace = 512 * kMiB;
  ExpectEnding(program_.Convert("obraz.bmp", bounds), {"EOutOfMemory", kOutOfMemory});
}

#endif  // MOZAIKATOR_WITH_WEBP

TEST_F(ResourceBounds, RunLengthDataThatNeverEndsALine) {
  // 16 MiB of runs of 255 pixels without an end of line: everything past the right edge of
  // the first row is dropped, and the rest of the 100 x 100 picture is black.
  std::string runs;
  for (int i = 0; i < 8 * 1024 * 1024; ++i) runs += "\xFF\x01";
  std::string palette = kPalette256;
  palette[4 + 2] = '\xFF';  // entry 1 is red
  WriteFile(program_.Work("obraz.bmp"),
            bmp_test::File(Info{.width = 100, .height = 100, .bitCount = 8, .compression = 1},
                           palette, runs));
  program_.Settings("[Nastaveni]\r\nFormat=%0:d %1:d %2:.0f\r\n");

  const BoundedResult run = program_.Convert("obraz.bmp");
  ExpectEnding(run, {});
  const std::string script = testing::ReadFile(program_.Work("obraz.sqs"));
  std::string expected;
  for (int row = 0; row < 100; ++row) {
    for (int column = 0; column < 100; ++column) {
      expected +=
          std::to_string(column) + " " + std::to_string(row) + (row == 0 ? " 1" : " 0") + "\r\n";
    }
  }
  EXPECT_TRUE(script == expected + CrLfLines({"exit", "\xCF"})) << script.substr(0, 400);
}

// ----- the template

TEST_F(ResourceBounds, WidthsOfThousandsOfMillionsFailTheTrial) {
  WriteFile(program_.Work("obraz.bmp"), bmp_test::FourColorPicture());
  for (const char* format :
       {"%4000000000d", "%1:4294967295d", "%2:2147483647.3f", "x%-4000000000.16x"}) {
    SCOPED_TRACE(format);
    program_.Settings(std::string("[Nastaveni]\r\nFormat=") + format + "\r\n");
    const BoundedResult run = program_.Convert("obraz.bmp");
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, testing::kForeseenExitCode) << Describe(run);
    EXPECT_TRUE(run.out.ends_with("Kontroluji format ...\r\nChyba - spatny format!\r\n"))
        << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(program_.WorkEntries(), std::vector<std::string>{"obraz.bmp"});
  }
}

// ----- the header file and the settings file

TEST_F(ResourceBounds, SparseHeaderFilesOfGigabytes) {
  WriteFile(program_.Work("obraz.bmp"), bmp_test::FourColorPicture());
  program_.Settings("[Nastaveni]\r\nHeadFile=hlavicka.txt\r\n");
  const struct {
    const char* name;
    std::string text;
    std::string lines;
  } cases[] = {
      {"zeros only", "", ""},
      {"text, then zeros", "; hlavicka\r\nA\nB", CrLfLines({"; hlavicka", "A", "B"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSparse(program_.Work("hlavicka.txt"), c.text, 6 * kGiB);
    if (IsSkipped()) return;
    ExpectEnding(program_.Convert("obraz.bmp"), {});
    EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")),
              c.lines + testing::FourColorScriptLines());
  }
}

TEST_F(ResourceBounds, HeaderLineLongerThanTheAddressSpaceIsCopied) {
  // One line of 320 MiB between two short ones, through a run that may use 256 MiB of address
  // space: header lines are copied, never held whole.
  const std::uint64_t length = testing::kAddressSanitizer ? 72 * kMiB : 320 * kMiB;
  {
    std::ofstream out(program_.Work("hlavicka.txt"), std::ios::binary);
    out << "A\r\n";
    const std::string piece(kMiB, 'x');
    for (std::uint64_t written = 0; written < length; written += piece.size()) out << piece;
    out << "\nB";
  }
  WriteFile(program_.Work("obraz.bmp"), bmp_test::FourColorPicture());
  program_.Settings("[Nastaveni]\r\nHeadFile=hlavicka.txt\r\n");
  Bounds bounds;
  bounds.addressSpace = 256 * kMiB;
  ExpectEnding(program_.Convert("obraz.bmp", bounds), {});
  const std::string script = program_.Work("obraz.sqs");
  ASSERT_EQ(std::filesystem::file_size(script),
            3 + length + 5 + testing::FourColorScriptLines().size());
  std::ifstream in(script, std::ios::binary);
  std::string start(3, '\0');
  in.read(start.data(), 3);
  EXPECT_EQ(start, "A\r\n");
  std::string piece(kMiB, '\0');
  bool allX = true;
  for (std::uint64_t read = 0; read < length; read += piece.size()) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    allX = allX && piece == std::string(kMiB, 'x');
  }
  EXPECT_TRUE(allX) << "the long line changed";
  std::string rest(5 + testing::FourColorScriptLines().size(), '\0');
  in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  EXPECT_EQ(rest, "\r\nB\r\n" + testing::FourColorScriptLines());
}

TEST_F(ResourceBounds, HeaderLargerThanTheAddressSpaceIsStreamed) {
  // 320 MiB of header lines go through a run that may use 256 MiB of address space.
  const std::uint64_t size = testing::kAddressSanitizer ? 32 * kMiB : 320 * kMiB;
  const std::string line = std::string(4094, 'h') + "\r\n";
  {
    std::ofstream out(program_.Work("hlavicka.txt"), std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += line.size()) out << line;
  }
  const std::uint64_t headerSize = std::filesystem::file_size(program_.Work("hlavicka.txt"));
  WriteFile(program_.Work("obraz.bmp"), bmp_test::FourColorPicture());
  program_.Settings("[Nastaveni]\r\nHeadFile=hlavicka.txt\r\n");
  Bounds bounds;
  bounds.addressSpace = 256 * kMiB;
  ExpectEnding(program_.Convert("obraz.bmp", bounds), {});
  EXPECT_EQ(std::filesystem::file_size(program_.Work("obraz.sqs")),
            headerSize + testing::FourColorScriptLines().size());
}

TEST_F(ResourceBounds, SparseSettingsFileOfGigabytesIsRead) {
  // 6 GiB: the settings in front, then zeros.  A zero byte ends the settings text, so the
  // read ends there, whatever the file's size.
  WriteFile(program_.Work("obraz.bmp"), bmp_test::FourColorPicture());
  MakeSparse(program_.SettingsPath(), "[Nastaveni]\r\nFormat=%0:d\r\n", 6 * kGiB);
  if (IsSkipped()) return;
  Bounds bounds;
  bounds.addressSpace = 256 * kMiB;
  const BoundedResult run = program_.Convert("obraz.bmp", bounds);
  ExpectEnding(run, {});
  EXPECT_NE(run.out.find("Kontroluji format ...\r\n0\r\n"), std::string::npos) << run.out;
  EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")),
            CrLfLines({"0", "1", "0", "1", "exit", "\xCF"}));
}

TEST_F(ResourceBounds, SettingsFileLargerThanTheAddressSpaceIsStreamed) {
  // 272 MiB of other lines in front of the settings go through a run that may use 256 MiB of
  // address space; every read that does not find its key passes over all of them.
  const std::uint64_t size = testing::kAddressSanitizer ? 32 * kMiB : 272 * kMiB;
  {
    const std::string line = "; " + std::string(4092, 'c') + "\r\n";
    std::ofstream out(program_.SettingsPath(), std::ios::binary);
    out << "[Jine]\r\n";
    for (std::uint64_t written = 0; written < size; written += line.size()) out << line;
    out << "[Nastaveni]\r\nFormat=%0:d\r\n";
  }
  WriteFile(program_.Work("obraz.bmp"), bmp_test::FourColorPicture());
  Bounds bounds;
  bounds.addressSpace = 256 * kMiB;
  const BoundedResult run = program_.Convert("obraz.bmp", bounds);
  std::filesystem::remove(program_.SettingsPath());
  ExpectEnding(run, {});
  EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")),
            CrLfLines({"0", "1", "0", "1", "exit", "\xCF"}));
}

}  // namespace
}  // namespace mozaikator

namespace mozaikator {
namespace {

// ----- devices and pipes, which report no size and may never end or never answer

TEST_F(ResourceBounds, DevicesAndPipesAsInputs) {
  const std::string fifo = program_.Work("roura");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);  // nobody ever writes to it
  // A pipe with a writer that never writes: a read of it would wait for ever.
  const std::string heldFifo = program_.Work("drzena");
  ASSERT_EQ(::mkfifo(heldFifo.c_str(), 0644), 0);
  const int silentWriter = ::open(heldFifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(silentWriter, 0);
  const std::string script = testing::FourColorScriptLines();
  // A picture is read from a device or pipe to the end of what it carries: endless zeros are
  // no picture, and a pipe that nobody opens for writing carries nothing, once its writer has
  // been waited for long enough.
  const Ending zeros{"EInvalidGraphic", "Bitmap image is not valid."};
  const Ending nothing{"EReadError", "Stream read error."};
  const struct {
    const char* name;
    std::string picture;                // what obraz.bmp links to; empty: the four-colour picture
    std::string header;                 // what HeadFile names; empty: none
    std::string settings;               // what cfg.ini links to; empty: a plain settings file
    std::optional<std::string> script;  // none: no script is written
    Ending ending = {};
  } cases[] = {
      {"endless device as the picture", "/dev/zero", "", "", std::nullopt, zeros},
      {"silent pipe as the picture", fifo, "", "", std::nullopt, nothing},
      {"endless device as the header", "", "/dev/zero", "", script},
      {"silent pipe as the header", "", fifo, "", script},
      {"endless device as the settings", "", "", "/dev/zero", script},
      {"random device as the settings", "", "", "/dev/urandom", script},
      {"silent pipe as the settings", "", "", fifo, script},
      {"pipe held open by a silent writer as the settings", "", "", heldFifo, script},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(program_.Work("obraz.bmp"));
    std::filesystem::remove(program_.SettingsPath());
    if (c.picture.empty()) {
      WriteFile(program_.Work("obraz.bmp"), bmp_test::FourColorPicture());
    } else {
      std::filesystem::create_symlink(c.picture, program_.Work("obraz.bmp"));
    }
    if (c.settings.empty()) {
      program_.Settings(c.header.empty() ? "" : "[Nastaveni]\r\nHeadFile=" + c.header + "\r\n");
    } else {
      std::filesystem::create_symlink(c.settings, program_.SettingsPath());
    }
    ExpectEnding(program_.Convert("obraz.bmp"), c.ending);
    if (c.script) {
      EXPECT_EQ(testing::ReadFile(program_.Work("obraz.sqs")), *c.script);
    } else {
      EXPECT_FALSE(std::filesystem::exists(program_.Work("obraz.sqs")));
    }
    std::filesystem::remove(program_.Work("obraz.sqs"));
  }
  ::close(silentWriter);
}

}  // namespace
}  // namespace mozaikator
