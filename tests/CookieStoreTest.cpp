// The cookie rules of the HTTP client's store, at a fixed clock.
#include "platform/CookieStore.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace {

using platform::CookieOrigin;
using platform::CookieStore;
using std::chrono::seconds;

// 2024-03-01 12:00:00 UTC.
const CookieStore::TimePoint kNow{seconds(1709294400)};

// Builds the place a cookie comes from or is sent to: host, path, and whether the connection is
// secure, which defaults to no.
CookieOrigin At(const std::string& host, const std::string& path, bool secure = false) {
  return CookieOrigin{host, path, secure};
}

TEST(CookieStore, DomainDecidesWhichHostsGetACookie) {
  CookieStore store;
  const CookieOrigin from = At("www.example.com", "/");
  store.SetCookie("host=1", from, kNow);
  // The leading dot and letter case of a Domain are ignored, so wide=2 reaches example.com and
  // every host under it.
  store.SetCookie("wide=2; Domain=.Example.COM", from, kNow);
  // Refused: a domain the host is not under, a bare top-level name, and a domain below the host.
  store.SetCookie("foreign=3; Domain=other.com", from, kNow);
  store.SetCookie("tld=4; Domain=com", from, kNow);
  store.SetCookie("deeper=5; Domain=sub.www.example.com", from, kNow);
  store.SetCookie("self=6; Domain=www.example.com", from, kNow);

  EXPECT_EQ(store.CookieHeader(At("www.example.com", "/"), kNow), "host=1; wide=2; self=6");
  EXPECT_EQ(store.CookieHeader(At("WWW.Example.com", "/"), kNow), "host=1; wide=2; self=6");
  EXPECT_EQ(store.CookieHeader(At("a.example.com", "/"), kNow), "wide=2");
  EXPECT_EQ(store.CookieHeader(At("example.com", "/"), kNow), "wide=2");
  EXPECT_EQ(store.CookieHeader(At("a.www.example.com", "/"), kNow), "wide=2; self=6");
  // A suffix match must start at a label boundary: badexample.com is not under example.com.
  EXPECT_EQ(store.CookieHeader(At("badexample.com", "/"), kNow), "");
  EXPECT_EQ(store.CookieHeader(At("other.com", "/"), kNow), "");
}

// A Domain with an empty label gets round the refusal of a bare top-level
// name: "com." holds a dot, and covers every "<name>.com." host.
TEST(CookieStore, DomainsWithAnEmptyLabelAreRefused) {
  struct Case {
    const char* host;
    const char* domain;
  };
  // Each domain has an empty label: two dots in a row, or a trailing dot.
  constexpr std::array<Case, 4> kCases{{
      {"www.example.com.", "com."},
      {"www.example.com.", ".com."},
      {"a..", ".."},
      {"a.b..example", "b..example"},
  }};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.domain);
    CookieStore store;
    store.SetCookie(std::string("wide=1; Domain=") + c.domain, At(c.host, "/"), kNow);
    EXPECT_TRUE(store.Cookies().empty());
  }
}

TEST(CookieStore, AddressesMatchOnlyThemselves) {
  CookieStore store;
  store.SetCookie("a=1", At("127.0.0.1", "/"), kNow);
  // On an address a Domain is refused, even one that is a dotted suffix of it, and a host-only
  // cookie reaches no other address.
  store.SetCookie("b=2; Domain=0.0.1", At("127.0.0.1", "/"), kNow);
  EXPECT_EQ(store.CookieHeader(At("127.0.0.1", "/"), kNow), "a=1");
  EXPECT_EQ(store.CookieHeader(At("127.0.0.2", "/"), kNow), "");
}

TEST(CookieStore, PathsDefaultToTheFolderAndMatchByPrefix) {
  CookieStore store;
  // Without a usable Path the default is the request path up to its last slash: /docs for
  // /docs/page.html, / for /page, and /x for the relative Path sent from /x/y.
  store.SetCookie("dflt=1", At("h", "/docs/page.html"), kNow);
  store.SetCookie("root=2", At("h", "/page"), kNow);
  store.SetCookie("slash=3; Path=/a/", At("h", "/"), kNow);
  store.SetCookie("bad=4; Path=relative", At("h", "/x/y"), kNow);

  struct Case {
    const char* path;
    const char* header;
  };
  // A path matches when it equals the cookie's or continues after a slash, so /docsx misses /docs
  // and /a misses /a/; longer cookie paths come first in the header.
  const std::array<Case, 8> cases{{
      {"/docs", "dflt=1; root=2"},
      {"/docs/", "dflt=1; root=2"},
      {"/docs/x/y", "dflt=1; root=2"},
      {"/docsx", "root=2"},
      {"/", "root=2"},
      {"/a/b", "slash=3; root=2"},
      {"/a", "root=2"},
      {"/x/z", "bad=4; root=2"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(store.CookieHeader(At("h", c.path), kNow), c.header);
  }
}

TEST(CookieStore, ExpiryByMaxAgeAndExpires) {
  CookieStore store;
  const CookieOrigin from = At("h", "/");
  // Max-Age 60 lapses by +61 s; 12:30 is 1800 s after kNow, so dated=2 lapses by +1801 s; both=3
  // lives 3600 s although its Expires is already past.
  store.SetCookie("short=1; Max-Age=60", from, kNow);
  store.SetCookie("dated=2; Expires=Fri, 01 Mar 2024 12:30:00 GMT", from, kNow);
  // Max-Age wins over Expires, whatever their order.
  store.SetCookie("both=3; Expires=Fri, 01 Mar 2024 11:00:00 GMT; Max-Age=3600", from, kNow);
  // A past date stores nothing, and a date that does not parse leaves a session cookie.
  store.SetCookie("old=4; Expires=Thu, 01 Jan 1970 00:00:00 GMT", from, kNow);
  store.SetCookie("session=5; Expires=not a date", from, kNow);
  EXPECT_EQ(store.CookieHeader(from, kNow), "short=1; dated=2; both=3; session=5");
  EXPECT_EQ(store.CookieHeader(from, kNow + seconds(61)), "dated=2; both=3; session=5");
  EXPECT_EQ(store.CookieHeader(from, kNow + seconds(1801)), "both=3; session=5");
  EXPECT_EQ(store.CookieHeader(from, kNow + seconds(3601)), "session=5");
  EXPECT_EQ(store.Cookies().size(), 1u);
}

TEST(CookieStore, PastExpiryDeletesAndReplacementKeepsThePlace) {
  CookieStore store;
  const CookieOrigin from = At("h", "/");
  store.SetCookie("a=1", from, kNow);
  store.SetCookie("b=2", from, kNow);
  store.SetCookie("c=3", from, kNow);
  // Setting an existing name on the same path replaces its value in its old place, so a=new still
  // comes first.
  store.SetCookie("a=new", from, kNow);
  EXPECT_EQ(store.CookieHeader(from, kNow), "a=new; b=2; c=3");
  store.SetCookie("b=; Max-Age=0", from, kNow);
  store.SetCookie("c=x; Max-Age=-1", from, kNow);
  EXPECT_EQ(store.CookieHeader(from, kNow), "a=new");
  // Same name on another path is another cookie.
  store.SetCookie("a=deep; Path=/p", from, kNow);
  // Its past Expires stores nothing, so /q gets no a=gone; on /p/x the deeper a=deep comes before
  // a=new.
  store.SetCookie("a=gone; Path=/q; Expires=Wed, 21 Oct 2015 07:28:00 GMT", from, kNow);
  EXPECT_EQ(store.CookieHeader(At("h", "/p/x"), kNow), "a=deep; a=new");
}

TEST(CookieStore, SecureCookiesGoOnlyToSecureRequests) {
  CookieStore store;
  store.SetCookie("s=1; Secure", At("h", "/", true), kNow);
  store.SetCookie("p=2", At("h", "/"), kNow);
  // The Secure cookie is missing from the plain request and, having been set first, leads on the
  // secure one.
  EXPECT_EQ(store.CookieHeader(At("h", "/"), kNow), "p=2");
  EXPECT_EQ(store.CookieHeader(At("h", "/", true), kNow), "s=1; p=2");
}

TEST(CookieStore, NameValueParsing) {
  CookieStore store;
  const CookieOrigin from = At("h", "/");
  // A part without '=' or with an empty name drops the cookie; blanks around name and value go but
  // inner ones stay, a value may hold more '=', and an empty value is kept.
  store.SetCookie("noequals", from, kNow);
  store.SetCookie("=nameless", from, kNow);
  store.SetCookie("  spaced  =  v a l  ; HttpOnly", from, kNow);
  store.SetCookie("eq=a=b=c", from, kNow);
  store.SetCookie("empty=", from, kNow);
  // Attribute names are matched without case, and Secure keeps attrs=1 out of the plain request.
  store.SetCookie("attrs=1;path=/;DOMAIN=h;max-age=100;secure", from, kNow);
  EXPECT_EQ(store.CookieHeader(At("h", "/"), kNow), "spaced=v a l; eq=a=b=c; empty=");
  EXPECT_EQ(store.CookieHeader(At("h", "/", true), kNow),
            "spaced=v a l; eq=a=b=c; empty=; attrs=1");
}

// A control byte anywhere in the header would otherwise travel back inside a
// request's Cookie header: a bare CR or NUL there breaks the request apart.
TEST(CookieStore, ControlBytesDropTheWholeSetCookie) {
  using namespace std::string_literals;
  // CR, LF, NUL, other C0 bytes and DEL are refused wherever they stand, in the attributes as
  // well.
  const std::array<std::string, 9> refused{{
      "a=\rb"s,
      "a=\nb"s,
      "a=b\0c"s,
      "\0a=b"s,
      "a\x01=b"s,
      "a=b\x1f"s,
      "a=b\x7f"s,
      "a=b; Path=/\x0b"s,
      "a=b; \rDomain=h"s,
  }};
  for (const std::string& set_cookie : refused) {
    SCOPED_TRACE(testing::PrintToString(set_cookie));
    CookieStore store;
    const CookieOrigin from = At("h", "/");
    // The earlier a=kept must survive: a refused header neither replaces nor deletes anything.
    store.SetCookie("a=kept", from, kNow);
    store.SetCookie(set_cookie, from, kNow);
    EXPECT_EQ(store.CookieHeader(from, kNow), "a=kept");
  }

  // A tab is no control byte here, nor is any byte from 0x80 up.
  CookieStore store;
  const CookieOrigin from = At("h", "/");
  store.SetCookie("t=a\tb", from, kNow);
  store.SetCookie("g=\xB0\xE6\xFF", from, kNow);
  EXPECT_EQ(store.CookieHeader(from, kNow), "t=a\tb; g=\xB0\xE6\xFF");
}

TEST(CookieStore, CookieDatesInTheirUsualForms) {
  struct Case {
    const char* text;
    std::optional<long long> seconds;  // since 1970, UTC
  };
  // Accepted: the usual form, a two-digit year with a full weekday, the asctime layout, and a full
  // month name with a one-digit hour; 69 means 2069. An impossible day, the year 1600, hour 24 or
  // a bare word gives no date.
  const std::array<Case, 11> cases{{
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"06 november 1994 8:49:37", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 01 Jan 2069 00:00:00 GMT", 3124224000},
      {"01 Jan 69 00:00:00", 3124224000},
      {"31 Feb 2024 00:00:00", std::nullopt},
      {"01 Jan 1600 00:00:00", std::nullopt},
      {"01 Jan 2024 24:00:00", std::nullopt},
      {"tomorrow", std::nullopt},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = platform::ParseCookieDate(c.text);
    ASSERT_EQ(date.has_value(), c.seconds.has_value());
    if (date) {
      EXPECT_EQ(std::chrono::duration_cast<seconds>(date->time_since_epoch()).count(), *c.seconds);
    }
  }
}

TEST(CookieStore, FarFutureDatesDoNotOverflow) {
  CookieStore store;
  const CookieOrigin from = At("h", "/");
  // A year-9999 date and a Max-Age beyond 64 bits must not wrap into the past: both cookies are
  // still sent about 95 years on.
  store.SetCookie("far=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", from, kNow);
  store.SetCookie("age=2; Max-Age=99999999999999999999", from, kNow);
  EXPECT_EQ(store.CookieHeader(from, kNow + seconds(3'000'000'000LL)), "far=1; age=2");
}

}  // namespace
