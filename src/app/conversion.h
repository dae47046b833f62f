// One conversion of a picture into its script, once its template is proved: the picture's
// load, the script writer, and the order in which the two meet.
//
// Where every line's place in the script is known before its colours (the template's line
// lengths ignore the colours, and no colour is transparent), a picture whose rows arrive top
// first (PictureLoad) is turned into lines while the rest is still being read
// (ScanArrivingRows); the rows of a BMP file that stores them from the bottom up are turned
// into lines in order as they are read, whatever the template (ScanBottomUpRows); otherwise the
// whole picture is read first and then scanned (ScanPixels).
// While its rows stream, the dialogue's lines and any step's failure wait until the picture
// is read whole: a picture that turns out damaged then ends the run right after "Nacitam
// obrazek", as it does when it is read first, and its failure comes before any other.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/picture_load.h"
#include "app/script_writer.h"
#include "bitmap/picture.h"
#include "template/pixel_line.h"

namespace mozaikator {

class ConsoleWriter;

class Conversion {
 public:
  // Lines are made by `lineTemplate` with `numbers`; the picture is loaded with `picture`'s
  // options: pixels of its transparent colour, and pixels whose alpha is below its threshold
  // (0: none), give none.  The dialogue goes to `console`, which outlives this.
  Conversion(const LineTemplate& lineTemplate, const LocaleNumberSettings& numbers,
             ConsoleWriter& console, const PictureOptions& picture);
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  ~Conversion();  // an unfinished script is discarded; waits for the load to end

  // Reads the picture at `path` whole here, its failure raised, or begins to read it on a
  // thread of its own when its rows can be turned into lines as they arrive.
  void LoadPicture(const std::string& path);

  // The lines of the dialogue: written now, or once the picture is read.  The picture's size
  // ("Rozmery"), the transparent colour ("Pruhledna barva"), and any other line.
  void SayPictureSize();
  void SayTransparentColor();
  void Say(std::string_view line);

  // Begins the script for `scriptPath` with the lines of the header file at `headerPath`
  // (empty: no header), each line ended by CR LF.  The script is written beside its path
  // (see ScriptWriter), so a header that is the script itself is read from its old content.
  void BeginScript(const std::string& scriptPath, const std::string& headerPath);
  // The pixels' lines.  After it the picture is read whole, the lines held back have been
  // written, and the first failure of the steps since LoadPicture has been raised.
  void WritePixelLines();
  // The script's last lines: "exit" and the 0xCF byte.
  void EndScript();
  // Moves the complete script over its path (ScriptWriter::Finish).
  void SaveScript();

 private:
  // Runs `step` now; while the rows stream, its failure waits and the steps after it are
  // skipped.
  template <typename Step>
  void Run(const Step& step);

  ConsoleWriter& console_;
  const PixelLineFormatter formatter_;
  const PictureOptions options_;
  const std::optional<PixelColor> transparent_;
  BmpPicture picture_;
  std::optional<PictureLoad> load_;  // reads picture_
  bool streaming_ = false;           // the rows are arriving
  std::vector<std::string> heldLines_;
  std::exception_ptr heldFailure_;
  std::optional<ScriptWriter> script_;
};

}  // namespace mozaikator
