// The address rule of the HTTP client: how an address such as
// "http://host:port/path?query#fragment" becomes the host to resolve, the
// host to name in the "Host" header, the port and the request target. Pure
// text work, apart from any network code, so that it can be tested and fed
// arbitrary bytes on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.hpp"

namespace platform {

/// An address taken apart for one request.
struct HttpAddress {
  /// The host as written (case kept), brackets of an IPv6 literal included;
  /// the "Host" header names it.
  std::string host;
  /// What the resolver is given: `host` without the brackets of an IPv6 literal.
  std::string resolve_host;
  /// The port; 80 when the address names none.
  std::uint16_t port = 80;
  /// The request target, sent byte for byte: the address from the slash
  /// that follows the host ("/" put in front when none does), without its
  /// fragment. Never empty.
  std::string target;
};

/// Takes `url` apart. Every backslash is first turned into '/', except one
/// that is the second byte of a double-byte character of `code_page`. The
/// scheme "http" may be written in any case. Nothing is percent-encoded and
/// no dot segment is removed. A '#' begins the fragment only after the last
/// '/' or after a '?'; one inside an earlier path segment stays in the target.
/// Throws HttpAddressError, whose message quotes the address, when it is no
/// "http://host[:port][rest]": another or no scheme, an empty host, an
/// unclosed IPv6 literal or text after one other than ":port", a port that
/// is no decimal number from 1 to 65535, or a CR, LF or NUL byte anywhere
/// (it could not be sent as one request line). Fails otherwise only with
/// std::bad_alloc.
HttpAddress ParseHttpAddress(std::string_view url, CodePage code_page);

}  // namespace platform
