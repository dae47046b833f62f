#include "app/driver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/console_writer.h"
#include "app/paths.h"
#include "app/script_writer.h"
#include "bitmap/bmp_picture.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "template/format.h"
#include "template/pixel_line.h"
#include "template/locale_settings.h"

#ifndef MOZAIKATOR_VERSION
#define MOZAIKATOR_VERSION "0.0.0"
#endif

namespace mozaikator {

namespace {

constexpr int kScriptWritten = 0;
constexpr int kForeseenFailure = 1;

#ifdef _WIN32
constexpr bool kFileNamesIgnoreCase = true;
#else
constexpr bool kFileNamesIgnoreCase = false;
#endif

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// The template proved once with fixed arguments, before any picture is opened.  Any failure,
// printing included, makes the template unusable.
std::optional<LineTemplate> ProveTemplate(const std::string& text, ConsoleWriter& console) {
  static const std::array<TemplateArgument, 5> kTrialArguments = {
      TemplateArgument::Integer(0), TemplateArgument::Integer(1),
      TemplateArgument::Floating(0.1L), TemplateArgument::Floating(0.2L),
      TemplateArgument::Floating(0.3L)};
  try {
    console.WriteLine("Kontroluji format ...");
    LineTemplate lineTemplate(text);
    std::string line;
    lineTemplate.AppendTo(line, kTrialArguments);
    console.WriteLine(line);
    return lineTemplate;
  } catch (...) {
    return std::nullopt;
  }
}

// The lines of one chunk of a row, straight into the script's blocks.
void WriteChunkLines(std::span<const PixelColor> colors, std::int32_t firstColumn, std::int32_t row,
                     const PixelColor* transparent, PixelLineFormatter& formatter,
                     ScriptWriter& script, std::string& line) {
  if (!formatter.IsFast()) {
    std::int32_t x = firstColumn;
    for (const PixelColor& color : colors) {
      if (transparent == nullptr || !(color == *transparent)) {
        line.clear();
        formatter.AppendTo(line, x, row, color.red, color.green, color.blue);
        script.AppendLine(line);
      }
      ++x;
    }
    return;
  }
  // The row writer reads the colours as bytes: red, green, blue, one pixel after the other.
  static_assert(sizeof(PixelColor) == 3 && offsetof(PixelColor, red) == 0 &&
                offsetof(PixelColor, green) == 1 && offsetof(PixelColor, blue) == 2);
  static_assert(ScriptWriter::kMinRoom >=
                PixelLineFormatter::kLongestFastLine + PixelLineFormatter::kCopyBlock);
  const auto* rgb = reinterpret_cast<const std::uint8_t*>(colors.data());
  const auto* skip = reinterpret_cast<const std::uint8_t*>(transparent);
  std::size_t left = colors.size();
  while (left > 0) {
    const std::span<char> room = script.Room();
    const std::size_t count =
        std::min(left, (room.size() - PixelLineFormatter::kCopyBlock) / formatter.LongestLine());
    script.Advance(formatter.WriteLines(room.data(), rgb, count, skip));
    rgb += 3 * count;
    left -= count;
  }
}

// Rows from the bottom up, each from left to right: the transparency test and one line per
// pixel.  The colours are fetched a chunk of a row at a time, each exactly what the pixel
// query answers for it.
void ScanPixels(const BmpPicture& picture, PixelLineFormatter& formatter,
                const ConversionSettings& settings, ScriptWriter& script) {
  const PixelColor transparentColor{settings.transparentRed, settings.transparentGreen,
                                    settings.transparentBlue};
  const PixelColor* const transparent = settings.transparentEnabled ? &transparentColor : nullptr;
  std::array<PixelColor, 4096> chunk;
  std::string line;
  const std::int32_t height = picture.Height();
  for (std::int32_t y = height - 1; y >= 0; --y) {
    const std::int32_t width = picture.Width();
    const std::int32_t row = height - y - 1;
    if (formatter.IsFast()) formatter.BeginRow(row);
    for (std::int32_t x = 0; x < width;) {
      const auto count =
          static_cast<std::int32_t>(std::min<std::int64_t>(chunk.size(), std::int64_t{width} - x));
      const std::span<PixelColor> colors(chunk.data(), static_cast<std::size_t>(count));
      picture.RowAt(x, y, colors);
      WriteChunkLines(colors, x, row, transparent, formatter, script, line);
      x += count;
    }
  }
}

}  // namespace

std::string BannerLine() {
  return "Mozaikator " MOZAIKATOR_VERSION " - prevod BMP obrazku do skriptu SQS";
}

int RunConversion(const std::string& picturePath, const std::string& settingsPath,
                  ConsoleWriter& console) {
  ProcessNumberSettings().decimalSeparator = '.';

  console.WriteLine(BannerLine());
  console.WriteLine("");

  if (picturePath.empty()) {
    console.WriteLine("Pouziti:");
    console.WriteLine("Mozaikator.exe vstupni_soubor.bmp");
    return kForeseenFailure;
  }
  if (!FileExists(picturePath)) {
    console.WriteLine("Chyba - soubor " + Quoted(picturePath) + " nelze otevrit!");
    return kForeseenFailure;
  }
  const std::string scriptPath = ScriptPathFor(picturePath);
  if (ScriptWouldOverwritePicture(picturePath, scriptPath, kFileNamesIgnoreCase)) {
    console.WriteLine("Chyba - soubor " + Quoted(picturePath) + " by byl prepsan skriptem!");
    return kForeseenFailure;
  }

  const ConversionSettings settings = ReadConversionSettings(settingsPath);

  const std::optional<LineTemplate> lineTemplate = ProveTemplate(settings.lineTemplate, console);
  if (!lineTemplate) {
    console.WriteLine("Chyba - spatny format!");
    return kForeseenFailure;
  }

  BmpPicture picture;
  console.WriteLine("");
  console.WriteLine("Nacitam obrazek " + Quoted(picturePath));
  picture.Load(picturePath);
  console.WriteLine("Rozmery: X=" + std::to_string(picture.Width()) +
                    " Y=" + std::to_string(picture.Height()));
  if (settings.transparentEnabled) {
    console.WriteLine("Pruhledna barva: R=" + std::to_string(settings.transparentRed) +
                      " G=" + std::to_string(settings.transparentGreen) +
                      " B=" + std::to_string(settings.transparentBlue));
  } else {
    console.WriteLine("Pruhledna barva: Vypnuta");
  }

  const bool withHeader = FileExists(settings.headerPath);
  console.WriteLine(withHeader ? "Nacitam zahlavi" : "Vynechavam zahlavi");
  // The script is written beside its path and moved over it at the end, so a header that is
  // the script itself is read from its previous content.
  ScriptWriter script(scriptPath);
  if (withHeader) {
    LoadHeaderLines(settings.headerPath, [&script](std::string_view line) { script.AppendLine(line); });
  }

  PixelLineFormatter formatter(*lineTemplate, ProcessNumberSettings(), "\r\n");
  ScanPixels(picture, formatter, settings, script);

  script.AppendLine("exit");
  script.AppendLine("\xCF");

  console.WriteLine("Ukladam do souboru " + Quoted(scriptPath));
  script.Finish();
  return kScriptWritten;
}

}  // namespace mozaikator
