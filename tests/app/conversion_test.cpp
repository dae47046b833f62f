#include "app/conversion.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/console_writer.h"
#include "app/picture_load.h"
#include "app/pixel_scan.h"
#include "bitmap/picture_testing.h"
#include "platform/failure.h"
#include "support/bmp_writer.h"
#include "support/png_bytes.h"
#include "template/format.h"
#include "template/locale_settings.h"
#include "test_support.h"

namespace mozaikator {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

// The console as one string, written out whenever asked.
struct RecordedConsole {
  std::string text;
  ConsoleWriter writer{[] { return StreamKind::kDisk; },
                       [this](std::string_view bytes) {
                         text += bytes;
                         return 0;
                       }};
  std::string Text() {
    writer.Flush();
    return text;
  }
};

// Every template whose line lengths ignore the colours, and one whose do not: the first lets
// the rows of a PNG picture be turned into lines as they arrive, unless a colour is
// transparent.
struct ConversionCase {
  const char* name;
  const char* lineTemplate;
  std::optional<PixelColor> transparent;
  const char* pixelLines;  // of the 2 x 2 picture: blue, white below, red, green on top
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ConversionSteps : public ::testing::TestWithParam<ConversionCase> {
 protected:
  ScratchDirectory dir_;
  RecordedConsole console_;
};

PictureOptions Options(std::optional<PixelColor> transparent) {
  PictureOptions options;
  options.transparent = transparent;
  return options;
}

const char kDialogue[] = "Rozmery: X=2 Y=2\r\n";

TEST_P(ConversionSteps, DialogueAndScriptAreThoseOfAPictureReadFirst) {
  const ConversionCase& c = GetParam();
  WriteFile(dir_ / "obraz.png", png_test::FourColorPng());
  Conversion conversion(LineTemplate(c.lineTemplate), LocaleNumberSettings{}, console_.writer,
                        Options(c.transparent));
  conversion.LoadPicture(dir_ / "obraz.png");
  conversion.SayPictureSize();
  conversion.SayTransparentColor();
  conversion.Say("Vynechavam zahlavi");
  conversion.BeginScript(dir_ / "obraz.sqs", "");
  conversion.WritePixelLines();
  conversion.EndScript();
  conversion.SaveScript();
  const std::string transparency =
      c.transparent ? "Pruhledna barva: R=255 G=255 B=255\r\n" : "Pruhledna barva: Vypnuta\r\n";
  EXPECT_EQ(console_.Text(), kDialogue + transparency + "Vynechavam zahlavi\r\n");
  EXPECT_EQ(ReadFile(dir_ / "obraz.sqs"), std::string(c.pixelLines) + "exit\r\n\xCF\r\n");
}

// A picture cut short inside its rows says nothing and writes nothing: its failure is the
// first, whether it was found while the rows streamed or while the picture was read whole.
// Large enough for its rows to be still arriving when the dialogue begins.
TEST_P(ConversionSteps, PictureCutShortEndsTheRunBeforeItsDialogue) {
  const ConversionCase& c = GetParam();
  png_test::Image image;
  image.width = 512;
  image.height = 2048;
  image.samples.resize(std::size_t{3} * image.width * image.height);
  for (std::size_t i = 0; i < image.samples.size(); ++i)
    image.samples[i] = static_cast<std::uint16_t>(i * 7 % 251);
  std::string png = png_test::File(image);
  png.resize(png.size() / 2);  // inside its image data
  WriteFile(dir_ / "obraz.png", png);
  EXPECT_THROW(
      {
        Conversion conversion(LineTemplate(c.lineTemplate), LocaleNumberSettings{}, console_.writer,
                              Options(c.transparent));
        conversion.LoadPicture(dir_ / "obraz.png");
        conversion.SayPictureSize();
        conversion.SayTransparentColor();
        conversion.Say("Vynechavam zahlavi");
        conversion.BeginScript(dir_ / "obraz.sqs", "");
        conversion.WritePixelLines();
      },
      Failure);
  EXPECT_EQ(console_.Text(), "");
  EXPECT_EQ(dir_.Entries().size(), 1u) << "a script or a new file was left behind";
}

// A BMP file's rows, scanned as they are read, give the dialogue and the script of the picture
// read first, with every template and the transparent colour too; here a file large enough to
// be read in many pieces, cut short inside its pixel data (which is no failure).
TEST_P(ConversionSteps, BmpRowsScannedAsTheyAreReadGiveTheScriptOfThePictureReadFirst) {
  const ConversionCase& c = GetParam();
  std::string pixels(std::size_t{3 * 512} * 1024 + 100, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<char>(i % 7 == 0 ? 255 : i % 251);
  WriteFile(dir_ / "obraz.bmp",
            bmp_test::File(bmp_test::Info{.width = 512, .height = 2048, .bitCount = 24}, pixels));
  std::string expected;
  {
    BmpPicture picture;
    picture.Load(dir_ / "obraz.bmp");
    ScriptWriter script(dir_ / "vzor.sqs");
    ScanPixels(picture,
               PixelLineFormatter(LineTemplate(c.lineTemplate), LocaleNumberSettings{}, "\r\n"),
               c.transparent, script);
    script.Finish();
    expected = ReadFile(dir_ / "vzor.sqs");
  }
  Conversion conversion(LineTemplate(c.lineTemplate), LocaleNumberSettings{}, console_.writer,
                        Options(c.transparent));
  conversion.LoadPicture(dir_ / "obraz.bmp");
  conversion.SayPictureSize();
  conversion.Say("Vynechavam zahlavi");
  conversion.BeginScript(dir_ / "obraz.sqs", "");
  conversion.WritePixelLines();
  conversion.SaveScript();
  EXPECT_EQ(console_.Text(), "Rozmery: X=512 Y=2048\r\nVynechavam zahlavi\r\n");
  EXPECT_TRUE(ReadFile(dir_ / "obraz.sqs") == expected) << "the scripts differ";
}

// A BMP file's rows arrive as they are read only where another processor can scan them
// meanwhile; on one, the picture is read first.  (The processors are those of the calling
// thread, which the loading thread takes.)
TEST(PictureLoad, BmpRowsArriveOnlyWhereAnotherProcessorCanScanThem) {
  ScratchDirectory dir;
  WriteFile(dir / "obraz.bmp", bmp_test::File(bmp_test::Info{.width = 64, .height = 64},
                                              std::string(std::size_t{192} * 64, '\x55')));
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two processors";
  std::size_t first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  for (const bool oneProcessor : {false, true}) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof(cpu_set_t), oneProcessor ? &one : &all), 0);
    BmpPicture picture;
    {
      PictureLoad load(picture, dir / "obraz.bmp", false);
      load.Finish();
      EXPECT_EQ(load.Arrival().Begun(), !oneProcessor) << "one processor: " << oneProcessor;
    }
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(PixelAt(picture, 3, 5), (PixelColor{0x55, 0x55, 0x55}));
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

const PixelColor kWhite{255, 255, 255};

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionSteps,
    ::testing::Values(ConversionCase{"FixedLengths", "%d;%d;%.1f", std::nullopt,
                                     "0;0;0.0\r\n1;0;1.0\r\n0;1;1.0\r\n1;1;0.0\r\n"},
                      ConversionCase{"FixedLengthsTransparent", "%d;%d;%.1f", kWhite,
                                     "0;0;0.0\r\n0;1;1.0\r\n1;1;0.0\r\n"},
                      ConversionCase{"LengthsFollowColours", "%d;%d;%g", std::nullopt,
                                     "0;0;0\r\n1;0;1\r\n0;1;1\r\n1;1;0\r\n"}),
    [](const ::testing::TestParamInfo<ConversionCase>& test) { return test.param.name; });

}  // namespace
}  // namespace mozaikator
