/*
 * Reads the numbered mirror keys of a signed section into a list, stopping at the first empty one,
 * and writes such a list back as key lines. ReadMirrors refuses the whole list on the first bad or
 * surplus address, and MirrorLines numbers from 1 so that both agree.
 */
#include "MirrorList.hpp"

#include "platform/CodePage.hpp"
#include "platform/HttpAddress.hpp"
#include "platform/HttpErrors.hpp"

namespace signed_manifest {

namespace {

std::string MirrorName(int n) { return kMirrorKey + std::to_string(n); }

}  // namespace

MirrorList ReadMirrors(const platform::TProfileText& signed_part, const char* section) {
  MirrorList list;
  // Going one past kMaxMirrors lets a 17th listed mirror be seen and refused instead of dropped
  // without a word.
  for (int n = 1; n <= kMaxMirrors + 1; ++n) {
    const std::string address = signed_part.ReadString(section, MirrorName(n), "");
    if (address.empty()) break;
    if (n > kMaxMirrors) {
      list.refusal = "more than " + std::to_string(kMaxMirrors) + " mirrors";
      break;
    }
    bool valid = address.ends_with('/');
    try {
      platform::ParseHttpAddress(address, platform::SystemCodePage());
    } catch (const platform::HttpAddressError&) {
      valid = false;
    }
    if (!valid) {
      list.refusal = "the mirror " + MirrorName(n) + " \"" + address +
                     "\" is no address \"http://host[:port]/folder/\"";
      break;
    }
    list.mirrors.push_back(address);
  }
  // The addresses read before a refusal are dropped, so a caller never gets a partial list.
  if (list.refusal) list.mirrors.clear();
  return list;
}

std::string MirrorLines(const std::vector<std::string>& mirrors) {
  std::string lines;
  for (std::size_t i = 0; i < mirrors.size(); ++i) {
    lines += MirrorName(static_cast<int>(i + 1)) + "=" + mirrors[i] + "\r\n";
  }
  return lines;
}

}  // namespace signed_manifest
