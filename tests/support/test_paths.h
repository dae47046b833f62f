// Where the tests find the program they start and the fixture files.  The paths in the build
// tree are compiled in (MOZAIKATOR_EXECUTABLE, MOZAIKATOR_FIXTURES); tests copied to another
// machine together with the program and the fixtures, as in the Windows test bundle, are told
// their new places by environment variables of the same names.
#pragma once

#include <cstdlib>
#include <string>

namespace mozaikator::testing {

// The environment variable's value, or `compiledIn` where it is unset or empty.
inline std::string FromEnvironmentOr(const char* name, const char* compiledIn) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(compiledIn);
}

#ifdef MOZAIKATOR_FIXTURES
inline std::string FixturesFolder() {
  return FromEnvironmentOr("MOZAIKATOR_FIXTURES", MOZAIKATOR_FIXTURES);
}
#endif

#ifdef MOZAIKATOR_EXECUTABLE
inline std::string ProgramUnderTest() {
  return FromEnvironmentOr("MOZAIKATOR_EXECUTABLE", MOZAIKATOR_EXECUTABLE);
}
#endif

}  // namespace mozaikator::testing
