// The HTTP client's cookie store on any Set-Cookie header an answer may
// carry, and the cookie dates in them.
//
// Input (FuzzedDataProvider): a sequence of steps until the bytes run out;
// each step's first byte picks it: take a Set-Cookie value from an origin at
// a moment, ask for a request's Cookie header, or parse a date. Origins pick
// a host and a path from a few real ones or take them from the input.
//
// Properties:
// - a request's Cookie header never holds a control byte (CR, LF and NUL
//   among them) other than the tab: it goes out as a header line;
// - every cookie held has a non-empty name, a path that starts with "/", and
//   a lower-case domain; one set with a Domain has no empty label in it;
// - after a header has been asked for at a moment, no cookie held has
//   expired by then;
// - a date that parses lies from 1601 to 9999, and the same moment written
//   in the usual form ("Sun, 06 Nov 1994 08:49:37 GMT") parses to itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "FuzzCheck.hpp"
#include "platform/CookieStore.hpp"

namespace {

using platform::CookieOrigin;
using platform::CookieStore;
using std::chrono::seconds;

// 2024-03-01 12:00:00 UTC; steps move up to about a century either way,
// well inside the clock's range.
constexpr std::int64_t kStart = 1709294400;
constexpr std::int64_t kFarthest = 3'000'000'000;
// 1601-01-01 and 10000-01-01, in seconds since 1970.
constexpr std::int64_t kEarliestDate = -11644473600;
constexpr std::int64_t kPastLatestDate = 253402300800;

CookieOrigin OriginFrom(FuzzedDataProvider& input) {
  static constexpr std::array<const char*, 5> kHosts = {
      "update.quenlark.com", "quenlark.com", "a.update.quenlark.com", "127.0.0.1", "[::1]"};
  static constexpr std::array<const char*, 4> kPaths = {
      "/", "/quorvicomdata/update/tolvier/update.ini", "/quorvicomdata/update/tolvier/skin/a.dat",
      "/quorvicomdata"};
  CookieOrigin origin;
  const auto host = input.ConsumeIntegralInRange<std::size_t>(0, kHosts.size());
  origin.host = host < kHosts.size() ? kHosts[host] : input.ConsumeRandomLengthString(64);
  const auto path = input.ConsumeIntegralInRange<std::size_t>(0, kPaths.size());
  origin.path = path < kPaths.size() ? kPaths[path] : input.ConsumeRandomLengthString(128);
  origin.secure = input.ConsumeBool();
  return origin;
}

CookieStore::TimePoint MomentFrom(FuzzedDataProvider& input) {
  return CookieStore::TimePoint(
      seconds(kStart + input.ConsumeIntegralInRange<std::int64_t>(-kFarthest, kFarthest)));
}

bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

std::string UsualForm(std::chrono::sys_seconds moment) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(moment - day);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[std::chrono::weekday(day).c_encoding()], unsigned(date.day()),
                kMonths[unsigned(date.month()) - 1], int(date.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

void CheckDate(const std::string& text) {
  const auto date = platform::ParseCookieDate(text);
  if (!date) return;
  const auto moment = std::chrono::time_point_cast<seconds>(*date);
  const std::int64_t since_1970 = moment.time_since_epoch().count();
  FUZZ_CHECK(since_1970 >= kEarliestDate && since_1970 < kPastLatestDate);
  const std::string usual = UsualForm(std::chrono::sys_seconds(moment.time_since_epoch()));
  const auto again = platform::ParseCookieDate(usual);
  if (!again || *again != *date) {
    std::fprintf(stderr, "\"%s\" gave %s, which parses %s\n", fuzz::Escaped(text).c_str(),
                 usual.c_str(), again ? "to another moment" : "to nothing");
    FUZZ_CHECK(again && *again == *date);
  }
}

void CheckHeld(const CookieStore& store) {
  for (const platform::Cookie& cookie : store.Cookies()) {
    FUZZ_CHECK(!cookie.name.empty());
    FUZZ_CHECK(!cookie.path.empty() && cookie.path.front() == '/');
    for (char c : cookie.domain) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    // A Domain cookie's domain is a name with no empty label; a host-only
    // cookie's is the host it came from, whatever that was.
    if (!cookie.host_only) {
      FUZZ_CHECK(!cookie.domain.empty() && cookie.domain.front() != '.' &&
                 cookie.domain.back() != '.' && cookie.domain.find("..") == std::string::npos);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  CookieStore store;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
      case 1: {
        const std::string set_cookie = input.ConsumeRandomLengthString(512);
        const CookieOrigin origin = OriginFrom(input);
        store.SetCookie(set_cookie, origin, MomentFrom(input));
        CheckHeld(store);
        break;
      }
      case 2: {
        const CookieOrigin request = OriginFrom(input);
        const CookieStore::TimePoint now = MomentFrom(input);
        const std::string header = store.CookieHeader(request, now);
        for (char c : header) {
          if (IsControlByte(c)) {
            std::fprintf(stderr, "Cookie: %s\n", fuzz::Escaped(header).c_str());
            FUZZ_CHECK(!IsControlByte(c));
          }
        }
        for (const platform::Cookie& cookie : store.Cookies()) {
          FUZZ_CHECK(!cookie.expires || *cookie.expires > now);
        }
        break;
      }
      default:
        CheckDate(input.ConsumeRandomLengthString(128));
        break;
    }
  }
  return 0;
}
