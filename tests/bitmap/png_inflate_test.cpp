// The ISA-L inflate behind libspng against zlib's own inflate: both are driven the way
// libspng drives them (more input only after Z_BUF_ERROR, into the same buffer; fresh output
// room on every call) on the same streams, in pieces of 1, 7 and 4096 bytes with little and
// much output room, and must end alike.
#include "bitmap/png_inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/png_file.h"
#include "support/png_bytes.h"

namespace mozaikator {
namespace {

// The four entry points of one decoder behind zlib's own signatures, so that Drive can run the
// very same loop over either library and a difference in outcome can only come from the decoder.
struct Inflate {
  const char* name;
  int (*init)(z_streamp, int, const char*, int);
  int (*inflate)(z_streamp, int);
  int (*end)(z_streamp);
  int (*validate)(z_streamp, int);
};
// The underscored inflateInit2_ is used because zlib's inflateInit2 is a macro and has no address;
// Drive therefore passes the version and the structure size that the macro would fill in.
const Inflate kZlib{"zlib", inflateInit2_, inflate, inflateEnd, inflateValidate};
const Inflate kIsal{"ISA-L", mozaikator_inflateInit2_, mozaikator_inflate, mozaikator_inflateEnd,
                    mozaikator_inflateValidate};

// What is kept of a run once its z_stream has been ended. Drive fills it and ExpectSameOutcome
// compares two of them.
struct Outcome {
  int result = Z_OK;
  std::string output;
  uLong totalIn = 0;
  uLong totalOut = 0;
  std::size_t notTaken = 0;  // bytes of the input never taken
  uLong adler = 0;
  bool message = false;
  bool bufErrorWithInputLeft = false;  // libspng would lose that input
};

// Runs one decoder over the whole input and gathers how it ended. No input is set before the loop,
// so the first call sees avail_in of 0 and a null next_in and has to answer Z_BUF_ERROR; only then
// is the first piece copied in. A piece must hold at least one byte, or fed would never grow.
Outcome Drive(const Inflate& with, std::string_view input, std::size_t piece, std::size_t room,
              bool validate) {
  Outcome outcome;
  z_stream stream{};
  EXPECT_EQ(with.init(&stream, 15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))), Z_OK);
  EXPECT_EQ(with.validate(&stream, validate ? 1 : 0), Z_OK);
  std::vector<unsigned char> in(piece);
  std::vector<unsigned char> out(room);
  std::size_t fed = 0;
  // Enough calls for a byte in or out each time: the outputs here stay below 256 KiB.
  const std::size_t calls = 4 * input.size() + (std::size_t{1} << 18);
  std::size_t call = 0;
  for (; call < calls; ++call) {
    // Fresh room on each call means that Z_BUF_ERROR can only stand for a lack of input, not for a
    // full output buffer.
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(room);
    const int result = with.inflate(&stream, Z_NO_FLUSH);
    // Output is collected before the result is looked at, since the call that reports the end or
    // an error may have written bytes too.
    outcome.output.append(reinterpret_cast<const char*>(out.data()), room - stream.avail_out);
    if (result == Z_OK) continue;
    // Input still unread at this point would be overwritten by the memcpy below, so it is recorded
    // as a failure of its own.
    if (result == Z_BUF_ERROR && stream.avail_in != 0) outcome.bufErrorWithInputLeft = true;
    // Z_BUF_ERROR asks for more only while there is more to give. Once all is fed it becomes the
    // result, which is how a stream cut short ends; other results besides Z_OK end the run at
    // once.
    if (result != Z_BUF_ERROR || fed == input.size()) {
      outcome.result = result;
      break;
    }
    // The next piece overwrites the last, as libspng reads each into the same buffer.
    const std::size_t length = std::min(piece, input.size() - fed);
    std::memcpy(in.data(), input.data() + fed, length);
    fed += length;
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(length);
  }
  // The counter reaches the limit only if the loop ran out without a break, that is, if the
  // decoder kept answering without coming to an end.
  EXPECT_LT(call, calls) << with.name << " never ends";
  outcome.totalIn = stream.total_in;
  outcome.totalOut = stream.total_out;
  // Bytes left in the current piece plus those never copied in. For 20 bytes in pieces of 7 where
  // the stream ends after 16, all 20 are fed, the last piece has 6 bytes of which 2 are taken, and
  // the result is 4 + 0 = 4.
  outcome.notTaken = stream.avail_in + (input.size() - fed);
  outcome.adler = stream.adler;
  // Only the presence of a message is kept, so the two libraries may word it differently. The
  // stream's fields are read before end is called on it.
  outcome.message = stream.msg != nullptr;
  EXPECT_EQ(with.end(&stream), Z_OK);
  return outcome;
}

// Compares the decoders over nine pairings of piece and room. Room for one byte makes the decoder
// stop and resume inside matches, while 1 MiB takes the whole output of these streams without
// filling up.
void ExpectSameOutcome(std::string_view input, bool validate) {
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    for (const std::size_t room : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", output room " + std::to_string(room));
      const Outcome zlib = Drive(kZlib, input, piece, room, validate);
      const Outcome isal = Drive(kIsal, input, piece, room, validate);
      // A different result leaves the function, as comparing the bytes would then say little; the
      // checks that follow are independent of each other and go on after a failure.
      ASSERT_EQ(isal.result, zlib.result);
      EXPECT_FALSE(isal.bufErrorWithInputLeft);
      EXPECT_EQ(isal.message, zlib.message);
      // How far a damaged stream gets before the damage shows is the decoder's own.
      if (zlib.result == Z_DATA_ERROR) continue;
      // Comparing inside EXPECT_TRUE keeps a failure from printing tens of thousands of bytes; the
      // sizes are shown instead.
      EXPECT_TRUE(isal.output == zlib.output)
          << isal.output.size() << " bytes, zlib " << zlib.output.size();
      EXPECT_EQ(isal.totalOut, zlib.totalOut);
      EXPECT_EQ(isal.totalIn, zlib.totalIn);
      EXPECT_EQ(isal.notTaken, zlib.notTaken);
      EXPECT_EQ(isal.adler, zlib.adler);
    }
  }
}

// zlib's deflate: raw deflate data for negative windowBits, else a zlib stream.  With
// `flushes`, a full flush after every tenth of the data (empty stored blocks, fresh blocks).
std::string Deflate(std::string_view data, int level, int windowBits = 15,
                    int strategy = Z_DEFAULT_STRATEGY, bool flushes = false) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
  // deflateBound does not count the blocks that explicit flushes add, hence the 384 bytes on top.
  // The calls below rely on never running out of output room.
  std::string out(deflateBound(&stream, data.size()) + 64 * 6, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // 40000 bytes with flushes give a step of 4001 and ten pieces, the last from 36009. Without
  // flushes the step exceeds the data, so the loop runs once, and that single piece is still
  // followed by one full flush before Z_FINISH. Empty data skips the loop altogether.
  const std::size_t step = flushes ? data.size() / 10 + 1 : data.size() + 1;
  for (std::size_t at = 0; at < data.size(); at += step) {
    // zlib declares next_in without const by default, though deflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    stream.avail_in = static_cast<uInt>(std::min(step, data.size() - at));
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
  }
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused tail of the buffer; total_out has to be read before the stream is
  // released.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The inner call with a null buffer yields the starting value of the checksum, which is 1 and not
// 0, so empty data has the check 1.
std::uint32_t Adler32(std::string_view data) {
  return static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0),
                                            reinterpret_cast<const Bytef*>(data.data()),
                                            static_cast<uInt>(data.size())));
}

// A zlib stream around raw deflate data: the header of `cmf` with its check (and FDICT and a
// dictionary id when asked), the data, the check of `decoded`.
std::string Wrap(unsigned cmf, std::string_view body, std::string_view decoded,
                 bool presetDictionary = false) {
  unsigned flg = presetDictionary ? 0x20 : 0;
  // Makes cmf * 256 + flg a multiple of 31, as zlib's header demands. For cmf 0x78 without a
  // dictionary, 30720 % 31 is 30, so 1 is added and the header is 78 01. The outer remainder turns
  // 31 into 0 when nothing is missing, as for 0x78 with 0x20. At most 30 is added, which leaves
  // the dictionary bit alone.
  flg += (31 - (cmf * 256 + flg) % 31) % 31;
  std::string out{static_cast<char>(cmf), static_cast<char>(flg)};
  // The id stands between the header and the data, so a cut after four bytes falls inside it.
  if (presetDictionary) out += png_test::Be32(0x01020304);
  return out + std::string(body) + png_test::Be32(Adler32(decoded));
}

// Deflate data written bit by bit: fields from the lowest bit, Huffman codes from the highest.
class Bits {
 public:
  Bits& Field(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // Writes the highest bit first, the reverse of Field, because a decoder reads a Huffman code one
  // bit at a time from its root.
  Bits& Code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1);
    return *this;
  }
  // Fixed-code block symbols.
  Bits& Literal(unsigned char byte) { return Code(0x30 + byte, 8); }
  // Symbols 256 to 279 have the seven-bit codes from 0, and those from 280 have the eight-bit
  // codes from 0xC0: 257 becomes 1 in 7 bits, 286 becomes 0xC6 in 8. Symbol 256 ends the block. No
  // extra bits are written, so a sound stream may only use symbols that need none, such as 257 for
  // a length of 3.
  Bits& Length(unsigned symbol) {
    return symbol < 280 ? Code(symbol - 256, 7) : Code(0xC0 + symbol - 280, 8);
  }
  // Fixed distance codes are plain five-bit numbers, so the values 30 and 31, which stand for no
  // distance, can be written as well.
  Bits& Distance(unsigned symbol) { return Code(symbol, 5); }
  std::string Bytes() const { return bytes_; }

 private:
  // Fills each byte from its lowest bit and starts a zero byte whenever eight are used, so the
  // unused bits of the last byte stay zero. The cast to uint8_t keeps a byte with its top bit set
  // from being widened as a negative number.
  void Bit(std::uint32_t bit) {
    if (used_ % 8 == 0) bytes_ += '\0';
    const std::uint32_t before = static_cast<std::uint8_t>(bytes_.back());
    bytes_.back() = static_cast<char>(before | (bit << (used_ % 8)));
    ++used_;
  }
  std::string bytes_;
  unsigned used_ = 0;
};

// Text of a few words in a fixed pseudo-random order: it compresses, with distances that
// reach past 32 KiB when long enough.
std::string Words(std::size_t length) {
  static const char* const kWords[] = {"mozaika ", "obrazek ", "pixel ", "skript ", "barva ",
                                       "\n",       "0.125 ",   "1.000 ", "radek "};
  std::string out;
  // A fixed seed and unsigned arithmetic, which wraps at 32 bits by definition, give the same text
  // on every run and platform.
  std::uint32_t state = 2024;
  while (out.size() < length) {
    state = state * 1103515245u + 12345u;
    out += kWords[(state >> 16) % 9];
    // Now and then a byte of arbitrary value goes in, so that the literals are not confined to the
    // letters of the word list.
    if ((state >> 8) % 50 == 0) out += static_cast<char>(state >> 24);
  }
  // The last word may run past the wanted length.
  out.resize(length);
  return out;
}

struct StreamCase {
  std::string name;
  std::string stream;
  bool validate = true;
};

// Builds sound streams, streams with a single thing wrong in the header, the data or the check,
// and streams cut at different places. The expected result is not written down anywhere: zlib's
// answer is the reference.
std::vector<StreamCase> StreamCases() {
  const std::string text = Words(40000);
  const std::string shortText = Words(500);
  const std::string dynamic = Deflate(text, 9);
  std::string badCheck = dynamic;
  // The last byte belongs to the Adler-32 value, so all the data decodes and only the final
  // comparison can fail. The same stream is used with validation on and off.
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  std::string badHeaderCheck = dynamic;
  // The second header byte grows by one, so the two header bytes are no longer a multiple of 31.
  badHeaderCheck[1] = static_cast<char>(badHeaderCheck[1] + 1);
  const std::string raw = Deflate(shortText, 6, -15);
  // One final block (bit 1) of type 1 (two bits): the literal a, length symbol 257 for 3 bytes,
  // distance symbol 0 for one byte back, then the end of the block. The match copies bytes it has
  // itself just written, giving aaaa.
  const std::string fixedCodes =
      Bits().Field(1, 1).Field(1, 2).Literal('a').Length(257).Distance(0).Length(256).Bytes();

  std::vector<StreamCase> cases = {
      {"stored blocks", Deflate(text, 0)},
      {"fixed codes", Deflate(text, 6, 15, Z_FIXED)},
      {"dynamic codes", dynamic},
      {"codes and full flushes (empty stored blocks)",
       Deflate(text, 6, 15, Z_DEFAULT_STRATEGY, true)},
      {"run-length matches", Deflate(text, 6, 15, Z_RLE)},
      {"nothing", Deflate("", 6)},
      {"trailing bytes after the end", dynamic + "TRAILING BYTES"},
      {"trailing bytes after stored blocks", Deflate(shortText, 0) + "TRAILING"},
      {"a match written bit by bit", Wrap(0x78, fixedCodes, "aaaa")},
      {"header check", badHeaderCheck},
      {"method 7", Wrap(0x77, raw, shortText)},
      {"window of 64 KiB (window bits 16)", Wrap(0x88, raw, shortText)},
      {"preset dictionary", Wrap(0x78, raw, shortText, true)},
      {"block type 3", Wrap(0x78, "\x07\x00\x00\x00", "")},
      {"stored block length and its complement",
       Wrap(0x78, std::string("\x01\x05\x00\x00\x00hello", 10), "hello")},
      {"distance past the start",
       Wrap(0x78,
            Bits().Field(1, 1).Field(1, 2).Literal('a').Length(257).Distance(1).Length(256).Bytes(),
            "")},
      {"distance code 30",
       Wrap(
           0x78,
           Bits().Field(1, 1).Field(1, 2).Literal('a').Length(257).Distance(30).Length(256).Bytes(),
           "")},
      {"length code 286",
       Wrap(0x78,
            Bits().Field(1, 1).Field(1, 2).Literal('a').Length(286).Distance(0).Length(256).Bytes(),
            "")},
      {"Adler-32 check, validated", badCheck, true},
      {"Adler-32 check, not validated", badCheck, false},
      {"cut in the header", dynamic.substr(0, 1)},
      {"cut in the deflate data", dynamic.substr(0, dynamic.size() / 2)},
      {"cut in the check", dynamic.substr(0, dynamic.size() - 1)},
      {"cut in the dictionary id", Wrap(0x78, raw, shortText, true).substr(0, 4)},
  };
  // Only the header changes, from 0x08 for 8 window bits to 0x78 for 15; the raw data behind it is
  // the same each time.
  for (unsigned window = 8; window <= 15; ++window) {
    cases.push_back(
        {"window bits " + std::to_string(window), Wrap(((window - 8) << 4) | 8, raw, shortText)});
  }
  return cases;
}

TEST(PngInflateTest, EndsAsZlibEndsOnSoundAndDamagedStreams) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    ExpectSameOutcome(c.stream, c.validate);
  }
}

// Every byte of a few streams set to other values, one at a time: the damaged streams that
// zlib refuses, ISA-L's inflate refuses too, and it decodes the others to the same bytes.
TEST(PngInflateTest, DamagedBytesAreFoundAsZlibFindsThem) {
  const std::string text = Words(3000);
  // Counts the streams zlib refused, so that the test cannot pass merely because the damage had no
  // effect.
  int refused = 0;
  for (const std::string& sound :
       {Deflate(text, 9), Deflate(text, 6, 15, Z_FIXED), Deflate(text.substr(0, 50), 0)}) {
    std::uint32_t state = 7;
    for (std::size_t at = 0; at < sound.size(); ++at) {
      for (int variant = 0; variant < 2; ++variant) {
        state = state * 1103515245u + 12345u;
        std::string damaged = sound;
        // The first variant flips exactly one bit and so always differs from the sound stream. The
        // second replaces the byte by an arbitrary value, which may happen to be the old one.
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << ((state >> 16) % 8)));
        if (variant == 1) damaged[at] = static_cast<char>(state >> 24);
        SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(sound.size()));
        const Outcome zlib = Drive(kZlib, damaged, 4096, 1 << 16, true);
        const Outcome isal = Drive(kIsal, damaged, 4096, 1 << 16, true);
        ASSERT_EQ(isal.result, zlib.result);
        // The bytes are compared only for a stream that reached its end; with an error, the two
        // may have stopped at different places.
        if (zlib.result == Z_STREAM_END) {
          ASSERT_TRUE(isal.output == zlib.output);
        }
        refused += zlib.result == Z_DATA_ERROR;
      }
    }
  }
  EXPECT_GT(refused, 1000);
}

TEST(PngInflateTest, Crc32IsZlibs) {
  const std::string text = Words(70000);
  const auto* bytes = reinterpret_cast<const Bytef*>(text.data());
  // With a null buffer zlib's crc32 returns its initial value 0, whatever start value and length
  // are passed, as the second check shows with a start other than 0.
  EXPECT_EQ(mozaikator_crc32(0, nullptr, 0), crc32(0, nullptr, 0));
  EXPECT_EQ(mozaikator_crc32(0x12345678, nullptr, 5), crc32(0x12345678, nullptr, 5));
  // The lengths lie on both sides of 16 and 64, where code that works in blocks passes from its
  // tail to whole blocks.
  for (const uInt length : {0u, 1u, 3u, 15u, 16u, 17u, 63u, 64u, 65u, 4096u, 70000u}) {
    for (const uLong start : {0ul, 1ul, 0xFFFFFFFFul, 0xCBF43926ul}) {
      // Starting at the second byte gives an odd offset into the text. The longest length is
      // shortened by one so that the read ends with the last byte of the 70000.
      EXPECT_EQ(mozaikator_crc32(start, bytes + 1, length - (length == 70000u)),
                crc32(start, bytes + 1, length - (length == 70000u)))
          << length << ", " << start;
    }
  }
  // Continued piece after piece, as libspng checks a chunk.
  uLong isal = mozaikator_crc32(0, nullptr, 0);
  uLong zlib = crc32(0, nullptr, 0);
  // Eight pieces of 8191 bytes and a last one of 4472; comparing after each shows the piece at
  // which the sums part.
  for (uInt at = 0; at < 70000; at += 8191) {
    const uInt length = std::min<uInt>(8191, 70000 - at);
    isal = mozaikator_crc32(isal, bytes + at, length);
    zlib = crc32(zlib, bytes + at, length);
    ASSERT_EQ(isal, zlib) << at;
  }
}

TEST(PngInflateTest, CallsOutsideTheStreamAreRefused) {
  z_stream stream{};
  EXPECT_EQ(mozaikator_inflateInit2_(&stream, 15, "0.0", static_cast<int>(sizeof(z_stream))),
            Z_VERSION_ERROR);
  EXPECT_EQ(mozaikator_inflateInit2_(&stream, 15, ZLIB_VERSION, 1), Z_VERSION_ERROR);
  // In zlib's terms -15 means raw deflate, 31 gzip and 47 automatic detection, while 7 and 16 lie
  // just outside the range of window sizes. Only plain zlib streams are accepted here.
  for (const int windowBits : {-15, 7, 16, 31, 47}) {
    EXPECT_EQ(mozaikator_inflateInit2_(&stream, windowBits, ZLIB_VERSION,
                                       static_cast<int>(sizeof(z_stream))),
              Z_STREAM_ERROR)
        << windowBits;
    EXPECT_EQ(stream.state, nullptr);
  }
  // No init has succeeded yet, so the stream has no state and each of the calls must notice that.
  EXPECT_EQ(mozaikator_inflate(&stream, Z_NO_FLUSH), Z_STREAM_ERROR);
  EXPECT_EQ(mozaikator_inflateEnd(&stream), Z_STREAM_ERROR);
  EXPECT_EQ(mozaikator_inflateValidate(&stream, 1), Z_STREAM_ERROR);

  // Zero window bits is accepted: in zlib it means that the size is taken from the stream's
  // header.
  ASSERT_EQ(mozaikator_inflateInit2_(&stream, 0, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))),
            Z_OK);
  unsigned char out[4];
  stream.next_out = nullptr;
  EXPECT_EQ(mozaikator_inflate(&stream, Z_NO_FLUSH), Z_STREAM_ERROR);
  stream.next_out = out;
  stream.avail_out = sizeof out;
  // next_in is still null from the initialisation, so claiming one byte of input is a
  // contradiction. Taking the claim back below leaves a valid call with nothing to read.
  stream.avail_in = 1;
  EXPECT_EQ(mozaikator_inflate(&stream, Z_NO_FLUSH), Z_STREAM_ERROR);  // no next_in
  stream.avail_in = 0;
  EXPECT_EQ(mozaikator_inflate(&stream, Z_BLOCK), Z_STREAM_ERROR);
  // Z_BUF_ERROR rather than Z_STREAM_ERROR shows that the refused calls before it left the stream
  // usable.
  EXPECT_EQ(mozaikator_inflate(&stream, Z_NO_FLUSH), Z_BUF_ERROR);
  // A copy of the stream is not the stream.
  z_stream copy = stream;
  // The copy holds the same state pointer and differs only in its own address. The original must
  // still end properly afterwards.
  EXPECT_EQ(mozaikator_inflate(&copy, Z_NO_FLUSH), Z_STREAM_ERROR);
  EXPECT_EQ(mozaikator_inflateEnd(&stream), Z_OK);
  EXPECT_EQ(stream.state, nullptr);
}

// Through libspng: compressed image data split into IDAT chunks of one byte gives the same
// picture as the one chunk.
TEST(PngInflateTest, ImageDataInOneByteChunksGivesTheSamePicture) {
  png_test::Image image{.width = 61, .height = 47, .depth = 8, .colorType = 2};
  std::uint32_t state = 99;
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height * 3; ++i) {
    state = state * 1103515245u + 12345u;
    // The column gives at most 60 * 4 = 240 and the noise at most 15, so a sample never exceeds
    // 255 and fits the 8-bit depth.
    image.samples.push_back(static_cast<std::uint16_t>((i / 3 % 61) * 4 + (state >> 28)));
  }
  const std::string stream = Deflate(png_test::ImageData(image), 9);
  const std::string head = png_test::kSignature + png_test::Ihdr(61, 47, 8, 2);
  const std::string end = png_test::Chunk("IEND", "");
  std::string pieces;
  // Chunk borders fall between all bytes of the stream, including those of its header and its
  // check, so the decoder has to resume at each of them.
  for (const char byte : stream) pieces += png_test::Chunk("IDAT", std::string(1, byte));

  const auto load = [](BmpPicture& picture, const std::string& file) {
    LoadBytes(picture, {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
  };
  BmpPicture whole;
  BmpPicture split;
  load(whole, head + png_test::Chunk("IDAT", stream) + end);
  load(split, head + pieces + end);
  ASSERT_EQ(split.Width(), 61);
  ASSERT_EQ(split.Height(), 47);
  for (std::int32_t y = 0; y < 47; ++y) {
    for (std::int32_t x = 0; x < 61; ++x) {
      const auto sample = [&](int channel) {
        return static_cast<std::uint8_t>(image.Sample(static_cast<std::uint32_t>(x),
                                                      static_cast<std::uint32_t>(y),
                                                      static_cast<unsigned>(channel)));
      };
      const PixelColor expected{sample(0), sample(1), sample(2)};
      // Both pictures are compared with the source samples and not just with each other, so an
      // error common to both ways of loading shows too.
      ASSERT_EQ(PixelAt(whole, x, y), expected) << x << ", " << y;
      ASSERT_EQ(PixelAt(split, x, y), expected) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace mozaikator
