// A hand-tuned, single-purpose converter used only as a yardstick for the benchmark script:
// one uncompressed bottom-up 24-bit picture, the default template, 256 precomputed "%.3f"
// texts, a two-digits-per-step integer writer, one output buffer of the exact size, one
// write.  It reads the picture whole and trusts it: it is not part of the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

std::uint32_t Read32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

int DigitCount(std::uint32_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

char* WriteUnsigned(char* out, std::uint32_t v) {
  const int length = DigitCount(v);
  char* end = out + length;
  char* p = end;
  while (v >= 100) {
    const std::uint32_t pair = (v % 100) * 2;
    v /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (v >= 10) {
    *--p = kDigitPairs[v * 2 + 1];
    *--p = kDigitPairs[v * 2];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reference_convert PICTURE.bmp SCRIPT.sqs\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat info {};
  if (in < 0 || ::fstat(in, &info) != 0) return 1;
  std::vector<unsigned char> file(static_cast<std::size_t>(info.st_size));
  if (::read(in, file.data(), file.size()) != static_cast<ssize_t>(file.size())) return 1;
  ::close(in);

  const std::uint32_t headerSize = Read32(&file[14]);
  const auto width = static_cast<std::int32_t>(Read32(&file[18]));
  const auto height = static_cast<std::int32_t>(Read32(&file[22]));
  const unsigned char* pixels = file.data() + 14 + headerSize;
  const std::size_t stride = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;

  char fraction[256][6];
  for (int k = 0; k < 256; ++k) {
    const int thousandths = (k * 1000 * 2 + 255) / (2 * 255);  // k/255 to three decimals
    std::snprintf(fraction[k], sizeof fraction[k], "%d.%03d", thousandths / 1000,
                  thousandths % 1000);
  }

  // Exact size first, so the buffer is allocated once.
  std::size_t size = 0;
  for (std::int32_t row = 0; row < height; ++row) {
    for (std::int32_t x = 0; x < width; ++x) {
      size += static_cast<std::size_t>(DigitCount(static_cast<std::uint32_t>(x)) +
                                       DigitCount(static_cast<std::uint32_t>(row))) +
              3 * 5 + 4 + 2;
    }
  }
  size += 6 + 3;
  std::string out(size, '\0');
  char* p = out.data();
  // Bottom-up storage: the first stored row is the bottom row, which the script starts with.
  for (std::int32_t row = 0; row < height; ++row) {
    const unsigned char* line = pixels + static_cast<std::size_t>(row) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      const unsigned char* bgr = line + static_cast<std::size_t>(x) * 3;
      p = WriteUnsigned(p, static_cast<std::uint32_t>(x));
      *p++ = ' ';
      p = WriteUnsigned(p, static_cast<std::uint32_t>(row));
      for (int channel = 2; channel >= 0; --channel) {
        *p++ = ' ';
        std::memcpy(p, fraction[bgr[channel]], 5);
        p += 5;
      }
      *p++ = '\r';
      *p++ = '\n';
    }
  }
  std::memcpy(p, "exit\r\n\xCF\r\n", 9);
  const int outFile = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFile < 0 || ::write(outFile, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
    return 1;
  ::close(outFile);
  return 0;
}
