// The BMP Suite pictures: every good file matches its reference picture, and every
// questionable or bad file either loads or fails with one of the reader's own failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture.h"
#include "bitmap/row_arrival.h"
#include "platform/failure.h"
#include "support/test_paths.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;

// Checks the bitmap reader against a folder of sample pictures, with tests generated from the
// files found in its subfolders. Good files are compared channel by channel with a reference
// picture, then loaded again on a second thread while their rows are read as they arrive. The
// other files go through a helper that turns a reader failure into its class name and otherwise
// reads every pixel. A fixed table pins the exact outcome of some of them.
const fs::path kSuite = fs::path(testing::FixturesFolder()) / "bmpsuite";

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSuite / folder)) {
    if (entry.path().extension() == ".bmp") names.push_back(entry.path().stem().string());
  }
  // Directory iteration has no specified order; sorting keeps the generated tests in the same
  // order on every run.
  std::sort(names.begin(), names.end());
  return names;
}

struct Reference {
  int width = 0;
  int height = 0;
  std::string rgb;  // top row first
};

Reference ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Reference ref;
  in >> magic >> ref.width >> ref.height >> maxValue;
  // Takes exactly one whitespace byte after the maximum value. Skipping more could swallow pixel
  // bytes that happen to equal a space or newline.
  in.get();
  ref.rgb.resize(static_cast<std::size_t>(ref.width) * static_cast<std::size_t>(ref.height) * 3);
  in.read(ref.rgb.data(), static_cast<std::streamsize>(ref.rgb.size()));
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxValue, 255);
  EXPECT_TRUE(in) << path;
  return ref;
}

// RowAt answers what PixelAt answers, for whole rows and for pieces of them.
void ExpectRowsMatchPixels(const BmpPicture& picture) {
  std::vector<PixelColor> row(static_cast<std::size_t>(picture.Width()));
  for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
    // Each row is read whole, then from a third of the way in: at width 127 the second piece
    // starts at column 42 and holds 85 pixels. Below width 3 both reads start at 0.
    for (const std::int32_t x : {0, picture.Width() / 3}) {
      const std::span<PixelColor> piece(row.data() + x, row.size() - static_cast<std::size_t>(x));
      RowAt(picture, x, y, piece);
      for (std::int32_t i = x; i < picture.Width(); ++i) {
        ASSERT_EQ(row[static_cast<std::size_t>(i)], PixelAt(picture, i, y))
            << "pixel (" << i << ", " << y << ")";
      }
    }
  }
}

// The parameter is a bare file name without folder or extension, since the tests build both the
// .bmp and the .ppm path from it.
class GoodSuiteFile : public ::testing::TestWithParam<std::string> {};

TEST_P(GoodSuiteFile, MatchesItsReference) {
  const std::string name = GetParam();
  const Reference ref = ReadPpm(kSuite / "ref" / (name + ".ppm"));
  BmpPicture picture;
  picture.Load((kSuite / "g" / (name + ".bmp")).string());
  ASSERT_EQ(picture.Width(), ref.width);
  ASSERT_EQ(picture.Height(), ref.height);
  // The references widen 5- and 6-bit channels by rounding; allow either widening.
  const int tolerance = name.starts_with("rgb16") ? 1 : 0;
  int mismatches = 0;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const PixelColor got = PixelAt(picture, x, y);
      // Read as unsigned char because plain char may be signed, which would turn a sample of 200
      // into -56.
      const auto* want = reinterpret_cast<const unsigned char*>(
          &ref.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(ref.width) +
                    static_cast<std::size_t>(x)) *
                   3]);
      const int channels[3][2] = {{got.red, want[0]}, {got.green, want[1]}, {got.blue, want[2]}};
      for (const auto& [g, w] : channels) {
        // A 5-bit 3 widens to 25 by rounding but to 24 by repeating its top bits, hence the
        // tolerance of 1. Every channel beyond it is counted, but only the first five are printed.
        if (std::abs(g - w) > tolerance && ++mismatches <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << g << " instead of " << w;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  ExpectRowsMatchPixels(picture);
}

// A load whose rows may arrive as they are read gives the same picture, and the rows that
// arrive from the bottom up (those of the uncompressed bottom-up files) are its rows.
TEST_P(GoodSuiteFile, RowsThatArriveAreThoseOfThePicture) {
  const std::string path = (kSuite / "g" / (GetParam() + ".bmp")).string();
  BmpPicture plain;
  plain.Load(path);
  BmpPicture picture;
  RowArrival arrival;
  arrival.WantTopDown(false);
  std::vector<std::vector<PixelColor>> arrived;  // from the bottom row up
  // From here until the join the loader thread owns the picture; this thread reads rows through
  // the arrival alone.
  std::thread loader([&] { picture.Load(path, &arrival); });
  arrival.AwaitBegin();
  if (arrival.Begun()) {
    ASSERT_TRUE(arrival.BottomUp());
    const PictureRows& rows = arrival.BottomUpRows();
    for (std::int32_t row = 0; row < rows.Height(); ++row) {
      // The wait takes a count of rows, not an index, so row 0 needs a count of 1.
      ASSERT_TRUE(arrival.WaitForRows(row + 1));
      std::vector<PixelColor>& colors =
          arrived.emplace_back(static_cast<std::size_t>(rows.Width()));
      // Arrival counts from the bottom, ReadRow from the top: with 64 rows, the first to arrive is
      // y = 63.
      rows.ReadRow(0, rows.Height() - 1 - row, colors);
    }
  }
  loader.join();
  ASSERT_EQ(picture.Width(), plain.Width());
  ASSERT_EQ(picture.Height(), plain.Height());
  for (std::int32_t y = 0; y < plain.Height(); ++y) {
    for (std::int32_t x = 0; x < plain.Width(); ++x)
      ASSERT_EQ(PixelAt(picture, x, y), PixelAt(plain, x, y)) << "pixel (" << x << ", " << y << ")";
  }
  // Checks nothing when the arrival never began, as the list is then empty.
  for (std::size_t row = 0; row < arrived.size(); ++row) {
    const auto y = static_cast<std::int32_t>(arrived.size() - 1 - row);
    for (std::int32_t x = 0; x < plain.Width(); ++x) {
      ASSERT_EQ(arrived[row][static_cast<std::size_t>(x)], PixelAt(plain, x, y))
          << "pixel (" << x << ", " << y << ") as it arrived";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, GoodSuiteFile, ::testing::ValuesIn(NamesIn("g")));

// Loads the file and reads every pixel, or fails with a Failure; returns the failure's class
// name, or "" after a load.
std::string LoadAndScan(const fs::path& path) {
  BmpPicture picture;
  try {
    picture.Load(path.string());
  } catch (const Failure& failure) {
    return std::string(failure.ClassName());
  }
  // Stands outside the try block, so a Failure thrown while scanning pixels escapes instead of
  // passing for a refused load.
  ExpectRowsMatchPixels(picture);
  return "";
}

class OtherSuiteFile : public ::testing::TestWithParam<std::string> {};

TEST_P(OtherSuiteFile, LoadsOrFailsWithAFailure) {
  // The returned class name is dropped, as either outcome will do; another kind of exception or a
  // row mismatch fails the test.
  EXPECT_NO_THROW(LoadAndScan(kSuite / GetParam()));
}

std::vector<std::string> OtherFiles() {
  std::vector<std::string> files;
  for (const std::string folder : {"q", "b"}) {
    for (const std::string& name : NamesIn(folder)) files.push_back(folder + "/" + name + ".bmp");
  }
  return files;
}

INSTANTIATE_TEST_SUITE_P(Suite, OtherSuiteFile, ::testing::ValuesIn(OtherFiles()),
                         [](const auto& testParam) {
                           // Test names may hold only letters, digits and underscores:
                           // "q/pal8os2v2-16.bmp" loses its four-character extension and becomes
                           // "q_pal8os2v2_16".
                           std::string name = testParam.param.substr(0, testParam.param.size() - 4);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(BadSuiteFiles, OutcomesFollowTheReadersRules) {
  // An empty outcome means the file must load, damaged or not.
  const std::pair<const char*, const char*> outcomes[] = {
      {"b/badbitcount.bmp", "EInvalidGraphic"},
      {"b/badbitssize.bmp", ""},
      {"b/badheadersize.bmp", ""},
      {"b/badpalettesize.bmp", "EReadError"},
      {"b/badplanes.bmp", "EInvalidGraphic"},
      {"b/badrle.bmp", ""},
      {"b/badwidth.bmp", "EInvalidGraphic"},
      {"b/pal8badindex.bmp", ""},
      {"b/reallybig.bmp", "EInvalidGraphic"},
      {"b/rletopdown.bmp", "EInvalidGraphic"},
      {"b/shortfile.bmp", ""},
      {"q/pal2.bmp", "EInvalidGraphic"},
      {"q/rgb24jpeg.bmp", "EInvalidGraphic"},
      {"q/rgb24rle24.bmp", "EInvalidGraphic"},
      {"q/pal8os2v2-16.bmp", ""},
      {"q/pal8oversizepal.bmp", ""},
  };
  for (const auto& [file, outcome] : outcomes) {
    EXPECT_EQ(LoadAndScan(kSuite / file), outcome) << file;
  }
}

}  // namespace
}  // namespace mozaikator
