// Cost of one pixel line with the default template: the general formatter (parse once, run
// the operations with the pixel's arguments) and the pixel line formatter (precomputed channel
// texts).  Reported per line.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "template/format.h"
#include "template/locale_settings.h"
#include "template/pixel_line.h"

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
    fractions[static_cast<std::size_t>(k)] =
        TemplateArgument::Floating(PixelLineFormatter::ChannelFraction(static_cast<std::uint8_t>(k)));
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

void FastPath(benchmark::State& state) {
  const PixelLineFormatter formatter(LineTemplate(kDefaultTemplate), LocaleNumberSettings{});
  if (!formatter.IsFast()) state.SkipWithError("the default template took the general path");
  std::string out;
  out.reserve(256);
  std::uint32_t i = 0;
  for (auto _ : state) {
    const Pixel pixel = PixelAt(i++);
    out.clear();
    formatter.AppendTo(out, pixel.column, pixel.row, pixel.red, pixel.green, pixel.blue);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FastPath);

// The same lines appended one after another into one growing text, as a script is built.
void FastPathAppending(benchmark::State& state) {
  const PixelLineFormatter formatter(LineTemplate(kDefaultTemplate), LocaleNumberSettings{});
  std::string out;
  out.reserve(64 << 20);
  std::uint32_t i = 0;
  for (auto _ : state) {
    const Pixel pixel = PixelAt(i++);
    if (out.size() > (60 << 20)) out.clear();
    formatter.AppendTo(out, pixel.column, pixel.row, pixel.red, pixel.green, pixel.blue);
    out.push_back('\n');
  }
  benchmark::DoNotOptimize(out.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FastPathAppending);

}  // namespace
}  // namespace mozaikator
