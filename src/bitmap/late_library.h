// A shared library that the program is not linked with, loaded by its soname when the first
// picture that needs it is read: a library whose loading (or its own dependencies' set-up) would
// cost every run, whatever its picture.  Its functions are looked up once each.
#pragma once

#include <string>
#include <string_view>

namespace mozaikator {

class LateLibrary {
 public:
  // The library `soname`, called `name` in failures, for pictures of `format`.
  constexpr LateLibrary(const char* soname, std::string_view name, std::string_view format)
      : soname_(soname), name_(name), format_(format) {}

  // The function `function`, the library loaded on the first call.  A library that cannot be
  // loaded, or lacks the function, refuses the picture (InvalidPicture of the format) in the
  // words of the system's loader: "<name> cannot be loaded (<why>)", "<name> has no <function>".
  void* Function(const char* function) const;

 private:
  const char* soname_;
  std::string_view name_;
  std::string_view format_;
};

}  // namespace mozaikator

// Declares, in the namespace where it is used, a function of the same name and signature as
// the library's `function` that calls it through `library` (a LateLibrary).
#define MOZAIKATOR_LATE_FUNCTION(library, function)                             \
  template <typename... Args>                                                   \
  auto function(Args... args) {                                                 \
    static const auto late =                                                    \
        reinterpret_cast<decltype(&::function)>((library).Function(#function)); \
    return late(args...);                                                       \
  }
