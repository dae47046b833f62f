// Cost of one pixel line: the general formatter (parse once, run the operations with the
// pixel's arguments) and the pixel line formatter's row writer (precomputed channel texts).
// Reported per line.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "template/format.h"
#include "template/locale_settings.h"
#include "template/pixel_line.h"
#include "template/pixel_row_writer.h"

namespace mozaikator {
namespace {

constexpr const char* kDefaultTemplate = "%0:d %1:d %2:1.3f %3:1.3f %4:1.3f";

// A walk over a 1000-pixel-wide picture with changing colours.
struct Pixel {
  std::int32_t column;
  std::int32_t row;
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};
Pixel PixelAt(std::uint32_t i) {
  return {static_cast<std::int32_t>(i % 1000), static_cast<std::int32_t>(i / 1000 % 1000),
          static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
          static_cast<std::uint8_t>(i * 13)};
}

void GeneralPath(benchmark::State& state) {
  const LineTemplate line(kDefaultTemplate);
  const LocaleNumberSettings settings;
  std::array<TemplateArgument, 256> fractions{};
  for (int k = 0; k < 256; ++k) {
    fractions[static_cast<std::size_t>(k)] = TemplateArgument::Floating(
        PixelLineFormatter::ChannelFraction(static_cast<std::uint8_t>(k)));
  }
  std::string out;
  out.reserve(256);
  std::uint32_t i = 0;
  for (auto _ : state) {
    const Pixel pixel = PixelAt(i++);
    const std::array<TemplateArgument, 5> arguments = {
        TemplateArgument::Integer(pixel.column), TemplateArgument::Integer(pixel.row),
        fractions[pixel.red], fractions[pixel.green], fractions[pixel.blue]};
    out.clear();
    line.AppendTo(out, arguments, settings);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GeneralPath);

// The row writer as the program runs it: rows of random colours, lines written into one
// reused block of the script's size class, the time reported per line.  Run for the default
// template and for one that uses every directive letter the program's arguments accept.
constexpr const char* kEveryLetterTemplate = "%0:d %1:u %0:x %2:e %3:f %4:g %2:n %3:m";

void RowWriter(benchmark::State& state, const char* text) {
  const PixelLineFormatter formatter(LineTemplate(text), LocaleNumberSettings{}, "\r\n");
  if (!formatter.IsFast()) {
    state.SkipWithError("the template took the general path");
    return;
  }
  PixelRowWriter writer(formatter);
  constexpr std::size_t kWidth = 2048;
  std::vector<std::uint8_t> rgb(3 * kWidth);
  std::uint32_t seed = 12345;
  for (std::uint8_t& channel : rgb) {
    seed = seed * 1103515245u + 12345u;
    channel = static_cast<std::uint8_t>(seed >> 16);
  }
  std::vector<char> block(kWidth * formatter.LongestLine() + PixelLineFormatter::kCopyBlock);
  std::int32_t row = 0;
  for (auto _ : state) {
    writer.BeginRow(row++ % 2048);
    benchmark::DoNotOptimize(writer.WriteLines(block.data(), rgb.data(), kWidth, std::nullopt));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth));
  state.counters["time/line"] = benchmark::Counter(
      static_cast<double>(kWidth),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(RowWriter, default_template, kDefaultTemplate);
BENCHMARK_CAPTURE(RowWriter, every_letter, kEveryLetterTemplate);

// The general formatter with the every-letter template: what a line costs off the fast path.
void GeneralPathEveryLetter(benchmark::State& state) {
  const LineTemplate line(kEveryLetterTemplate);
  const LocaleNumberSettings settings;
  std::string out;
  out.reserve(256);
  std::uint32_t i = 0;
  for (auto _ : state) {
    const Pixel pixel = PixelAt(i++);
    const std::array<TemplateArgument, 5> arguments = {
        TemplateArgument::Integer(pixel.column), TemplateArgument::Integer(pixel.row),
        TemplateArgument::Floating(PixelLineFormatter::ChannelFraction(pixel.red)),
        TemplateArgument::Floating(PixelLineFormatter::ChannelFraction(pixel.green)),
        TemplateArgument::Floating(PixelLineFormatter::ChannelFraction(pixel.blue))};
    out.clear();
    line.AppendTo(out, arguments, settings);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GeneralPathEveryLetter);

}  // namespace
}  // namespace mozaikator
