// The reader of JPEG files, which begin FF D8 FF: decoded by libjpeg-turbo (its libjpeg API)
// into rows of red, green, blue bytes (RgbRows), with the library's defaults, so that every
// platform and build gives the same bytes: its accurate integer inverse DCT and its smooth
// ("fancy") upsampling of subsampled colour.  Baseline, extended, progressive and
// arithmetic-coded files of 8-bit samples are read:
// - grey g gives (g, g, g); YCbCr is converted by libjpeg-turbo; RGB is taken as stored;
// - CMYK and YCCK (YCCK converted to CMYK by libjpeg-turbo) are taken as Adobe programs store
//   them, inverted (a sample of 255 is no ink), and become red = C x K / 255, green =
//   M x K / 255, blue = Y x K / 255 of the stored samples, rounded to the nearest;
// - an EXIF orientation is not applied, colour profiles (ICC) are not applied: pixels as
//   stored.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "JPEG image is not valid: <reason>", the reason as libjpeg-turbo words it ("Premature
//   end of input file" for a file cut short, "Unsupported JPEG data precision 12", ...);
//   damage that libjpeg-turbo only warns about (a corrupt entropy-coded segment it resyncs
//   past) gives the pixels it decodes, as its own djpeg does;
// - image data that ends early, one rule with or without the end marker FF D9: a scan whose
//   data ends while its blocks still need bits, or a component that no scan holds, is refused
//   ("Premature end of input file" where the file ends, "Corrupt JPEG data: premature end of
//   data segment" where a marker comes first); complete image data converts, the end marker
//   missing or not, and a progressive file may end after any whole scan.  Arithmetic-coded
//   data may end at any marker by its own rule, so there only the end of the file before FF
//   D9 tells a cut (and is refused);
// - "JPEG image has more than 500 scans" (kMaxJpegScans), each scan being a pass over its
//   blocks however little data it holds;
// - "JPEG image has more than 268435456 pixels", "JPEG image is wider than 2097152 pixels",
//   decided from the frame header before any pixel memory is taken.
// Memory: the decoded picture (3 bytes per pixel), the library's working rows, and for a
// progressive or multi-scan file its coefficients (2 bytes per sample); at most
// kMaxJpegWorkMemory besides the picture and those coefficients.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "bitmap/picture.h"

namespace mozaikator {

class PictureBytes;

// The reader (OpenJpeg, in the table of picture_file.cpp) reads the rest of a JPEG file, its
// signature included: its header, then its rows from the top down.

}  // namespace mozaikator
