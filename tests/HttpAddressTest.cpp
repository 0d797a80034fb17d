// The HTTP client's address rule, on its own: no socket is opened.
#include "platform/HttpAddress.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/HttpErrors.hpp"

namespace {

using platform::CodePage;
using platform::ParseHttpAddress;

TEST(HttpAddress, TakesTheAddressApart) {
  struct Case {
    std::string address;
    const char* host;
    const char* resolve_host;
    std::uint16_t port;
    std::string target;  // as it goes on the wire
  };
  const std::string base = "http://127.0.0.1:8080";
  const std::array<Case, 24> cases{{
      {base + "/quorvicomdata/update/tolvier/update.ini", "127.0.0.1", "127.0.0.1", 8080,
       "/quorvicomdata/update/tolvier/update.ini"},
      {base, "127.0.0.1", "127.0.0.1", 8080, "/"},
      // Sent byte for byte: no percent-encoding, no dot segments removed.
      {base + "/a b/c d.txt", "127.0.0.1", "127.0.0.1", 8080, "/a b/c d.txt"},
      {base + "/x/../y/./z", "127.0.0.1", "127.0.0.1", 8080, "/x/../y/./z"},
      {base + "/100%/%41%zz", "127.0.0.1", "127.0.0.1", 8080, "/100%/%41%zz"},
      {base + "/\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt", "127.0.0.1", "127.0.0.1", 8080,
       "/\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt"},
      {base + "/q?x=a b&y=%", "127.0.0.1", "127.0.0.1", 8080, "/q?x=a b&y=%"},
      // Backslashes become slashes, in the path and before the host alike.
      {base + "/dir\\sub\\file.txt", "127.0.0.1", "127.0.0.1", 8080, "/dir/sub/file.txt"},
      {"http:\\\\127.0.0.1\\a\\b.txt", "127.0.0.1", "127.0.0.1", 80, "/a/b.txt"},
      // A fragment only after the last slash or after a '?'.
      {base + "/a/b.txt#frag", "127.0.0.1", "127.0.0.1", 8080, "/a/b.txt"},
      {base + "/a#b/c.txt", "127.0.0.1", "127.0.0.1", 8080, "/a#b/c.txt"},
      {base + "/a?x=1#f/g", "127.0.0.1", "127.0.0.1", 8080, "/a?x=1"},
      {base + "/a/b?c=d/e#f", "127.0.0.1", "127.0.0.1", 8080, "/a/b?c=d/e"},
      {base + "/end/#", "127.0.0.1", "127.0.0.1", 8080, "/end/"},
      {base + "#frag", "127.0.0.1", "127.0.0.1", 8080, "/"},
      {base + "?q=1", "127.0.0.1", "127.0.0.1", 8080, "/?q=1"},
      // The host as written; the scheme in any case; port 80 however written.
      {"hTTp://LocalHost:8080/p", "LocalHost", "LocalHost", 8080, "/p"},
      {"http://127.0.0.1/p", "127.0.0.1", "127.0.0.1", 80, "/p"},
      {"http://127.0.0.1:0080/q", "127.0.0.1", "127.0.0.1", 80, "/q"},
      {"http://h:/x", "h", "h", 80, "/x"},
      {"http://h:65535/x", "h", "h", 65535, "/x"},
      {"http://h:1/x", "h", "h", 1, "/x"},
      // An IPv6 literal keeps its brackets in the host and loses them for the resolver.
      {"http://[::1]:8080/x", "[::1]", "::1", 8080, "/x"},
      {"http://[::1]/x", "[::1]", "::1", 80, "/x"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const platform::HttpAddress address = ParseHttpAddress(c.address, CodePage::kSingleByte);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.resolve_host, c.resolve_host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.target, c.target);
  }
}

// "\xB1\x5C" is one GBK character whose second byte is a backslash.
TEST(HttpAddress, BackslashInsideADoubleByteCharacterStays) {
  const std::string address = "http://h/\xB1\x5C\\x";
  EXPECT_EQ(ParseHttpAddress(address, CodePage::kDoubleByte936).target, "/\xB1\x5C/x");
  EXPECT_EQ(ParseHttpAddress(address, CodePage::kSingleByte).target, "/\xB1//x");
}

TEST(HttpAddress, MalformedAddressesThrow) {
  const std::array<std::string, 16> addresses{{
      "ftp://127.0.0.1:8080/x",
      "127.0.0.1:8080/x",
      "http:/127.0.0.1/x",
      "http:///x",
      "http://:8080/x",
      "http://[]/x",
      "http://[::1/x",
      "http://[::1]x/",
      "http://127.0.0.1:99999/x",
      "http://127.0.0.1:0/x",
      "http://127.0.0.1:65536/x",
      "http://127.0.0.1:99999999999999999999999/x",
      "http://127.0.0.1:8o/x",
      "http://127.0.0.1:-1/x",
      "http://127.0.0.1:8080/a\r\nX: y",
      std::string("http://127.0.0.1/a\0b", 20),
  }};
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    EXPECT_THROW(ParseHttpAddress(address, CodePage::kSingleByte), platform::HttpAddressError);
  }
  try {
    ParseHttpAddress("gopher://h\\x", CodePage::kSingleByte);
    ADD_FAILURE() << "accepted";
  } catch (const platform::HttpAddressError& error) {
    EXPECT_STREQ(error.what(), "HTTP: the address \"gopher://h/x\" is no http:// address");
  }
}

}  // namespace
