#include "platform/HttpAddress.hpp"

#include <algorithm>
#include <limits>

#include "platform/AsciiText.hpp"
#include "platform/HttpErrors.hpp"

namespace platform {

namespace {

[[noreturn]] void ThrowAddress(const std::string& url, std::string_view why) {
  throw HttpAddressError("HTTP: the address \"" + url + "\" " + std::string(why));
}

}  // namespace

HttpAddress ParseHttpAddress(std::string_view written, CodePage code_page) {
  const std::string url = BackslashesToSlashes(written, code_page);
  // A CR or LF would end the request line early and a NUL cannot travel in
  // one; such an address cannot be sent as written.
  if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    ThrowAddress(url, "holds a line break or NUL byte");
  }
  const std::string_view text = url;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || !EqualsNoCase(text.substr(0, scheme_end), "http")) {
    ThrowAddress(url, "is no http:// address");
  }
  const std::string_view rest = text.substr(scheme_end + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view path = rest.substr(authority_end);

  HttpAddress address;
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) ThrowAddress(url, "has an unclosed IPv6 literal");
    address.host = std::string(authority.substr(0, close + 1));
    address.resolve_host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') ThrowAddress(url, "has text after its IPv6 literal");
      port_text = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    address.resolve_host = address.host;
  }
  if (address.resolve_host.empty()) ThrowAddress(url, "names no host");
  if (!port_text.empty()) {
    // Held just above the largest port, so that a long number still counts
    // as out of range rather than wrapping into it.
    const auto port = SaturatingDecimal(port_text, std::numeric_limits<std::uint16_t>::max() + 1);
    if (!port) ThrowAddress(url, "has a port that is no number");
    if (*port < 1 || *port > 65535) ThrowAddress(url, "has a port outside 1 to 65535");
    address.port = static_cast<std::uint16_t>(*port);
  }

  // A '#' begins the fragment only after the last slash or after a '?';
  // one inside an earlier path segment is part of the path.
  const std::size_t last_slash = path.rfind('/');
  const std::size_t query = path.find('?');
  for (std::size_t hash = path.find('#'); hash != std::string_view::npos;
       hash = path.find('#', hash + 1)) {
    if ((last_slash == std::string_view::npos || hash > last_slash) ||
        (query != std::string_view::npos && hash > query)) {
      path = path.substr(0, hash);
      break;
    }
  }
  address.target =
      (path.empty() || path.front() != '/') ? "/" + std::string(path) : std::string(path);
  return address;
}

}  // namespace platform
