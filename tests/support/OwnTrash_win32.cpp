#include "support/OwnTrash.hpp"

#include <cstdlib>

namespace test_support {

// Wine keeps its Recycle Bin in the freedesktop trash of the Unix side, found
// through XDG_DATA_HOME as Wine itself was started with: the Wine session of
// the tests (tests/wine/session) points it at a folder of its own, which a
// Windows process cannot change, and names that folder, as Wine sees it, in
// UPDATE_TEST_DATA_HOME.
const std::string& UseOwnTrash() {
  static const std::string data_home = [] {
    const char* given = std::getenv("UPDATE_TEST_DATA_HOME");
    std::string folder = given != nullptr ? given : "";
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
  }();
  return data_home;
}

}  // namespace test_support
