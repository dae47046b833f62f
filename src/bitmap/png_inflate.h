// zlib's inflate, as libspng calls it, answered by Intel ISA-L's inflater.
//
// Why: nearly all the time of loading a PNG picture that really compresses goes into
// inflating its image data, and ISA-L inflates the same stream in a little over half the
// time zlib takes.  libspng has no hook for another inflater, so where ISA-L is at hand
// libspng is compiled from its source with its four inflate calls renamed to these
// (inflateInit2_, inflate, inflateEnd, inflateValidate -> mozaikator_...), and its crc32 as
// well (the chunk checks: ISA-L's is the same function, several times faster); everything
// else it takes from zlib (deflate, ...) stays zlib's, and no other code sees these.
//
// What libspng relies on, kept exactly as zlib's inflate does it:
// - Z_OK when a call took input or gave output, Z_BUF_ERROR when it could do neither (the
//   input used up, or no output room), Z_STREAM_END once the stream's end and its Adler-32
//   check are read (the check compared unless mozaikator_inflateValidate(strm, 0)), and
//   again on every later call;
// - Z_DATA_ERROR, with msg set, for a damaged stream: a bad header check, a method other
//   than deflate, a window above 32 KiB (or above the windowBits given), damaged deflate
//   data, a wrong Adler-32; and again on every later call.  A header that asks for a preset
//   dictionary gives Z_NEED_DICT after its dictionary id, as zlib gives it (no dictionary can
//   be set: libspng never sets one);
// - next_in, avail_in, next_out, avail_out, total_in, total_out and adler as zlib leaves
//   them; bytes after the stream's end are not taken.
// Only the zlib wrapper is read (windowBits 0 or 8..15): raw deflate and gzip, which libspng
// never asks for, are refused with Z_STREAM_ERROR, as are the flush modes Z_BLOCK and
// Z_TREES.  Memory: one fixed-size state per stream, taken through zalloc (malloc when none
// is given) and given back by mozaikator_inflateEnd.
#pragma once

#include <zlib.h>

#ifdef __cplusplus
extern "C" {
#endif

int mozaikator_inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize);
int mozaikator_inflate(z_streamp strm, int flush);
int mozaikator_inflateEnd(z_streamp strm);
int mozaikator_inflateValidate(z_streamp strm, int check);
// zlib's crc32: the CRC-32 of len bytes at buf continued from crc; 0 when buf is null.
uLong mozaikator_crc32(uLong crc, const Bytef* buf, uInt len);

#ifdef __cplusplus
}
#endif
