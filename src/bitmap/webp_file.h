// The reader of WebP files, RIFF files of form type WEBP ("RIFF", four bytes of size, "WEBP"):
// decoded by libwebp into rows of red, green, blue bytes (RgbRows).  Lossy and lossless still
// pictures are read, and of an animated file its first frame, on the canvas where the file
// places it (the canvas elsewhere black, as libwebp's own animation decoder starts it
// transparent black).  Alpha is ignored (an ALPH chunk is not read): each pixel's colour as
// stored, as for PNG.  Nothing past the first frame is read, and no chunk but those it is
// decoded from is kept (VP8X, ANIM, its VP8 or VP8L chunk).  libwebp
// turns lossy YUV into RGB with its default (smooth) upsampling of the chroma.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "WebP image is not valid: <reason>", libwebp's status in words (WebpStatusText:
//   "bitstream error", "unsupported feature", "not enough data" for a file cut short, ...);
// - "WebP image has more than 268435456 pixels", "WebP image is wider than 2097152 pixels",
//   decided from the file's header before any pixel memory is taken (WebP allows no more
//   than 16384 x 16384 anyway).
// Memory: the decoded picture (3 bytes per pixel) plus the bytes of the first frame's image
// chunk and libwebp's working memory (for a lossless image 4 bytes per pixel of the frame);
// a chunk larger than the address space can hold is EOutOfMemory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "bitmap/picture.h"

namespace mozaikator {

class PictureBytes;

// The reader (OpenWebp, in the table of picture_file.cpp) reads the rest of a WebP file, its
// signature included: its header (the canvas of its first frame, transparency as the file's
// features say), then its rows, all at once.

}  // namespace mozaikator
