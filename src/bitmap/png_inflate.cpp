#define ZLIB_CONST
#include "bitmap/png_inflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Where a stream stands, in the order the zlib wrapper puts its parts.
enum class Stage { kHeader, kDictionaryId, kNeedDictionary, kData, kCheck, kDone, kBad };

constexpr unsigned kHeaderBytes = 2;
constexpr unsigned kDictionaryIdBytes = 4;
constexpr unsigned kCheckBytes = 4;
constexpr unsigned kDeflateMethod = 8;
constexpr unsigned kPresetDictionaryFlag = 0x20;
constexpr int kMinWindowBits = 8;
constexpr int kMaxWindowBits = 15;
constexpr unsigned kBitsPerByte = 8;
constexpr std::uint32_t kAdler32OfNothing = 1;
// ISA-L reads its input eight bytes at a time.
constexpr unsigned kMostBufferedBytes = 8;

struct Inflater {
  inflate_state isal;  // the deflate data: ISA-L's decoder
  z_streamp owner;     // a copy of the z_stream is refused, as zlib refuses it
  Stage stage;
  int windowBits;  // the largest window the header may ask for
  bool validate;
  std::uint32_t check;  // Adler-32 of the output so far, while validating
  // The header, dictionary id or check read so far, first byte highest.
  std::uint32_t word;
  unsigned wordBytes;
  // Bytes after the deflate data that ISA-L had taken from an earlier call's input: the next
  // bytes of the stream, read before next_in.
  std::uint8_t held[kMostBufferedBytes];
  unsigned heldBytes;
  unsigned heldTaken;
};

voidpf DefaultAlloc(voidpf, uInt items, uInt size) { return std::calloc(items, size); }
void DefaultFree(voidpf, voidpf address) { std::free(address); }

Inflater* StateOf(z_streamp strm) {
  if (strm == nullptr || strm->zalloc == nullptr || strm->zfree == nullptr) return nullptr;
  auto* state = reinterpret_cast<Inflater*>(strm->state);
  return state != nullptr && state->owner == strm ? state : nullptr;
}

void Fail(z_streamp strm, Inflater& state, const char* reason) {
  strm->msg = reason;
  state.stage = Stage::kBad;
}

const char* IsalFailure(int status) {
  switch (status) {
    case ISAL_INVALID_BLOCK:
      return "invalid deflate block";
    case ISAL_INVALID_SYMBOL:
      return "invalid deflate code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    default:
      return "invalid deflate data";
  }
}

// Reads the stream's bytes into state.word until it holds `count` of them; false when the
// input runs out first.
bool TakeWord(z_streamp strm, Inflater& state, unsigned count) {
  while (state.wordBytes < count) {
    std::uint8_t byte = 0;
    if (state.heldTaken < state.heldBytes) {
      byte = state.held[state.heldTaken++];
    } else if (strm->avail_in != 0) {
      byte = *strm->next_in++;
      --strm->avail_in;
    } else {
      return false;
    }
    state.word = (state.word << kBitsPerByte) | byte;
    ++state.wordBytes;
  }
  return true;
}

void ReadHeader(z_streamp strm, Inflater& state) {
  const std::uint32_t header = state.word;
  const unsigned method = (header >> kBitsPerByte) & 0x0F;
  const int windowBits = static_cast<int>(header >> 12) + kMinWindowBits;
  state.word = 0;
  state.wordBytes = 0;
  if (header % 31 != 0) return Fail(strm, state, "incorrect header check");
  if (method != kDeflateMethod) return Fail(strm, state, "unknown compression method");
  if (windowBits > state.windowBits) return Fail(strm, state, "invalid window size");
  strm->adler = state.check = kAdler32OfNothing;
  state.stage = (header & kPresetDictionaryFlag) != 0 ? Stage::kDictionaryId : Stage::kData;
}

// ISA-L takes input ahead of what it has decoded.  Where it stops with the output full, or
// at the end of the deflate data, the whole bytes it holds go back to next_in (those of this
// call's input; at the end, earlier ones are kept in state.held), so that the check and what
// follows the stream are read from there, and what ISA-L needs next is read again.
void GiveBackBufferedBytes(z_streamp strm, Inflater& state, uInt takenNow, bool atEnd) {
  inflate_state& isal = state.isal;
  const unsigned bits = isal.read_in_length > 0 ? static_cast<unsigned>(isal.read_in_length) : 0;
  const unsigned partialBits = bits % kBitsPerByte;
  const unsigned wholeBytes = bits / kBitsPerByte;
  const unsigned back = std::min<unsigned>(wholeBytes, takenNow);
  strm->next_in -= back;
  strm->avail_in += back;
  if (atEnd) {
    // The partial byte's bits pad the deflate data's last byte; what lies beyond is the check.
    state.heldBytes = wholeBytes - back;
    state.heldTaken = 0;
    for (unsigned i = 0; i < state.heldBytes; ++i) {
      state.held[i] = static_cast<std::uint8_t>(isal.read_in >> (partialBits + kBitsPerByte * i));
    }
    isal.read_in = 0;
    isal.read_in_length = 0;
    return;
  }
  const unsigned kept = bits - back * kBitsPerByte;
  if (kept < 64) isal.read_in &= (std::uint64_t{1} << kept) - 1;
  isal.read_in_length = static_cast<std::int32_t>(kept);
}

void InflateData(z_streamp strm, Inflater& state) {
  inflate_state& isal = state.isal;
  isal.next_in = const_cast<std::uint8_t*>(strm->next_in);
  isal.avail_in = strm->avail_in;
  isal.next_out = strm->next_out;
  isal.avail_out = strm->avail_out;
  const int status = isal_inflate(&isal);
  const uInt taken = strm->avail_in - isal.avail_in;
  const uInt given = strm->avail_out - isal.avail_out;
  if (state.validate && given != 0) {
    strm->adler = state.check = isal_adler32(state.check, strm->next_out, given);
  }
  strm->next_in = isal.next_in;
  strm->avail_in = isal.avail_in;
  strm->next_out = isal.next_out;
  strm->avail_out = isal.avail_out;
  if (status < 0) return Fail(strm, state, IsalFailure(status));
  const bool atEnd = isal.block_state == ISAL_BLOCK_FINISH;
  // A block header that ISA-L has begun to collect stays with it.
  if (atEnd || (isal.avail_out == 0 && isal.tmp_in_size == 0)) {
    GiveBackBufferedBytes(strm, state, taken, atEnd);
  }
  if (atEnd) state.stage = Stage::kCheck;
}

}  // namespace

extern "C" int mozaikator_inflateInit2_(z_streamp strm, int windowBits, const char* version,
                                        int streamSize) {
  if (version == nullptr || version[0] != ZLIB_VERSION[0] ||
      streamSize != static_cast<int>(sizeof(z_stream))) {
    return Z_VERSION_ERROR;
  }
  if (strm == nullptr) return Z_STREAM_ERROR;
  strm->msg = nullptr;
  if (strm->zalloc == nullptr) {
    strm->zalloc = DefaultAlloc;
    strm->opaque = nullptr;
  }
  if (strm->zfree == nullptr) strm->zfree = DefaultFree;
  if (windowBits != 0 && (windowBits < kMinWindowBits || windowBits > kMaxWindowBits)) {
    return Z_STREAM_ERROR;
  }
  void* memory = strm->zalloc(strm->opaque, 1, sizeof(Inflater));
  if (memory == nullptr) return Z_MEM_ERROR;
  auto* state = new (memory) Inflater;
  isal_inflate_init(&state->isal);
  state->isal.crc_flag = ISAL_DEFLATE;
  state->owner = strm;
  state->stage = Stage::kHeader;
  state->windowBits = windowBits == 0 ? kMaxWindowBits : windowBits;
  state->validate = true;
  state->check = kAdler32OfNothing;
  state->word = 0;
  state->wordBytes = 0;
  state->heldBytes = 0;
  state->heldTaken = 0;
  strm->state = reinterpret_cast<internal_state*>(state);
  strm->total_in = 0;
  strm->total_out = 0;
  strm->adler = kAdler32OfNothing;
  return Z_OK;
}

extern "C" int mozaikator_inflateValidate(z_streamp strm, int check) {
  Inflater* state = StateOf(strm);
  if (state == nullptr) return Z_STREAM_ERROR;
  state->validate = check != 0;
  return Z_OK;
}

extern "C" int mozaikator_inflateEnd(z_streamp strm) {
  Inflater* state = StateOf(strm);
  if (state == nullptr) return Z_STREAM_ERROR;
  strm->zfree(strm->opaque, state);
  strm->state = nullptr;
  return Z_OK;
}

extern "C" int mozaikator_inflate(z_streamp strm, int flush) {
  Inflater* state = StateOf(strm);
  if (state == nullptr || strm->next_out == nullptr ||
      (strm->next_in == nullptr && strm->avail_in != 0) || flush == Z_BLOCK || flush == Z_TREES) {
    return Z_STREAM_ERROR;
  }
  const uInt inBefore = strm->avail_in;
  const uInt outBefore = strm->avail_out;
  int result = Z_OK;
  for (bool going = true; going;) {
    switch (state->stage) {
      case Stage::kHeader:
        going = TakeWord(strm, *state, kHeaderBytes);
        if (going) ReadHeader(strm, *state);
        break;
      case Stage::kDictionaryId:
        going = TakeWord(strm, *state, kDictionaryIdBytes);
        if (going) {
          strm->adler = state->word;
          state->stage = Stage::kNeedDictionary;
        }
        break;
      case Stage::kNeedDictionary:
        // zlib answers this before it counts the call's input in total_in.
        return Z_NEED_DICT;
      case Stage::kData:
        InflateData(strm, *state);
        going = state->stage != Stage::kData;
        break;
      case Stage::kCheck:
        going = TakeWord(strm, *state, kCheckBytes);
        if (going) {
          if (state->validate && state->word != state->check) {
            Fail(strm, *state, "incorrect data check");
          } else {
            state->stage = Stage::kDone;
          }
        }
        break;
      case Stage::kDone:
        result = Z_STREAM_END;
        going = false;
        break;
      case Stage::kBad:
        result = Z_DATA_ERROR;
        going = false;
        break;
    }
  }
  const uInt taken = inBefore - strm->avail_in;
  const uInt given = outBefore - strm->avail_out;
  strm->total_in += taken;
  strm->total_out += given;
  if (((taken == 0 && given == 0) || flush == Z_FINISH) && result == Z_OK) result = Z_BUF_ERROR;
  return result;
}

extern "C" uLong mozaikator_crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == nullptr) return 0;
  return crc32_gzip_refl(static_cast<std::uint32_t>(crc), buf, len);
}
