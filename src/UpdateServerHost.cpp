/*
 * Turns the build's macros into the updater's settings: the server host, the base address built
 * from it, and the public keys, product and manifest mirrors, the last three empty unless the
 * build defines them.
 */
#include "UpdateServerHost.hpp"

#include <algorithm>
#include <string_view>

#ifndef UPDATE_SERVER_HOST
#error "UPDATE_SERVER_HOST must name the update server's host"
#endif

const char* UpdateServerHost() { return UPDATE_SERVER_HOST; }

std::string UpdateBaseURL = std::string("http://") + UPDATE_SERVER_HOST + UPDATE_SERVER_FOLDER;

#ifndef UPDATE_PUBLIC_KEYS
#define UPDATE_PUBLIC_KEYS ""
#endif

const char* UpdatePublicKeys() { return UPDATE_PUBLIC_KEYS; }

#ifndef UPDATE_PRODUCT
#define UPDATE_PRODUCT ""
#endif

const char* UpdateProduct() { return UPDATE_PRODUCT; }

#ifndef UPDATE_MANIFEST_MIRRORS
#define UPDATE_MANIFEST_MIRRORS ""
#endif

std::vector<std::string> UpdateManifestMirrors() {
  std::vector<std::string> mirrors;
  const std::string_view list = UPDATE_MANIFEST_MIRRORS;
  // Splits at each ',' and drops empty pieces, so "a,,b," gives {"a", "b"}; with no comma left,
  // end becomes the size and the loop stops.
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    if (end > start) mirrors.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return mirrors;
}
