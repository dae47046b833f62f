/*
 * Each constructor starts a thread at once that blocks SIGPIPE for itself, obtains a non-blocking
 * descriptor and passes it to Feed, which writes until the bytes run out, a write fails for good
 * or the deadline passes. Finish sets stop_, joins the thread and only then reads written_, which
 * Feed updates after each successful write. The destructor goes the same way, so the thread never
 * outlives the members it uses.
 */
#include "support/stream_feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace mozaikator::testing {

namespace {

using Clock = std::chrono::steady_clock;

void BlockBrokenPipeSignal() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

StreamFeeder::StreamFeeder(std::string path, std::string bytes, std::chrono::milliseconds delay)
    : thread_([this, path = std::move(path), bytes = std::move(bytes), delay] {
        BlockBrokenPipeSignal();
        // Taken before the sleep, so `delay` uses up part of the time for opening; Feed then
        // starts 20 seconds of its own.
        const auto deadline = Clock::now() + kDeadline;
        std::this_thread::sleep_for(delay);
        // Without a reader the open fails: tried again until one has the pipe open.
        int fd = -1;
        while (!stop_ && Clock::now() < deadline) {
          fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0 || errno != ENXIO) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0) Feed(fd, bytes);
      }) {}

StreamFeeder::StreamFeeder(int writeEnd, std::string bytes)
    : thread_([this, writeEnd, bytes = std::move(bytes)] {
        BlockBrokenPipeSignal();
        ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
        Feed(writeEnd, bytes);
      }) {}

StreamFeeder::~StreamFeeder() { Finish(); }

// stop_ ends only the wait for a reader; writing already under way runs on until Feed returns. A
// second call finds nothing to join and returns the same count.
std::size_t StreamFeeder::Finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return written_;
}

// Writes without blocking, waiting for room at most until the deadline; closes `fd`.
void StreamFeeder::Feed(int fd, const std::string& bytes) {
  const auto deadline = Clock::now() + kDeadline;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      written_ = done;
      continue;
    }
    if (got < 0 && errno != EAGAIN && errno != EINTR) break;  // EPIPE: the reader has gone
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // A full pipe is waited on for at most 100 ms at a time, then the write and the deadline are
    // tried again.
    pollfd room{fd, POLLOUT, 0};
    ::poll(&room, 1, static_cast<int>(std::min<long long>(left, 100)));
  }
  ::close(fd);
}

PipeEnds MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

}  // namespace mozaikator::testing
