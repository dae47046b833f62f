#include "app/conversion.h"

#include <utility>

#include "app/console_writer.h"
#include "app/pixel_scan.h"
#include "settings/header_lines.h"

namespace mozaikator {

Conversion::Conversion(const LineTemplate& lineTemplate, const LocaleNumberSettings& numbers,
                       ConsoleWriter& console, const PictureOptions& picture)
    : console_(console),
      formatter_(lineTemplate, numbers, "\r\n"),
      options_(picture),
      transparent_(picture.transparent) {}

Conversion::~Conversion() = default;

template <typename Step>
void Conversion::Run(const Step& step) {
  if (!streaming_) return step();
  if (heldFailure_) return;
  try {
    step();
  } catch (...) {
    heldFailure_ = std::current_exception();
  }
}

void Conversion::LoadPicture(const std::string& path) {
  const bool linesHaveFixedPlaces = !transparent_ && formatter_.LineLengthIgnoresColors();
  // A picture with alphas is read whole (its rows never arrive), so its pixels left out do not
  // move the lines of the others.
  load_.emplace(picture_, path, linesHaveFixedPlaces, options_);
  streaming_ = load_->RowsArriving();
}

void Conversion::SayPictureSize() {
  Run([this] {
    Say("Rozmery: X=" + std::to_string(load_->Width()) + " Y=" + std::to_string(load_->Height()));
  });
}

void Conversion::SayTransparentColor() {
  Run([this] {
    if (!transparent_) return Say("Pruhledna barva: Vypnuta");
    Say("Pruhledna barva: R=" + std::to_string(transparent_->red) +
        " G=" + std::to_string(transparent_->green) + " B=" + std::to_string(transparent_->blue));
  });
}

void Conversion::Say(std::string_view line) {
  Run([this, line] {
    if (streaming_) {
      heldLines_.emplace_back(line);
    } else {
      console_.WriteLine(line);
    }
  });
}

void Conversion::BeginScript(const std::string& scriptPath, const std::string& headerPath) {
  Run([&] {
    script_.emplace(scriptPath);
    if (headerPath.empty()) return;
    // Header lines are copied in pieces: a line of any length takes no more memory than a
    // block.
    CopyHeaderLines(headerPath, [this](std::string_view piece, bool lineEnds) {
      script_->Append(piece);
      if (lineEnds) script_->Append("\r\n");
    });
  });
}

void Conversion::WritePixelLines() {
  bool scanned = false;
  if (streaming_) {
    Run([this, &scanned] {
      RowArrival& rows = load_->Arrival();
      if (rows.BottomUp()) {
        ScanBottomUpRows(rows, formatter_, transparent_, *script_);
        scanned = true;
      } else {
        scanned = ScanArrivingRows(rows, formatter_, *script_);
      }
    });
    load_->Finish();
    streaming_ = false;
    for (const std::string& line : heldLines_) console_.WriteLine(line);
    heldLines_.clear();
    if (heldFailure_) std::rethrow_exception(std::exchange(heldFailure_, nullptr));
  }
  // A shrunk picture's transparent colour is among its alphas already: a mosaic pixel that
  // happens to have that colour is kept.
  if (!scanned) {
    ScanPixels(picture_, formatter_, picture_.Shrunk() ? std::nullopt : transparent_, *script_);
  }
}

void Conversion::EndScript() {
  script_->AppendLine("exit");
  script_->AppendLine("\xCF");
}

void Conversion::SaveScript() { script_->Finish(); }

}  // namespace mozaikator
