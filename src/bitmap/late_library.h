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

// Declares, in the namespace where it is used, an object of the name of the library's
// `function` that is called as the function is, with its parameter types (the object converts
// to a pointer to the function, looked up through `library`, a LateLibrary, on the first call).
// The name is the function's own, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define MOZAIKATOR_LATE_FUNCTION(library, function)                               \
  inline constexpr struct {                                                       \
    operator decltype (&::function)() const {                                     \
      static const auto late =                                                    \
          reinterpret_cast<decltype(&::function)>((library).Function(#function)); \
      return late;                                                                \
    }                                                                             \
  } function {                                                                    \
  }
// NOLINTEND(bugprone-macro-parentheses)
