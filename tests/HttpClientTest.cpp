// The HTTP client against the scriptable server on real loopback sockets.
#include "platform/HttpClient.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SystemMemory.hpp"
#include "support/TestHttpServer.hpp"

namespace {

using platform::TIdAntiFreeze;
using platform::TIdHTTP;
using platform::TMemoryStream;
using test_support::Answer;
using test_support::TestHttpServer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__)
// True only when the compiler defines __SANITIZE_ADDRESS__. It lets the test of bodies beyond
// memory skip its one real huge allocation.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The four fixed headers, in their order, after the request line.
std::string FixedHeaders(const std::string& host) {
  // The Host value carries the port as written; the port-80 test shows it left out for port 80.
  return "Content-Type: text/html\r\nHost: " + host +
         "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
}

// Records when the anti-freeze lets the window be serviced.
struct ServiceLog {
  std::vector<Clock::time_point> calls;
  // The callback is what the client calls whenever it lets the window be serviced; here it only
  // stamps the time. The lambda holds `this`, so a ServiceLog must stay where it was built for as
  // long as the anti-freeze can call it.
  TIdAntiFreeze anti_freeze{[this] { calls.push_back(Clock::now()); }};

  // The longest stretch between `start`, each servicing, and `end`.
  Clock::duration LongestGap(Clock::time_point start, Clock::time_point end) const {
    Clock::duration longest{0};
    Clock::time_point previous = start;
    for (Clock::time_point call : calls) {
      longest = std::max(longest, call - previous);
      previous = call;
    }
    // Starting at `start` with calls at +100 ms and +250 ms and `end` at +300 ms, the gaps are
    // 100, 150 and 50 ms, so the result is 150 ms. With no calls at all, the result is the whole
    // run.
    return std::max(longest, end - previous);
  }
};

class HttpClient : public ::testing::Test {
 protected:
  HttpClient() {
    // Short limits keep the failing cases quick; the pauses the server plays
    // are far longer, so a limit that failed to act would show as a success.
    client.DataWaitLimit = milliseconds(2000);
    // Data waits are held to 2 s and connects to 5 s; tests that need other limits set them on
    // their own client.
    client.ConnectTimeout = milliseconds(5000);
  }

  // GETs `target`; returns the body, or throws as the client does.
  std::string Get(const std::string& target) {
    TMemoryStream buffer;
    client.Get(server.Url(target), buffer);
    // The body as the memory stream holds it, copied into a string so it can be compared.
    return std::string(buffer.View());
  }

  std::string LastRaw() const {
    const auto requests = server.Requests();
    // An empty string when the server has seen nothing, so a comparison fails cleanly instead of
    // calling back() on an empty list.
    return requests.empty() ? std::string() : requests.back().raw;
  }

  TestHttpServer server;
  // A client with no anti-freeze never hands control to a window while it waits. Being declared
  // after the server, it is destroyed before the server.
  TIdHTTP client{nullptr};
};

// ---------------------------------------------------------------------------
// The request on the wire

TEST_F(HttpClient, SendsExactlyTheRequestLineAndFourHeaders) {
  struct Case {
    std::string address_rest;  // after the base address
    std::string target;        // as it must go on the wire
  };
  // Each address and the exact request target expected on the wire; the rules themselves are
  // tested in HttpAddressTest.
  const std::array<Case, 13> cases{{
      {"/quorvicomdata/update/tolvier/update.ini", "/quorvicomdata/update/tolvier/update.ini"},
      {"", "/"},
      {"/a b/c d.txt", "/a b/c d.txt"},
      {"/x/../y/./z", "/x/../y/./z"},
      {"/100%/%41%zz", "/100%/%41%zz"},
      {"/\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt", "/\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt"},
      {"/dir\\sub\\file.txt", "/dir/sub/file.txt"},
      {"/a/b.txt#frag", "/a/b.txt"},
      {"/a#b/c.txt", "/a#b/c.txt"},
      {"/a?x=1#f/g", "/a?x=1"},
      {"/a/b?c=d/e#f", "/a/b?c=d/e"},
      {"/q?x=a b&y=%", "/q?x=a b&y=%"},
      {"/end/#", "/end/"},
  }};
  // The Host header carries the port because the test server never listens on 80.
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  for (const Case& c : cases) {
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(std::string(method) + " " + c.address_rest);
      // Each request, GET or HEAD, consumes one queued answer, so the queue stays in step with the
      // requests.
      server.Enqueue(Answer::Ok("x"));
      TMemoryStream buffer;
      if (std::string(method) == "GET") {
        client.Get(server.BaseUrl() + c.address_rest, buffer);
      } else {
        client.Head(server.BaseUrl() + c.address_rest);
      }
      // Exact equality also proves that no further header (Cookie, Connection, Range) is sent on a
      // fresh client.
      EXPECT_EQ(LastRaw(), std::string(method) + " " + c.target + " HTTP/1.1\r\n" +
                               FixedHeaders(host) + "\r\n");
    }
  }
}

TEST_F(HttpClient, HostHeaderKeepsTheWrittenHostAndDropsPort80) {
  server.Enqueue(Answer::Ok(""));
  TMemoryStream buffer;
  // A written-out name with capitals: sent as written, with the port.
  client.Get("hTTp://LocalHost:" + std::to_string(server.Port()) + "/p", buffer);
  EXPECT_EQ(LastRaw(), "GET /p HTTP/1.1\r\n" +
                           FixedHeaders("LocalHost:" + std::to_string(server.Port())) + "\r\n");

  std::unique_ptr<TestHttpServer> port80;
  try {
    // Binding port 80 may need privileges or find the port taken. The constructor's exception
    // turns into a skip rather than a failure, and GTEST_SKIP returns from the test at this point.
    port80 = std::make_unique<TestHttpServer>(80);
  } catch (const std::exception&) {
    GTEST_SKIP() << "port 80 on 127.0.0.1 is taken or not allowed here";
  }
  port80->Enqueue(Answer::Ok(""));
  port80->Enqueue(Answer::Ok(""));
  client.Get("http://127.0.0.1/p", buffer);
  client.Get("http://127.0.0.1:0080/q", buffer);
  const auto requests = port80->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Port 80, given implicitly or written as "0080", is left out of Host, which keeps only the
  // host.
  EXPECT_EQ(requests[0].raw, "GET /p HTTP/1.1\r\n" + FixedHeaders("127.0.0.1") + "\r\n");
  EXPECT_EQ(requests[1].raw, "GET /q HTTP/1.1\r\n" + FixedHeaders("127.0.0.1") + "\r\n");
}

// The address rule itself is tested on its own; here the client must apply
// it before it connects.
TEST_F(HttpClient, MalformedAddressesFailBeforeAnyConnection) {
  const std::string port = std::to_string(server.Port());
  for (const std::string& address : {std::string("ftp://127.0.0.1:") + port + "/x",
                                     std::string("http://127.0.0.1:") + port + "/a\r\nX: y"}) {
    SCOPED_TRACE(address);
    TMemoryStream buffer;
    EXPECT_THROW(client.Get(address, buffer), platform::HttpAddressError);
    EXPECT_THROW(client.Head(address), platform::HttpAddressError);
  }
  // A count of zero shows that the address was rejected before any socket reached the server.
  EXPECT_EQ(server.RequestCount(), 0u);
}

// ---------------------------------------------------------------------------
// The outcome rule

TEST_F(HttpClient, OnlyTwoHundredsWithoutLocationSucceed) {
  struct Case {
    int code;
    bool location;
    bool success;
  };
  // Only 2xx statuses succeed, and a Location header turns even a 200 or 204 into a failure; 1xx,
  // 3xx without Location, 4xx and 5xx fail too. Every answer carries a four-byte body, so a
  // failure that still wrote its body would show.
  const std::array<Case, 17> cases{{
      {200, false, true},
      {201, false, true},
      {204, false, true},
      {206, false, true},
      {299, false, true},
      {100, false, false},
      {199, false, false},
      {300, false, false},
      {301, true, false},
      {302, true, false},
      {304, false, false},
      {307, true, false},
      {401, false, false},
      {404, false, false},
      {500, false, false},
      {200, true, false},
      {204, true, false},
  }};
  for (const Case& c : cases) {
    for (const bool head : {false, true}) {
      SCOPED_TRACE(std::to_string(c.code) + (c.location ? " with Location" : "") +
                   (head ? " HEAD" : " GET"));
      std::string answer = "HTTP/1.1 " + std::to_string(c.code) + " Whatever\r\n";
      if (c.location) answer += "Location: http://127.0.0.1:1/elsewhere\r\n";
      answer += "Content-Length: 4\r\n\r\nbody";
      server.Enqueue(Answer::Raw(answer));
      TMemoryStream buffer;
      try {
        if (head) {
          client.Head(server.Url("/o"));
        } else {
          client.Get(server.Url("/o"), buffer);
        }
        // Reaching this line means the request did not throw.
        EXPECT_TRUE(c.success);
        // HEAD never reads a body, and a 204 reads none even though a length of 4 is announced.
        EXPECT_EQ(buffer.View(), head || c.code == 204 ? "" : "body");
      } catch (const platform::HttpStatusError& error) {
        EXPECT_FALSE(c.success);
        EXPECT_EQ(error.StatusCode(), c.code);
        EXPECT_EQ(error.HasLocation(), c.location);
        // A failing status leaves the destination untouched: the body is not written into it.
        EXPECT_EQ(buffer.Size(), 0u);
      }
      // The status code is recorded on every answer, whether it succeeds or throws.
      EXPECT_EQ(client.Response.ResponseCode, c.code);
    }
  }
  // No redirect was followed: one request per answer.
  EXPECT_EQ(server.RequestCount(), 2 * cases.size());
}

// ---------------------------------------------------------------------------
// The body

TEST_F(HttpClient, ReadsEachBodyFormByteForByte) {
  // The length is given explicitly so the NUL does not end the string. The body holds its own CR
  // LF CR LF, which must not be taken as the end of the header.
  const std::string binary("a\0b\r\n\r\nc\xff", 10);
  struct Case {
    const char* name;
    std::string answer;
    std::string body;
  };
  // Notable rows: "0000B" is hex with leading zeros, 11 bytes, which is exactly "hello world".
  // Chunk extensions and trailer fields are skipped. Bytes beyond an announced length are not
  // read.
  const std::vector<Case> cases{
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + binary, binary},
      {"length with more sent", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "abc"},
      {"chunked with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5;ext=1\r\nhello\r\n6;a;b=\"q r\"\r\n world\r\nA\r\n" +
           binary + "\r\n0\r\nX-Trailer: 1\r\nY: 2\r\n\r\n",
       "hello world" + binary},
      {"chunked, upper-case hex",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n"
       "0000B\r\nhello world\r\n0\r\n\r\n",
       "hello world"},
      {"until close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n" + binary, binary},
      {"until close, HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\nold", "old"},
      {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored", ""},
      {"empty until close", "HTTP/1.1 200 OK\r\n\r\n", ""},
      {"empty chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", ""},
      {"204 reads none", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", ""},
      {"a length wins over chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\nhello", "hello"},
      {"odd length reads until close", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nxyz", "xyz"},
      {"negative length reads until close", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nxyz",
       "xyz"},
      {"blanks around the length", "HTTP/1.1 200 OK\r\nContent-Length:   3  \r\n\r\nabcd", "abc"},
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", "abc"},
      {"folded header line", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  2\r\nContent-Length: 2\r\n\r\nok",
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Enqueue(Answer::Raw(c.answer));
    EXPECT_EQ(Get("/b"), c.body);
  }
}

TEST_F(HttpClient, LargeFilesArriveWholeInEachFraming) {
  constexpr std::size_t kSize = 9 * 1024 * 1024 + 7;  // above Beast's default 8 MiB limit
  const std::string expected = test_support::FileBytes(kSize);
  for (const auto framing :
       {Answer::Framing::kContentLength, Answer::Framing::kChunked, Answer::Framing::kUntilClose}) {
    SCOPED_TRACE(static_cast<int>(framing));
    // File answers and FileBytes produce the same bytes for the same size, so the expected body
    // can be built independently.
    server.Enqueue(Answer::File(kSize, framing));
    TMemoryStream buffer;
    client.Get(server.Url("/f"), buffer);
    ASSERT_EQ(buffer.Size(), kSize);
    // EXPECT_TRUE on == keeps a failure from printing two 9 MiB strings.
    EXPECT_TRUE(buffer.View() == expected);
    if (framing == Answer::Framing::kContentLength) {
      // Sized once from the length, never grown by doubling.
      EXPECT_EQ(buffer.Capacity(), kSize);
    }
  }
}

TEST_F(HttpClient, FileAnswersGiveHeadTheHeadersOnly) {
  // The connection stays open after the answer, so a HEAD that waited for a body would run into
  // the 2 s data-wait limit; the GET afterwards still gets the whole file from the same route.
  server.Route("/file.bin", Answer::File(12345).HoldOpen(milliseconds(5000)));
  client.Head(server.Url("/file.bin"));
  EXPECT_EQ(client.Response.ContentLength, 12345);
  EXPECT_EQ(Get("/file.bin"), test_support::FileBytes(12345));
}

// ---------------------------------------------------------------------------
// HEAD and the content length

// The rule for each value is tested with the answer's header on its own;
// here HEAD must report it for each answer afresh, without waiting for a body.
TEST_F(HttpClient, HeadReportsTheContentLengthRule) {
  struct Case {
    const char* header;  // null: no Content-Length at all
    std::int32_t expected;
  };
  const std::array<Case, 4> cases{{
      {nullptr, -1},
      {" 123 ", 123},
      {"-5", -5},
      {"2147483648", -1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(missing)");
    std::string answer = "HTTP/1.1 200 OK\r\n";
    if (c.header) answer += std::string("Content-Length: ") + c.header + "\r\n";
    answer += "\r\n";
    // The connection stays open: a HEAD that waited for a body would run into
    // the data-wait limit and fail.
    server.Enqueue(Answer::Raw(answer).HoldOpen(milliseconds(5000)));
    // Set to 42 beforehand, so a HEAD that left the previous value in place would be caught; a
    // missing header must reset it to -1.
    client.Response.ContentLength = 42;
    client.Head(server.Url("/h"));
    EXPECT_EQ(client.Response.ContentLength, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(HttpClient, UnresolvableHostFailsAtTheLookUp) {
  TMemoryStream buffer;
  // Names under the reserved .invalid domain never resolve, so the failure comes from the lookup
  // and not from the connect.
  EXPECT_THROW(client.Get("http://nothing-here.invalid/update.ini", buffer),
               platform::HttpResolveError);
  EXPECT_THROW(client.Head("http://nothing-here.invalid/update.ini"), platform::HttpResolveError);
}

TEST_F(HttpClient, RefusedConnectionFailsAtTheConnect) {
  std::uint16_t closed_port = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    // Port 0 lets the system pick a free port. The acceptor closes at the end of this block,
    // leaving a port with nothing listening on it, so the connect is refused.
    closed_port = acceptor.local_endpoint().port();
  }
  TMemoryStream buffer;
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(closed_port) + "/x", buffer),
               platform::HttpConnectError);
}

TEST_F(HttpClient, ConnectionAttemptEndsAtItsLimitWhileServicingTheWindow) {
  test_support::UnansweredPort port;
  // The helper's port has to leave a connect hanging; where the kernel answers instead, the
  // timeout cannot be reached, and the test skips.
  if (!port.Hangs()) GTEST_SKIP() << "the kernel here answers even a full listen queue";
  ServiceLog log;
  log.anti_freeze.OnlyWhenIdle = false;
  TIdHTTP patient(&log.anti_freeze);
  patient.ConnectTimeout = milliseconds(700);
  TMemoryStream buffer;
  const auto start = Clock::now();
  EXPECT_THROW(patient.Get("http://127.0.0.1:" + std::to_string(port.Port()) + "/x", buffer),
               platform::HttpConnectTimeout);
  EXPECT_LE(log.LongestGap(start, Clock::now()), milliseconds(125));
  // With a 700 ms limit and no gap over 125 ms, the run needs at least 5 calls: 700 / 125 is 5.6,
  // that is 6 gaps and so 5 calls between them.
  EXPECT_GE(log.calls.size(), 5u);
}

TEST_F(HttpClient, AnswersCutShortFailAtTheirStage) {
  struct Case {
    const char* name;
    Answer answer;
    bool header_stage;  // else the body's
  };
  // The header stage also covers complete headers that do not parse, such as a two-digit status. A
  // body whose size line holds no hex number fails at the body stage.
  const std::vector<Case> cases{
      {"nothing at all", Answer::Raw(""), true},
      {"status line cut", Answer::Raw("HTTP/1.1 200 O"), true},
      {"header block cut", Answer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"), true},
      {"no HTTP answer", Answer::Raw("hello there\r\n\r\n"), true},
      {"status code of two digits", Answer::Raw("HTTP/1.1 20 OK\r\n\r\n"), true},
      {"length cut short", Answer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"),
       false},
      {"file cut short", Answer::File(3 * 1024 * 1024).CutAfter(1024 * 1024), false},
      {"chunk cut short",
       Answer::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\nhalf"), false},
      {"chunk size line cut",
       Answer::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1"), false},
      {"last chunk missing",
       Answer::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"), false},
      {"trailer cut",
       Answer::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n"), false},
      {"chunk size no number",
       Answer::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Enqueue(c.answer);
    TMemoryStream buffer;
    try {
      client.Get(server.Url("/cut"), buffer);
      // Reaching this line means Get returned normally. Any exception other than the two caught
      // below propagates and fails the test.
      ADD_FAILURE() << "succeeded";
    } catch (const platform::HttpHeaderError&) {
      EXPECT_TRUE(c.header_stage);
    } catch (const platform::HttpBodyError&) {
      EXPECT_FALSE(c.header_stage);
    }
    // Even when a whole megabyte arrived before the cut, none of it is left in the destination.
    EXPECT_EQ(buffer.Size(), 0u);
  }
}

TEST_F(HttpClient, SilentServerEndsTheWaitAtTheDataLimit) {
  // A 300 ms limit against 10 s stalls: a limit that did not act would hang far past it. The cases
  // stall before the header, inside a length body, inside a chunked body, and after a complete
  // until-close body, which only ends when the connection closes.
  client.DataWaitLimit = milliseconds(300);
  const std::vector<Answer> answers{
      Answer::Ok("late").DelayBefore(milliseconds(10000)),
      Answer::File(4000).StallAfter(100, milliseconds(10000)),
      Answer::File(4000, Answer::Framing::kChunked).StallAfter(2000, milliseconds(10000)),
      Answer::File(4000, Answer::Framing::kUntilClose).HoldOpen(milliseconds(10000)),
  };
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    server.Enqueue(answers[i]);
    TMemoryStream buffer;
    EXPECT_THROW(client.Get(server.Url("/slow"), buffer), platform::HttpReadTimeout);
    EXPECT_EQ(buffer.Size(), 0u);
  }
  // A header block that stops half-way.
  server.Enqueue(Answer::Raw("HTTP/1.1 200 OK\r\n").HoldOpen(milliseconds(10000)));
  // HEAD is held to the same limit while it waits for the rest of a header block.
  EXPECT_THROW(client.Head(server.Url("/slow")), platform::HttpReadTimeout);
}

TEST_F(HttpClient, AnnouncedBodiesBeyondMemoryFailAsMemoryExhausted) {
  // Beyond any address space: refused without an attempt to allocate.
  server.Enqueue(Answer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999\r\n\r\nx"));
  EXPECT_THROW(Get("/huge"), platform::HttpOutOfMemory);
  // GTEST_SKIP ends the test here, after the first case has already run.
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer aborts on an allocation this size";
  // 64 TiB: the allocation itself fails.
  server.Enqueue(Answer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 70368744177664\r\n\r\nx"));
  EXPECT_THROW(Get("/huge"), platform::HttpOutOfMemory);
}

// A body may take at most the memory the system had available when the
// request started (or the limit a caller sets): an answer announcing more is
// refused before anything is allocated, one that never ends fails once it
// reaches the limit, instead of growing until the system kills the process.
TEST_F(HttpClient, BodiesEndAtTheMemoryTheSystemCanGive) {
  const std::uint64_t available = platform::AvailableMemory();
  ASSERT_GT(available, 0u);
  // The announced length is 1 GiB more than the memory available at this moment, so it is refused
  // before anything is allocated.
  server.Enqueue(Answer::Raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                             std::to_string(available + (std::uint64_t{1} << 30)) + "\r\n\r\nx"));
  EXPECT_THROW(Get("/more-than-available"), platform::HttpOutOfMemory);

  client.BodyMemoryLimit = 1 << 20;
  // An 8 GiB chunked body, a 1 TiB until-close body, and a length of one byte past the 1 MiB
  // limit: each must fail with at most 1 MiB read.
  const std::vector<Answer> endless{
      Answer::File(std::uint64_t{1} << 33, Answer::Framing::kChunked),
      Answer::File(std::uint64_t{1} << 40, Answer::Framing::kUntilClose),
      Answer::File((1 << 20) + 1),
  };
  for (std::size_t i = 0; i < endless.size(); ++i) {
    SCOPED_TRACE(i);
    server.Enqueue(endless[i]);
    TMemoryStream buffer;
    EXPECT_THROW(client.Get(server.Url("/endless"), buffer), platform::HttpOutOfMemory);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_LE(client.Response.BodyBytes, std::uint64_t{1} << 20);
  }
  // Up to the limit itself, a body arrives whole.
  server.Enqueue(Answer::File(1 << 20, Answer::Framing::kChunked));
  // A body of exactly the limit succeeds, so the limit is inclusive.
  EXPECT_EQ(Get("/at-the-limit"), test_support::FileBytes(1 << 20));
}

// ---------------------------------------------------------------------------
// Cookies

TEST_F(HttpClient, CookiesGoBackOnLaterRequestsOfTheSameClientOnly) {
  // Three cookies with different scopes: path "/", path "/dir", and Secure, which plain http never
  // sends back.
  server.Route("/set", Answer::Ok("")
                           .Header("Set-Cookie: session=abc; Path=/")
                           .Header("Set-Cookie: deep=1; Path=/dir")
                           .Header("Set-Cookie: secret=2; Secure"));
  server.Route("/dir/page", Answer::Ok(""));
  server.Route("/other", Answer::Ok(""));
  Get("/set");
  Get("/dir/page");
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  // Both matching cookies go back in one Cookie line, the one with the longer path first; the
  // Secure cookie is never sent.
  EXPECT_EQ(LastRaw(), "GET /dir/page HTTP/1.1\r\n" + FixedHeaders(host) +
                           "Cookie: deep=1; session=abc\r\n\r\n");
  client.Head(server.Url("/other"));
  // /other lies outside /dir, so only the cookie with path "/" goes back; HEAD carries cookies
  // just as GET does.
  EXPECT_EQ(LastRaw(),
            "HEAD /other HTTP/1.1\r\n" + FixedHeaders(host) + "Cookie: session=abc\r\n\r\n");

  // A second client starts with an empty jar: cookies stay with the client that received them.
  TIdHTTP stranger(nullptr);
  TMemoryStream buffer;
  stranger.Get(server.Url("/dir/page"), buffer);
  EXPECT_EQ(LastRaw(), "GET /dir/page HTTP/1.1\r\n" + FixedHeaders(host) + "\r\n");
}

TEST_F(HttpClient, FailedAnswersSetCookiesTooAndExpiryDeletes) {
  server.Enqueue(Answer::Redirect(302, "/elsewhere").Header("Set-Cookie: a=1"));
  server.Enqueue(Answer::Status(404).Header("Set-Cookie: b=2"));
  server.Enqueue(Answer::Ok("").Header("Set-Cookie: a=gone; Max-Age=0"));
  server.Enqueue(Answer::Ok(""));
  EXPECT_THROW(Get("/one"), platform::HttpStatusError);
  EXPECT_THROW(Get("/two"), platform::HttpStatusError);
  Get("/three");
  // The third request (index 2) carries cookies stored from the 302 and the 404, in the order they
  // were set.
  EXPECT_NE(server.Requests()[2].raw.find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
  Get("/four");
  // Max-Age=0 removed a, so the fourth request sends only b.
  EXPECT_NE(LastRaw().find("\r\nCookie: b=2\r\n"), std::string::npos);
}

// A bare CR or a NUL that an answer slips into a cookie never reaches a
// later request's header lines.
TEST_F(HttpClient, CookiesWithControlBytesNeverGoBackOut) {
  using namespace std::string_literals;
  // A bare CR inside a value. The answer ends its lines with bare LF, so the CR is not a line end.
  server.Enqueue(Answer::Raw("HTTP/1.1 200 OK\nSet-Cookie: a=\rb\n\n"));
  // The `s` literal keeps the bytes after the embedded NUL, which would otherwise end the string.
  server.Enqueue(Answer::Raw("HTTP/1.1 200 OK\nSet-Cookie: n=\0x\nContent-Length: 0\n\n"s));
  server.Enqueue(Answer::Ok(""));
  Get("/one");
  Get("/two");
  Get("/three");
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  // Exact equality shows that no Cookie line goes out at all: both cookies were dropped whole.
  EXPECT_EQ(LastRaw(), "GET /three HTTP/1.1\r\n" + FixedHeaders(host) + "\r\n");
}

// ---------------------------------------------------------------------------
// Bodies handed to a destination as they arrive

// Keeps what it is given, and throws StopHere once it holds `stop_at` bytes.
struct StopHere {};
struct Collector : platform::TStream {
  std::string bytes;
  std::size_t stop_at = SIZE_MAX;
  void Write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    // The check runs after appending, so `bytes` may end up longer than `stop_at` by part of one
    // write. The default SIZE_MAX never stops.
    if (bytes.size() >= stop_at) throw StopHere{};
  }
};

TEST_F(HttpClient, DestinationTakesEveryByteInEachFraming) {
  constexpr std::uint64_t kSize = (3 << 20) + 7;
  for (const auto framing :
       {Answer::Framing::kContentLength, Answer::Framing::kChunked, Answer::Framing::kUntilClose}) {
    SCOPED_TRACE(static_cast<int>(framing));
    server.Enqueue(Answer::File(kSize, framing));
    Collector destination;
    client.Get(server.Url("/f"), destination);
    // EXPECT_TRUE on == keeps a failure from printing 3 MiB strings.
    EXPECT_TRUE(destination.bytes == test_support::FileBytes(kSize));
    // BodyBytes counts the decoded body, which here equals its size, whatever the framing.
    EXPECT_EQ(client.Response.BodyBytes, kSize);
  }
}

TEST_F(HttpClient, DestinationAbortsAnEndlessBodyWithItsOwnException) {
  server.Enqueue(Answer::File(std::uint64_t{1} << 40, Answer::Framing::kUntilClose));
  Collector destination;
  destination.stop_at = 1 << 20;
  const auto start = Clock::now();
  // The destination's own exception type comes out of Get unchanged, not wrapped in an HttpError.
  EXPECT_THROW(client.Get(server.Url("/endless"), destination), StopHere);
  // At once, not at the end of a wait for data.
  EXPECT_LT(Clock::now() - start, client.DataWaitLimit);

  // The client is free again for the next request.
  server.Enqueue(Answer::Ok("next"));
  // After the abort the same client sends another request and gets its answer.
  EXPECT_EQ(Get("/next"), "next");
}

// A ranged GET: the rest is asked for with the validator; a partial answer
// goes on at the asked byte only when it is exactly that rest, a whole one
// starts the destination over; from byte 0 it is the plain GET.
TEST_F(HttpClient, RangedGetAsksForTheRestAndTellsWhereTheBodyStarts) {
  struct Starting final : platform::TStream {
    std::vector<std::uint64_t> starts;
    std::string bytes;
    // StartAt tells the destination at which byte of the file the body it is about to receive
    // begins.
    void StartAt(std::uint64_t offset) override { starts.push_back(offset); }
    void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  };
  const auto partial = [](const std::string& range) {
    return std::move(Answer::Status(206, "6789").Header("Content-Range: " + range));
  };
  struct Case {
    const char* what;
    Answer answer;
    std::vector<std::uint64_t> starts;  // empty: HttpRangeError, no body read
  };
  std::vector<Case> cases;
  // Only "bytes 6-9/10" is exactly the rest after byte 6. A 200 is the whole file and starts the
  // destination over at 0. A different start, a last byte short of the end, an unknown total, or a
  // missing Content-Range all throw before any byte is written.
  cases.push_back({"the rest", partial("bytes 6-9/10"), {6}});
  cases.push_back({"the whole file", Answer::Ok("0123456789"), {0}});
  cases.push_back({"from another byte", partial("bytes 5-8/10"), {}});
  cases.push_back({"not to the end", partial("bytes 6-9/11"), {}});
  cases.push_back({"an unknown total", partial("bytes 6-9/*"), {}});
  cases.push_back({"no Content-Range", Answer::Status(206, "6789"), {}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.Enqueue(std::move(c.answer));
    Starting destination;
    if (c.starts.empty()) {
      // The range is asked from byte 6, with "\"v1\"" as the validator that goes into If-Range.
      EXPECT_THROW(client.Get(server.Url("/f"), destination, {6, "\"v1\""}),
                   platform::HttpRangeError);
      EXPECT_EQ(destination.bytes, "");
    } else {
      client.Get(server.Url("/f"), destination, {6, "\"v1\""});
      EXPECT_EQ(destination.starts, c.starts);
    }
    // Every ranged request, whether it succeeds or fails, ends its header with the Range and
    // If-Range lines.
    EXPECT_NE(LastRaw().find("\r\nRange: bytes=6-\r\nIf-Range: \"v1\"\r\n\r\n"), std::string::npos);
  }

  // From byte 0, the plain request; the validator prefers a strong ETag.
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  // Each row lists the answer headers and the validator the client must keep: a strong ETag wins,
  // a weak W/ ETag falls back to Last-Modified, and with neither the validator is empty.
  const std::pair<std::vector<std::string>, std::string> validators[] = {
      {{"ETag: \"e\"", "Last-Modified: Mon"}, "\"e\""},
      {{"ETag: W/\"e\"", "Last-Modified: Mon"}, "Mon"},
      {{}, ""},
  };
  for (const auto& [headers, validator] : validators) {
    Answer answer = Answer::Ok("0123456789");
    for (const std::string& header : headers) answer.Header(header);
    server.Enqueue(std::move(answer));
    Starting destination;
    client.Get(server.Url("/f"), destination, {0, "\"v1\""});
    // From byte 0, neither Range nor If-Range is sent, and the destination is never told a start.
    EXPECT_EQ(LastRaw(), "GET /f HTTP/1.1\r\n" + FixedHeaders(host) + "\r\n");
    EXPECT_TRUE(destination.starts.empty());
    EXPECT_EQ(client.Response.Validator, validator);
  }
}

// A server that answers "ok" to every request and keeps each connection for
// the next, or, with `says_close`, answers "Connection: close" and closes;
// it counts connections and requests, and stops after 10 s at the latest.
class KeepingServer {
 public:
  explicit KeepingServer(bool says_close) : says_close_(says_close) {
    Accept();
    // The server thread runs the io_context for at most 10 s, so a client that hangs cannot hold
    // the test forever.
    thread_ = std::thread([this] { io_.run_for(std::chrono::seconds(10)); });
  }
  ~KeepingServer() {
    // stop() ends run_for early; the join must follow it, or the thread could still be touching
    // members being destroyed.
    io_.stop();
    thread_.join();
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/f";
  }

  std::atomic<int> connections{0};
  // Both counters are atomics because the server thread increments them while the test thread
  // reads them.
  std::atomic<int> requests{0};

 private:
  using tcp = boost::asio::ip::tcp;
  struct Session {
    // Each session is held by shared_ptr captures, which keep the socket and both buffers alive
    // until its last handler has run.
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    boost::asio::streambuf in;
    std::string out;
  };

  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      // An error, as when the acceptor closes on stop(), ends the accept loop; otherwise the loop
      // re-arms itself after each connection.
      if (ec) return;
      ++connections;
      Serve(std::make_shared<Session>(std::move(socket)));
      Accept();
    });
  }

  void Serve(const std::shared_ptr<Session>& session) {
    boost::asio::async_read_until(
        session->socket, session->in, "\r\n\r\n",
        [this, session](boost::system::error_code ec, std::size_t size) {
          if (ec) return;
          // The requests carry no body, so reading up to the empty line takes one whole request.
          // consume drops exactly that, and any bytes read beyond it stay in the streambuf for the
          // next request.
          session->in.consume(size);
          ++requests;
          // The answer is kept in the session because async_write needs its buffer to outlive the
          // call until the write completes.
          session->out = std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") +
                         (says_close_ ? "Connection: close\r\n" : "") + "\r\nok";
          boost::asio::async_write(session->socket, boost::asio::buffer(session->out),
                                   [this, session](boost::system::error_code error, std::size_t) {
                                     if (error) return;
                                     if (says_close_) {
                                       session->socket.close(error);
                                     } else {
                                       // Without "Connection: close" the server waits for the next
                                       // request on the same socket, which is what a kept
                                       // connection needs.
                                       Serve(session);
                                     }
                                   });
        });
  }

  const bool says_close_;
  boost::asio::io_context io_;
  // The acceptor is built from io_, so io_ must be declared before it. Port 0 picks a free port.
  tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread_;
};

// A client told to keep its connection sends the next request on it while
// the server allows; a server that closes a kept connection unannounced
// costs only a new connection, never the request.
TEST_F(HttpClient, AKeptConnectionCarriesTheNextRequests) {
  struct Case {
    bool keep_alive;
    bool server_says_close;
    int connections;
  } cases[] = {{true, false, 1}, {true, true, 3}, {false, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keep_alive) + std::to_string(c.server_says_close));
    KeepingServer keeping(c.server_says_close);
    TIdHTTP kept(nullptr);
    kept.KeepAlive = c.keep_alive;
    for (int i = 0; i < 3; ++i) {
      TMemoryStream buffer;
      kept.Get(keeping.Url(), buffer);
      EXPECT_EQ(buffer.View(), "ok");
    }
    EXPECT_EQ(keeping.connections, c.connections);
    EXPECT_EQ(keeping.requests, 3);
  }

  client.KeepAlive = true;
  for (const char* body : {"a", "b", "c"}) {
    server.Enqueue(Answer::Ok(body));
    EXPECT_EQ(Get("/next"), body);
  }
  // Three requests for three answers: none was lost, and none was sent twice.
  EXPECT_EQ(server.RequestCount(), 3u);
}

// ---------------------------------------------------------------------------
// Servicing the window

TEST_F(HttpClient, SlowAnswerKeepsTheWindowServiced) {
  ServiceLog log;
  log.anti_freeze.OnlyWhenIdle = false;
  TIdHTTP serviced(&log.anti_freeze);
  // After a 600 ms delay, 1000 bytes arrive in pieces of 200 every 200 ms, about 1.6 s in all; the
  // window may never go more than 250 ms unserviced.
  server.Enqueue(Answer::File(1000).DelayBefore(milliseconds(600)).Trickle(200, milliseconds(200)));
  TMemoryStream buffer;
  const auto start = Clock::now();
  serviced.Get(server.Url("/slow"), buffer);
  const auto end = Clock::now();
  EXPECT_EQ(buffer.View(), test_support::FileBytes(1000));
  EXPECT_LE(log.LongestGap(start, end), milliseconds(250));

  // An inactive anti-freeze hands nothing to the window.
  log.calls.clear();
  // Once inactive, the anti-freeze must receive no call even though the answer is delayed by 300
  // ms.
  log.anti_freeze.Active = false;
  server.Enqueue(Answer::Ok("x").DelayBefore(milliseconds(300)));
  serviced.Get(server.Url("/slow"), buffer);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(HttpClient, CallbackMayNotReenterButMayUseAnotherClient) {
  bool nested_refused = false;
  std::string nested_body;
  TIdHTTP* self = nullptr;
  bool once = false;
  TIdAntiFreeze anti_freeze([&] {
    // The callback fires many times while the outer request waits; `once` confines the nested
    // requests to the first call.
    if (once) return;
    once = true;
    TMemoryStream buffer;
    try {
      // The client that is already inside Get must refuse a nested request with an HttpError
      // instead of reentering.
      self->Get(server.Url("/inner"), buffer);
    } catch (const platform::HttpError&) {
      nested_refused = true;
    }
    TIdHTTP other(nullptr);
    // A different client with no anti-freeze may run a full request from inside the callback.
    other.Get(server.Url("/inner"), buffer);
    nested_body = std::string(buffer.View());
  });
  TIdHTTP outer(&anti_freeze);
  self = &outer;
  // The 300 ms delay makes the outer Get wait long enough for the callback to run at least once.
  server.Route("/outer", Answer::Ok("outer body").DelayBefore(milliseconds(300)));
  server.Route("/inner", Answer::Ok("inner body"));
  TMemoryStream buffer;
  outer.Get(server.Url("/outer"), buffer);
  EXPECT_EQ(buffer.View(), "outer body");
  EXPECT_TRUE(nested_refused);
  EXPECT_EQ(nested_body, "inner body");
}

}  // namespace
