// Full scans of a 4096 x 4096 picture in the driver's order (bottom row up, each row left to
// right) through BmpRowReader::At, for the 24-bit, 8-bit and RLE8 layouts; the
// "time/pixel" counter is the cost of one query.  The pictures are written to a temporary
// folder on first use.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bitmap/picture.h"

namespace {

namespace fs = std::filesystem;
using mozaikator::BmpPicture;

// A multiple of 4, so rows of 12288 bytes (24-bit) and 4096 bytes (8-bit) already end on the
// 4-byte boundary BMP asks for. The pixel data is generated without padding and relies on this.
constexpr std::int32_t kSide = 4096;

// Shifts put the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Bits above
// the low 16 are dropped.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The table must hold whole 4-byte entries, and the pixels must already be in the layout that the
// bit count and compression announce, since both are appended unchanged.
std::string Picture(std::uint16_t bitCount, std::uint32_t compression, const std::string& table,
                    const std::string& pixels) {
  std::string out = "BM";
  Put32(out, static_cast<std::uint32_t>(14 + 40 + table.size() + pixels.size()));
  Put32(out, 0);
  // Offset of the pixel data: 54 without a table, 1078 with the 1024-byte one.
  Put32(out, static_cast<std::uint32_t>(14 + 40 + table.size()));
  // The positive height marks the rows as stored bottom-up.
  for (const std::uint32_t v :
       {40u, static_cast<std::uint32_t>(kSide), static_cast<std::uint32_t>(kSide)})
    Put32(out, v);
  Put16(out, 1);
  Put16(out, bitCount);
  Put32(out, compression);
  Put32(out, static_cast<std::uint32_t>(pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, static_cast<std::uint32_t>(table.size() / 4));
  Put32(out, 0);
  return out + table + pixels;
}

// The generator is taken by reference, so successive calls continue one sequence instead of
// repeating the same bytes.
std::string RandomBytes(std::size_t size, std::mt19937& random) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Random runs of 1 to 16 pixels of one index, each row ended by an end of line.
std::string RunLengthPixels(std::mt19937& random) {
  std::string out;
  for (std::int32_t y = 0; y < kSide; ++y) {
    for (std::int32_t x = 0; x < kSide;) {
      // A run is cut at the row's end: at x = 4090 a draw of 16 becomes 6. It is at least 1, which
      // matters because a zero count byte introduces an escape in RLE8.
      const std::int32_t run =
          std::min<std::int32_t>(1 + static_cast<std::int32_t>(random() % 16), kSide - x);
      out += static_cast<char>(run);
      out += static_cast<char>(random() & 0xFF);
      x += run;
    }
    out += std::string(2, '\0');
  }
  // Turns the last row's end-of-line pair 0 0 into 0 1, so no further pair is appended.
  out.back() = 1;  // end of picture
  return out;
}

// Writes a layout's file on the first request and afterwards returns the stored path; the
// reference stays valid because the array is static. Any name other than rgb24 and pal8 selects
// the third slot.
const std::string& PicturePath(const std::string& layout) {
  static const fs::path dir =
      fs::temp_directory_path() / ("moz-bitmap-bench-" + std::to_string(::getpid()));
  static std::string paths[3];
  const int which = layout == "rgb24" ? 0 : layout == "pal8" ? 1 : 2;
  if (paths[which].empty()) {
    fs::create_directories(dir);
    // The fixed seed gives the same pictures on every run, and pal8 and rle8 share one colour
    // table because it is drawn first.
    std::mt19937 random(4096);
    std::string table = RandomBytes(256 * 4, random);
    std::string content;
    if (which == 0)
      content = Picture(24, 0, "", RandomBytes(std::size_t{kSide} * kSide * 3, random));
    if (which == 1) content = Picture(8, 0, table, RandomBytes(std::size_t{kSide} * kSide, random));
    if (which == 2) content = Picture(8, 1, table, RunLengthPixels(random));
    paths[which] = (dir / (layout + ".bmp")).string();
    // The temporary stream is closed at the end of this statement, before a caller opens the path.
    std::ofstream(paths[which], std::ios::binary) << content;
  }
  return paths[which];
}

void Scan(benchmark::State& state, const std::string& layout) {
  BmpPicture picture;
  picture.Load(PicturePath(layout));
  // Loading and building the reader stay outside the timed loop, and one reader serves all
  // iterations.
  mozaikator::BmpRowReader reader(picture);
  for (auto _ : state) {
    // May wrap past 32 bits, which is well defined for unsigned; the sum only keeps the reads from
    // being optimised away.
    std::uint32_t sum = 0;
    for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
      for (std::int32_t x = 0; x < picture.Width(); ++x) {
        const mozaikator::PixelColor c = reader.At(x, y);
        sum += c.red + c.green + c.blue;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // The rate counts the pixels of every iteration and is then inverted into seconds per pixel: a
  // scan of about 16.8 ms shows as 1 ns.
  state.counters["time/pixel"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same scan in chunks of a row through BmpRowReader::Read.
void ScanRows(benchmark::State& state, const std::string& layout) {
  BmpPicture picture;
  picture.Load(PicturePath(layout));
  mozaikator::BmpRowReader reader(picture);
  std::vector<mozaikator::PixelColor> chunk(1024);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
      for (std::int32_t x = 0; x < picture.Width(); x += static_cast<std::int32_t>(chunk.size())) {
        // Shortens the last chunk when the width is not a multiple of 1024; a width of 4096 gives
        // four full chunks.
        const std::size_t count =
            std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(picture.Width() - x));
        reader.Read(x, y, std::span(chunk.data(), count));
        for (std::size_t i = 0; i < count; ++i)
          sum += chunk[i].red + chunk[i].green + chunk[i].blue;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["time/pixel"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Load(benchmark::State& state, const std::string& layout) {
  // Fetched before the loop, so generating the file is not timed.
  const std::string& path = PicturePath(layout);
  for (auto _ : state) {
    // A new picture per iteration, so its construction and destruction are timed along with the
    // load.
    BmpPicture picture;
    picture.Load(path);
    benchmark::DoNotOptimize(picture.Width());
  }
}

BENCHMARK_CAPTURE(Scan, rgb24, std::string("rgb24"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, pal8, std::string("pal8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, rle8, std::string("rle8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanRows, rgb24, std::string("rgb24"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanRows, pal8, std::string("pal8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanRows, rle8, std::string("rle8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, rgb24, std::string("rgb24"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, pal8, std::string("pal8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, rle8, std::string("rle8"))->Unit(benchmark::kMillisecond);

// Removes the pictures when the benchmark ends.
struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    // The path is built again because the static in PicturePath, initialised later than this
    // object, is destroyed before it; both expressions must stay the same. The error_code overload
    // reports failures without throwing, which would end the program from a destructor.
    fs::remove_all(fs::temp_directory_path() / ("moz-bitmap-bench-" + std::to_string(::getpid())),
                   ignored);
  }
} cleanup;

}  // namespace
