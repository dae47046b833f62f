// The write floor, a yardstick for the benchmark scripts: writes the bytes of a file that is
// already in memory (SOURCE, mapped with its pages in place before the first write) into a new
// file OUT, in blocks of 1 MiB, as the program writes its script.  With OUT "-" it only maps
// SOURCE, and with SOURCE "-" too it does nothing: what the writing takes is the time of the
// first less that of the second, plus that of the third (a program's start and end).  No
// conversion can take less time than that on the same disk.  It is not part of the program.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_floor SOURCE OUT\n");
    return 2;
  }
  if (std::strcmp(argv[1], "-") == 0) return 0;
  const int in = ::open(argv[1], O_RDONLY);
  struct stat info {};
  if (in < 0 || ::fstat(in, &info) != 0 || info.st_size <= 0) return 1;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
  if (mapped == MAP_FAILED) return 1;
  ::close(in);
  if (std::strcmp(argv[2], "-") == 0) return 0;
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 1;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const char* const bytes = static_cast<const char*>(mapped);
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(out, bytes + done, std::min(kBlock, size - done));
    if (wrote <= 0) return 1;
    done += static_cast<std::size_t>(wrote);
  }
  return ::close(out) == 0 ? 0 : 1;
}
