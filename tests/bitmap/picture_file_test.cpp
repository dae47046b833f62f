#include "bitmap/picture_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitmap/picture_bytes.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/png_file.h"
#include "platform/files.h"
#include "support/png_bytes.h"
#include "support/scratch_directory.h"

namespace mozaikator::testing {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A file goes to the reader of the first signature it begins with; BMP takes the rest.
TEST(PictureFormats, TheFirstBytesChooseTheReader) {
  const std::string png(kPngSignature.begin(), kPngSignature.end());
  struct Case {
    std::string start;
    std::string_view format;
  };
  const std::vector<Case> cases = {
      {png, "PNG"},
      {png + "more", "PNG"},
      {png.substr(0, 7), "BMP"},  // too short to be the signature
      {"BM" + std::string(6, '\0'), "BMP"},
      {"\x89PNG\r\n\x1A\r", "BMP"},  // the last byte differs
      {"", "BMP"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> start = Bytes(c.start);
    EXPECT_EQ(FormatOfStart(start).name, c.format) << c.start;
  }
  ASSERT_FALSE(PictureFormats().empty());
  EXPECT_TRUE(PictureFormats().back().signature.empty()) << "the reader of every other file";
  for (const PictureFormat& format : PictureFormats()) {
    // Each alternative of the signature is read ahead.
    for (std::size_t from = 0; from <= format.signature.size();) {
      const std::size_t end = std::min(format.signature.find('|', from), format.signature.size());
      EXPECT_LE(end - from, kLongestSignature) << format.name;
      from = end + 1;
    }
    EXPECT_EQ(FormatNamed(format.name), &format);
  }
  EXPECT_EQ(FormatNamed("PCX"), nullptr);  // a format the program does not read
}

// The bytes looked at to choose the reader are read once and come again to the reader.
TEST(PictureBytes, PeekedBytesAreReadAgain) {
  ScratchDirectory dir;
  const std::string content = "0123456789abcdefghij";
  WriteFile(dir / "p", content);
  for (const bool fromFile : {true, false}) {
    for (const std::size_t first :
         {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{16}}) {
      InputFile file(dir / "p");
      const std::vector<std::uint8_t> memory = Bytes(content);
      PictureBytes in = fromFile ? PictureBytes(file) : PictureBytes(memory);
      const std::span<const std::uint8_t> peeked = in.Peek(8);
      ASSERT_EQ(std::string(peeked.begin(), peeked.end()), content.substr(0, 8));
      EXPECT_EQ(in.Remaining(), content.size());
      std::string got(content.size() + 4, '\0');
      auto* const buffer = reinterpret_cast<std::uint8_t*>(got.data());
      in.ReadExact(buffer, first);
      in.Skip(2);
      const std::size_t rest = in.ReadUpTo(buffer + first, got.size());
      EXPECT_EQ(got.substr(0, first) + got.substr(first, rest),
                content.substr(0, first) + content.substr(first + 2))
          << (fromFile ? "file" : "memory") << ", first read of " << first;
      EXPECT_EQ(in.Remaining(), 0u);
    }
  }
}

// A file's or memory's bytes read at their places, from the first not yet read: they stay to
// be read, and nothing beyond the end comes.
TEST(PictureBytes, BytesReadAtTheirPlacesStayToBeRead) {
  ScratchDirectory dir;
  const std::string content = "0123456789abcdefghij";
  WriteFile(dir / "p", content);
  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    InputFile file(dir / "p");
    const std::vector<std::uint8_t> memory = Bytes(content);
    PictureBytes in = fromFile ? PictureBytes(file) : PictureBytes(memory);
    EXPECT_TRUE(in.RandomAccess());
    EXPECT_EQ(in.Memory().size(), fromFile ? 0u : content.size());
    in.Peek(4);
    std::uint8_t read[4] = {};
    in.ReadExact(read, 3);  // "012"
    std::string got(8, '?');
    auto* const buffer = reinterpret_cast<std::uint8_t*>(got.data());
    EXPECT_EQ(in.ReadAt(0, buffer, 4), 4u);
    EXPECT_EQ(got.substr(0, 4), "3456");
    EXPECT_EQ(in.ReadAt(13, buffer, 8), 4u);  // the last 4 of the 17 not yet read
    EXPECT_EQ(got.substr(0, 4), "ghij");
    EXPECT_EQ(in.ReadAt(17, buffer, 8), 0u);
    EXPECT_EQ(in.ReadAt(1000, buffer, 8), 0u);
    EXPECT_EQ(in.Remaining(), 17u);
    std::string rest(17, '\0');
    EXPECT_EQ(in.ReadUpTo(reinterpret_cast<std::uint8_t*>(rest.data()), rest.size()), 17u);
    EXPECT_EQ(rest, content.substr(3));
  }
}

TEST(PictureBytes, FewerBytesThanAskedAreNotLookedAt) {
  ScratchDirectory dir;
  WriteFile(dir / "p", "BM12");
  InputFile file(dir / "p");
  PictureBytes in(file);
  EXPECT_TRUE(in.Peek(8).empty());
  std::uint8_t bytes[4] = {};
  in.ReadExact(bytes, 4);
  EXPECT_EQ(std::string(bytes, bytes + 4), "BM12");
}

}  // namespace
}  // namespace mozaikator::testing
