#include "app/driver.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/console_writer.h"
#include "app/paths.h"
#include "app/picture_load.h"
#include "app/pixel_scan.h"
#include "app/script_writer.h"
#include "bitmap/picture.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "settings/header_lines.h"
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

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// The template proved once with fixed arguments, before any picture is opened.  Any failure,
// printing included, makes the template unusable.
std::optional<LineTemplate> ProveTemplate(const std::string& text,
                                          const LocaleNumberSettings& numbers,
                                          ConsoleWriter& console) {
  static const std::array<TemplateArgument, 5> kTrialArguments = {
      TemplateArgument::Integer(0), TemplateArgument::Integer(1), TemplateArgument::Floating(0.1L),
      TemplateArgument::Floating(0.2L), TemplateArgument::Floating(0.3L)};
  try {
    console.WriteLine("Kontroluji format ...");
    LineTemplate lineTemplate(text);
    std::string line;
    lineTemplate.AppendTo(line, kTrialArguments, numbers);
    console.WriteLine(line);
    return lineTemplate;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string BannerLine() {
  return "Mozaikator " MOZAIKATOR_VERSION " - prevod BMP obrazku do skriptu SQS";
}

int RunConversion(const std::string& picturePath, const std::string& settingsPath,
                  const LocaleNumberSettings& localeNumbers, ConsoleWriter& console) {
  // Every number in the script takes a full stop, whatever the locale says; the locale's other
  // number settings stay.
  LocaleNumberSettings numbers = localeNumbers;
  numbers.decimalSeparator = '.';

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
  // The script path may lead to the picture by another name than the picture path: a link,
  // a second hard link, or on Windows another spelling of the same name.
  const std::string scriptPath = ScriptPathFor(picturePath);
  if (ScriptWouldOverwritePicture(picturePath, scriptPath, kFileNamesIgnoreCase) ||
      SameFile(picturePath, scriptPath)) {
    console.WriteLine("Chyba - soubor " + Quoted(picturePath) + " by byl prepsan skriptem!");
    return kForeseenFailure;
  }

  const ConversionSettings settings = ReadConversionSettings(settingsPath);

  const std::optional<LineTemplate> lineTemplate =
      ProveTemplate(settings.lineTemplate, numbers, console);
  if (!lineTemplate) {
    console.WriteLine("Chyba - spatny format!");
    return kForeseenFailure;
  }

  BmpPicture picture;
  console.WriteLine("");
  console.WriteLine("Nacitam obrazek " + Quoted(picturePath));
  const PixelLineFormatter formatter(*lineTemplate, numbers, "\r\n");
  // Where every line's place in the script is known before its colours, the script is written
  // while the picture is still being read (see ScanArrivingRows).
  const bool linesHaveFixedPlaces =
      !settings.transparentEnabled && formatter.LineLengthIgnoresColors();
  PictureLoad load(picture, picturePath, linesHaveFixedPlaces);

  // While the picture is still being read, what the dialogue says waits until it is read
  // whole: a picture that turns out damaged then ends the run right after "Nacitam obrazek",
  // as it does when it is read first; and its failure comes before any other.
  std::vector<std::string> heldLines;
  const auto say = [&](std::string line) {
    if (load.RowsArriving()) {
      heldLines.push_back(std::move(line));
    } else {
      console.WriteLine(line);
    }
  };
  std::optional<ScriptWriter> script;
  bool scanned = false;
  std::exception_ptr failure;
  try {
    say("Rozmery: X=" + std::to_string(load.Width()) + " Y=" + std::to_string(load.Height()));
    if (settings.transparentEnabled) {
      say("Pruhledna barva: R=" + std::to_string(settings.transparentRed) +
          " G=" + std::to_string(settings.transparentGreen) +
          " B=" + std::to_string(settings.transparentBlue));
    } else {
      say("Pruhledna barva: Vypnuta");
    }

    const bool withHeader = FileExists(settings.headerPath);
    say(withHeader ? "Nacitam zahlavi" : "Vynechavam zahlavi");
    // The script is written beside its path and moved over it at the end (or gathered apart
    // and copied into it, when it is written in place), so a header that is the script itself
    // is read from its previous content.  Header lines are copied in pieces: a line of any
    // length takes no more memory than a block.
    script.emplace(scriptPath);
    if (withHeader) {
      CopyHeaderLines(settings.headerPath, [&script](std::string_view piece, bool lineEnds) {
        script->Append(piece);
        if (lineEnds) script->Append("\r\n");
      });
    }
    if (load.RowsArriving()) scanned = ScanArrivingRows(load.Arrival(), formatter, *script);
  } catch (...) {
    failure = std::current_exception();
  }
  load.Finish();
  for (const std::string& line : heldLines) console.WriteLine(line);
  if (failure) std::rethrow_exception(failure);

  if (!scanned) {
    const PixelColor transparentColor{settings.transparentRed, settings.transparentGreen,
                                      settings.transparentBlue};
    ScanPixels(picture, formatter, settings.transparentEnabled ? &transparentColor : nullptr,
               *script);
  }
  script->AppendLine("exit");
  script->AppendLine("\xCF");

  console.WriteLine("Ukladam do souboru " + Quoted(scriptPath));
  script->Finish();
  return kScriptWritten;
}

}  // namespace mozaikator
