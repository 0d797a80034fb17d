// The HTTP client's address rule on any address a manifest's names can make.
//
// Input: the first byte picks the code page (odd: 936), the rest is the
// address.
//
// Properties:
// - it fails only with HttpAddressError;
// - an address taken apart has a host, a port from 1 to 65535 and a target
//   that starts with "/"; neither the host nor the target holds CR, LF or
//   NUL, so the request line and the "Host" header are one line each;
// - the resolver's host is the host without the brackets of an IPv6 literal;
// - the parts written back as "http://host:port" followed by the target take
//   the same host and port apart again, and the same target when it holds no
//   '#' (what is sent is what a second reading would send). A '#' kept in an
//   earlier segment may begin a fragment in the written-back address: the
//   rule looks for the last slash in the whole address, the cut fragment
//   included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "platform/HttpAddress.hpp"
#include "platform/HttpErrors.hpp"

namespace {

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const platform::CodePage code_page =
      (data[0] & 1) != 0 ? platform::CodePage::kDoubleByte936 : platform::CodePage::kSingleByte;
  const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);

  platform::HttpAddress address;
  try {
    address = platform::ParseHttpAddress(url, code_page);
  } catch (const platform::HttpAddressError&) {
    return 0;
  }
  FUZZ_CHECK(!address.host.empty() && !address.resolve_host.empty());
  FUZZ_CHECK(address.port >= 1);
  FUZZ_CHECK(!address.target.empty() && address.target.front() == '/');
  FUZZ_CHECK(!HoldsLineBreakOrNul(address.host) && !HoldsLineBreakOrNul(address.target));
  if (address.host.front() == '[') {
    FUZZ_CHECK(address.host == "[" + address.resolve_host + "]");
  } else {
    FUZZ_CHECK(address.host == address.resolve_host);
  }

  const std::string written =
      "http://" + address.host + ":" + std::to_string(address.port) + address.target;
  platform::HttpAddress again;
  try {
    again = platform::ParseHttpAddress(written, code_page);
  } catch (const platform::HttpAddressError& error) {
    std::fprintf(stderr, "written back: %s\n%s\n", fuzz::Escaped(written).c_str(), error.what());
    FUZZ_CHECK(!"the address written back is refused");
  }
  const bool same_target =
      again.target == address.target || address.target.find('#') != std::string::npos;
  if (again.host != address.host || again.port != address.port || !same_target) {
    std::fprintf(stderr, "written back: %s\nhost %s target %s\n", fuzz::Escaped(written).c_str(),
                 fuzz::Escaped(again.host).c_str(), fuzz::Escaped(again.target).c_str());
    FUZZ_CHECK(!"the address written back reads differently");
  }
  return 0;
}
