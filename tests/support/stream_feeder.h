// A program that writes a picture into a pipe, played by a thread of the test: into a named
// pipe (opened for writing once a reader has it open) or into the writing end of an unnamed
// one.  It never holds a test: it gives up at a deadline, and a reader that closes early ends
// its writing (SIGPIPE is blocked in its thread).  POSIX only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace mozaikator::testing {

class StreamFeeder {
 public:
  // Feeds `bytes` into the named pipe at `path`, starting after `delay`.
  StreamFeeder(std::string path, std::string bytes,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Feeds `bytes` into `writeEnd`, which it closes at the end.
  StreamFeeder(int writeEnd, std::string bytes);
  ~StreamFeeder();  // Finish
  StreamFeeder(const StreamFeeder&) = delete;
  StreamFeeder& operator=(const StreamFeeder&) = delete;

  // Stops waiting for a reader, waits for the thread to end, and returns how many bytes the
  // reader took.
  std::size_t Finish();

  static constexpr std::chrono::seconds kDeadline{20};

 private:
  void Feed(int fd, const std::string& bytes);

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> written_{0};
  std::thread thread_;
};

// An unnamed pipe whose ends are closed on exec: {reading end, writing end}.
struct PipeEnds {
  int read = -1;
  int write = -1;
};
PipeEnds MakePipe();

}  // namespace mozaikator::testing
