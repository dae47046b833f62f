#include "app/driver.h"

#include <array>
#include <optional>
#include <string>

#include "app/console_writer.h"
#include "app/paths.h"
#include "app/conversion.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "template/format.h"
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

// The script's path for the picture at `picturePath`, or nothing when there is no picture, it
// cannot be opened or the script would overwrite it: the console then says why.
std::optional<std::string> CheckedScriptPath(const std::string& picturePath,
                                             ConsoleWriter& console) {
  if (picturePath.empty()) {
    console.WriteLine("Pouziti:");
    console.WriteLine("Mozaikator.exe vstupni_soubor.bmp");
    return std::nullopt;
  }
  if (!FileExists(picturePath)) {
    console.WriteLine("Chyba - soubor " + Quoted(picturePath) + " nelze otevrit!");
    return std::nullopt;
  }
  // The script path may lead to the picture by another name than the picture path: a link,
  // a second hard link, or on Windows another spelling of the same name.
  std::string scriptPath = ScriptPathFor(picturePath);
  if (ScriptWouldOverwritePicture(picturePath, scriptPath, kFileNamesIgnoreCase) ||
      SameFile(picturePath, scriptPath)) {
    console.WriteLine("Chyba - soubor " + Quoted(picturePath) + " by byl prepsan skriptem!");
    return std::nullopt;
  }
  return scriptPath;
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

  // 1. The banner.
  console.WriteLine(BannerLine());
  console.WriteLine("");
  // 2. The picture, and the script's path beside it.
  const std::optional<std::string> scriptPath = CheckedScriptPath(picturePath, console);
  if (!scriptPath) return kForeseenFailure;
  // 3. The settings.
  const ConversionSettings settings = ReadConversionSettings(settingsPath);
  // 4. The template, proved before any picture is opened.
  const std::optional<LineTemplate> lineTemplate =
      ProveTemplate(settings.lineTemplate, numbers, console);
  if (!lineTemplate) {
    console.WriteLine("Chyba - spatny format!");
    return kForeseenFailure;
  }
  // 5. The picture.
  console.WriteLine("");
  console.WriteLine("Nacitam obrazek " + Quoted(picturePath));
  Conversion conversion(*lineTemplate, numbers, console,
                        PictureOptions{.alphaThreshold = settings.alphaThreshold,
                                       .applyOrientation = settings.applyOrientation,
                                       .maxWidth = settings.maxWidth,
                                       .maxHeight = settings.maxHeight,
                                       .transparent = settings.transparent});
  conversion.LoadPicture(picturePath);
  // 6. What the script is made of.
  conversion.SayPictureSize();
  conversion.SayTransparentColor();
  const bool withHeader = FileExists(settings.headerPath);
  conversion.Say(withHeader ? "Nacitam zahlavi" : "Vynechavam zahlavi");
  // 7. The script: the header, the pixels' lines, the end.
  conversion.BeginScript(*scriptPath, withHeader ? settings.headerPath : std::string());
  conversion.WritePixelLines();
  conversion.EndScript();
  // 8. The script in place of any old one.
  console.WriteLine("Ukladam do souboru " + Quoted(*scriptPath));
  conversion.SaveScript();
  return kScriptWritten;
}

}  // namespace mozaikator
