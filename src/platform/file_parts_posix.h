// The POSIX file parts that the replacement file (replacement_file_posix.cpp) and the copy
// into a file written in place (in_place_copy_posix.cpp) share: new files, and whether two
// names or descriptors are one file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace mozaikator::posix {

// Six random letters and digits.
std::string RandomLetters();

// Creates a new file under a random name of the form ".mzkXXXXXX" in `directory`, readable and
// writable by its owner alone, and returns its descriptor, or -1 with errno set.  The name is
// named for removal on interruption before the file can exist.
int CreateUniqueFile(int directory, std::string& name);

// A file without a name in `directory`, readable and writable by its owner alone, that can be
// given a name later (through /proc/self/fd); -1 where the system or the file system has no
// such files.
int CreateUnnamedFile(int directory);

// Whether the error of an unnamed file's creation says only that the file system (or the
// system) has none, so that a named file may still be made.
bool LacksUnnamedFiles(int error);

// A random name of the form ".mzkXXXXXX": short, so that any name the system takes for the
// script leaves room for it.
std::string RandomName();

// Whether two files' details are those of one file.
bool SameFile(const struct stat& a, const struct stat& b);
// Whether the path `path` leads to the open file `fd`.
bool LeadsTo(const std::string& path, int fd);
// Whether two descriptors are open on one file.
bool SameOpenFile(int first, int second);

}  // namespace mozaikator::posix
