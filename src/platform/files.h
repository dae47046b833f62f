// File-system services of the operating system, behind one narrow interface: the
// file-existence test, full-path expansion, error texts, the executable's own path,
// whole-file reads and the replacement of a file by a completely written new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace mozaikator {

// Yes exactly when `path` names an existing entry that is not a directory.  Never fails.
bool FileExists(const std::string& path);

// Yes exactly when `path` names a regular file (after following symbolic links): not a
// directory, device, pipe or socket.  Never fails.
bool IsRegularFile(const std::string& path);

// Whether both paths lead to one existing file, whatever names they give it: links are
// followed, and on Windows letter case, trailing blanks and dots and short names count as the
// system counts them.  No when either path leads to nothing.
bool SameFile(const std::string& first, const std::string& second);

// `path` expanded against the current directory, "." and ".." segments resolved.
std::string FullPath(const std::string& path);

// The operating system's description of an error code, as the system gives it.
std::string SystemErrorText(int code);

// SystemErrorText with every byte 0x00..0x20 and every full stop removed from its end.
std::string TrimmedSystemErrorText(int code);

// The code of the last failed system call on this thread.
int LastSystemError();

// Full path of the running executable (not the first word of its command line).
std::string ExecutablePath();

// EFOpenError: Cannot open file "<full path>". <trimmed system text>
[[noreturn]] void ThrowOpenFailure(const std::string& path, int code);
// Codes that ReplacementFile answers with besides the system's error codes (which are never
// negative): a file written in place that another process held locked throughout the wait,
// and one that its path no longer led to when the new content was to be copied into it.
inline constexpr int kFileInUse = -1;
inline constexpr int kFileReplaced = -2;

// EFCreateError: Cannot create file "<full path>". <trimmed system text>, or for kFileInUse
// and kFileReplaced the text that InPlaceFailureText gives.
[[noreturn]] void ThrowCreateFailure(const std::string& path, int code);

#ifndef _WIN32
// Hands the content of the regular file at `path` (links followed) to `piece`, one block of
// at most block.size() bytes at a time, until `piece` returns false or the file ends.  When
// `path` names anything but a regular file (a directory, pipe, device or socket) or cannot
// be opened, `piece` is never called.  The open never waits (a pipe held open by a silent
// writer cannot stall it) and the kind of file is taken from the opened file itself; a read
// that fails ends the content there.
void ReadRegularFile(const std::string& path, std::span<char> block,
                     const std::function<bool(std::string_view)>& piece);
#endif

// A file opened for reading only (other programs may read it too, none may write it where
// the system can say so), closed on every way out of its owner's scope.
class InputFile {
 public:
  // Fails with ThrowOpenFailure when the file cannot be opened or is a directory.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Size in bytes as the system reports it (0 for devices and pipes).
  std::uint64_t Size() const { return size_; }
  // Whether the file is a stream that only its reading comes to the end of: a pipe, a device
  // or a socket, of which the system tells no size.
  bool IsStream() const { return stream_; }
  // For a named pipe that no program has opened for writing yet: waits until one has, at most
  // `mostMilliseconds`, so that a writer that starts after its reader is not taken for an
  // empty pipe (a read without a writer ends at once).  Returns at once for every other file.
  void AwaitWriter(int mostMilliseconds) const;
  // Reads up to `size` bytes; returns how many arrived (0 at the end of the file).  Fails with
  // EReadError "Stream read error" when the system reports a read error.
  std::size_t Read(char* buffer, std::size_t size);
  // Reads until `size` bytes arrived or the file ended; returns how many arrived.
  std::size_t ReadFully(char* buffer, std::size_t size);
  // Of a file that is no stream: reads up to `size` bytes from `offset` bytes after its start,
  // until that many arrived or the file ended; returns how many arrived.  Where Read goes on
  // stays where it was.  Fails as Read does.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size);

 private:
  std::intptr_t handle_;
  std::uint64_t size_ = 0;
  bool stream_ = false;
};

// A new file that is written beside `targetPath` and moved over it only once it is complete,
// so that the previous content of `targetPath` survives every failure.
//
// On Linux the new file has no name while it is written (where the file system allows it):
// it gets one only when it is complete, and no ending of the run, however abrupt, leaves it
// behind.  Elsewhere it is a hidden file beside the target that an interruption removes.  It
// takes the owner, group and permissions of the file it replaces, as far as the system lets
// the run set them.
//
// On POSIX systems a symbolic link at `targetPath` is followed, as a plain creation through
// it would be: the file at the end of its chain is replaced (or made), the link stays.  What
// cannot be replaced that way is written in place, as a plain creation would write it: a pipe
// or a device gets the bytes as they come; a writable file that cannot be replaced (its
// directory takes no new file, or is sticky and belongs neither to the run's user nor to the
// file's owner) is held under an exclusive lock from Open to Commit, the new content is
// gathered in an unnamed file (beside it where its directory takes files, else in the
// temporary directory), and Commit copies it over the old content, which is kept until then.
//
// The temporary directory is $TMPDIR, or /tmp where $TMPDIR is unset, no full path, or no
// directory that takes the file.  The lock is waited for kLockWaitSeconds at most; on a file
// system without locks the file is written without one.  Before the first byte of a file
// written in place changes, a copy of its old content is made in the directory where the new
// content was gathered, under the name "<its name>.kept-XXXXXX" (its name cut where the whole
// would be too long), synced to the disk with its name; a copy that fails part-way puts the old
// content back from there, and the kept copy goes once the new content is on the disk.  Only
// an ending that no program can catch during the copy, or a failure to put the old content
// back (KeptCopy), leaves it behind.
class ReplacementFile {
 public:
  static constexpr int kLockWaitSeconds = 10;

  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();  // discards an uncommitted file

  // Creates the new file in the directory of the file that it replaces (or in the temporary
  // directory, for a file written in place).  Returns 0 or the system error code that explains
  // why the target cannot be written (a missing or unwritable directory, an existing target
  // that is a directory or read-only), or kFileInUse.  Waits while another run writes the same
  // file in place.  When the failure is a directory's other than the target's (no temporary
  // directory takes the file), FailedPath names it.
  int Open(const std::string& targetPath);
  const std::string& FailedPath() const { return failedPath_; }
  bool IsOpen() const;
  // Writes all of `size` bytes; returns 0 or the system error code.
  int Write(const char* data, std::size_t size);

  // Writing out of order, for bytes made in another order than the file's: whether the file
  // allows it (a new file of its own, not a pipe or a device); the offset at which Write
  // writes next, and moving it; and writing at an offset, from any thread, without moving it
  // (the calls may run at the same time for parts of the file that do not overlap).  Each
  // returns 0 or the system error code.
  bool CanWriteAt() const;
  int Position(std::uint64_t& offset) const;
  int MoveTo(std::uint64_t offset);
  int WriteAt(std::uint64_t offset, const char* data, std::size_t size);
  // Closes the new file and moves it over the target (or copies it into a target written in
  // place); returns 0, the system error code, or kFileReplaced.  On failure the new file is
  // removed and the target keeps its old content (a copy into a target written in place that
  // fails part-way puts it back), but when the old content cannot be put back: KeptCopy then
  // names the file that holds it.  `writeFailed` tells whether the failure was a write's.
  int Commit(bool& writeFailed);
  const std::string& KeptCopy() const { return keptCopy_; }
  int Commit() {
    bool writeFailed = false;
    return Commit(writeFailed);
  }
  // Closes and removes the new file; the target is untouched.
  void Discard();

 private:
  std::string targetPath_;
  std::string temporaryPath_;  // a named new file: its path (its name within directory_)
  std::intptr_t handle_ = -1;
  std::string failedPath_;
  std::string keptCopy_;
#ifndef _WIN32
  // The ways of Open: a pipe or a device written directly, a new file beside the target, or
  // the target written in place with its new content gathered beside it or in the temporary
  // directory.
  struct ExistingTarget;
  int WriteDirectly(ExistingTarget& existing);
  int OpenTargetDirectory(const std::string& targetPath);
  int CreateBeside(ExistingTarget& existing);
  int WriteInPlace(ExistingTarget& existing, bool besideTarget);
  int ReopenTarget(ExistingTarget& existing);
  int GatherBeside();
  int GatherInTemporaryDirectory();
  int CopyIntoPlace(int from, std::uint64_t size, bool& writeFailed);

  std::string openedPath_;  // the path as Open was given it
  int directory_ = -1;      // the target's directory
  std::string targetName_;  // the target's name within it
  bool unnamed_ = false;    // the new file has no name yet
  bool direct_ = false;     // a pipe or a device, written as the bytes come
  int inPlace_ = -1;        // the target written in place, locked
  int gathering_ = -1;      // for a target written in place: the directory of the new file
  std::string gatheringPath_;
#endif
};

}  // namespace mozaikator
