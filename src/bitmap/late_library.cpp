/*
 * Loads shared libraries at run time and finds functions in them, turning a failure of either step
 * into an InvalidPicture of the caller's format. The outcome for each soname is remembered for the
 * whole process, so later lookups reuse the handle or the error text.
 */
#include "bitmap/late_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "bitmap/picture_failure.h"

namespace mozaikator {

namespace {

struct Loaded {
  void* handle = nullptr;
  std::string error;  // why it could not be loaded
};

// Every library is loaded once for the process, whether or not that succeeded, and stays.
const Loaded& Load(const char* soname) {
  static std::mutex mutex;
  static std::map<std::string, Loaded, std::less<>> loaded;
  // Held through dlopen as well, so two threads cannot both load one library. The returned
  // reference outlives the lock because map nodes stay put and no entry is erased.
  const std::lock_guard lock(mutex);
  if (const auto found = loaded.find(std::string_view(soname)); found != loaded.end()) {
    return found->second;
  }
  Loaded library;
  library.handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    const char* error = dlerror();
    library.error = error != nullptr ? error : soname;
  }
  return loaded.emplace(soname, std::move(library)).first->second;
}

}  // namespace

void* LateLibrary::Function(const char* function) const {
  const Loaded& library = Load(soname_);
  if (library.handle == nullptr) {
    throw InvalidPicture(format_, PictureFailure::kDecoder,
                         std::string(name_) + " cannot be loaded (" + library.error + ")");
  }
  void* found = dlsym(library.handle, function);
  if (found == nullptr) {
    throw InvalidPicture(format_, PictureFailure::kDecoder,
                         std::string(name_) + " has no " + function);
  }
  return found;
}

}  // namespace mozaikator
