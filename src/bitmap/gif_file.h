// The reader of GIF files, which begin "GIF87a" or "GIF89a": decoded by giflib into rows of
// red, green, blue bytes (RgbRows).  The picture is the file's logical screen with its first
// image on it:
// - the image's pixels take the colours of its local colour table, or else of the global one;
//   an index past its table, or any index where there is no table, gives black;
// - the screen's pixels outside the image take the background colour, the global table's
//   entry of the screen's background index (black where there is no global table or the
//   index lies past it); parts of the image outside the screen are left out;
// - interlaced images are put in their proper row order; the transparent index of a graphic
//   control extension is ignored (its colour as stored), as alpha is for PNG; every later
//   image, and every extension, is left unread, and so are the first image's rows below the
//   screen: decoding ends with the last row that lies on it (for an interlaced image, in the
//   pass that holds it last).
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "GIF image is not valid: <reason>", the reason as giflib words it ("Failed to read from
//   given file" for a file cut short, "Image is defective, decoding aborted", ...);
// - "GIF image is not valid: invalid screen width" ("... height") for a logical screen 0
//   wide (0 high);
// - "GIF image has more than 268435456 pixels", "GIF image is wider than 2097152 pixels" (the
//   screen's), decided from the screen descriptor before any pixel memory is taken.
// Memory: the decoded picture (3 bytes per pixel) plus one row of the image (at most 65535
// bytes) and giflib's fixed decoding state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "bitmap/picture.h"

namespace mozaikator {

class PictureBytes;

// The reader (OpenGif, in the table of picture_file.cpp) reads the rest of a GIF file, its
// signature included: the screen's header, then the first image's rows, from the top down
// where it is not interlaced.

}  // namespace mozaikator
