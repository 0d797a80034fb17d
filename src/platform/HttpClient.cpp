// The only translation unit that includes Asio and Beast in the core: each
// one that does costs seconds of compile time.
#include "platform/HttpClient.hpp"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/AsciiText.hpp"
#include "platform/CodePage.hpp"
#include "platform/HttpAddress.hpp"
#include "platform/HttpAnswerHeader.hpp"
#include "platform/SystemMemory.hpp"

namespace platform {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The window is serviced at least this often while a request waits, however
// long the anti-freeze's own slices are.
constexpr milliseconds kLongestSlice{50};
// One read from the socket; also the step by which a body of unknown length
// grows the buffer's reading area.
constexpr std::size_t kReadSize = 256 * 1024;

// More than any process can address (user space spans 2^47 bytes): a body
// announced above this is refused as memory exhausted without trying.
constexpr std::uint64_t kLargestBody = std::uint64_t{1} << 47;

constexpr std::string_view kContentType = "text/html";
constexpr std::string_view kAccept = "text/html, */*";
constexpr std::string_view kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

// ---------------------------------------------------------------------------
// The body, handed through Beast's parser straight to the caller's destination.

// Stands for whatever the destination threw; the exception itself is kept
// in the sink and thrown again once the parser has returned, so that it
// never crosses Beast's code.
const error_code kDestinationFailed =
    boost::system::errc::make_error_code(boost::system::errc::operation_canceled);

// Where the parser hands a body, and what came of it. It lives with the
// request rather than in the parser, so that what arrived is known however
// the body ends.
struct BodySink {
  TStream* destination = nullptr;
  std::uint64_t delivered = 0;
  std::exception_ptr failure;
};

struct StreamBody {
  struct value_type {
    BodySink* sink = nullptr;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    // The parser makes its reader when it is made itself, before the sink
    // is named, so the reader looks it up only when the body starts.
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
      ec = {};
      if (!length) return;
      try {
        body_.sink->destination->Expect(*length);
      } catch (...) {
        body_.sink->failure = std::current_exception();
        ec = kDestinationFailed;
      }
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      BodySink& sink = *body_.sink;
      std::size_t taken = 0;
      for (const auto piece : beast::buffers_range_ref(buffers)) {
        if (piece.size() == 0) continue;
        try {
          sink.destination->Write(static_cast<const char*>(piece.data()), piece.size());
        } catch (...) {
          sink.failure = std::current_exception();
          ec = kDestinationFailed;
          return taken;
        }
        taken += piece.size();
        sink.delivered += piece.size();
      }
      return taken;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// Runs `grow`, which takes memory; memory that cannot be had, or a size
// beyond what a container can hold, is memory exhausted, told by `message`
// (called only then: `grow` runs for every piece of a body).
template <class Grow, class Message>
decltype(auto) GrowOrRunOut(Grow&& grow, Message&& message) {
  try {
    return grow();
  } catch (const std::bad_alloc&) {
    throw HttpOutOfMemory(message());
  } catch (const std::length_error&) {
    throw HttpOutOfMemory(message());
  }
}

// A receive buffer in memory as a destination: bounded by what the system
// could give when the request started, its growth failing as memory
// exhausted, before the system's own out-of-memory handling can strike.
class MemoryDestination final : public TStream {
 public:
  MemoryDestination(TMemoryStream& buffer, std::uint64_t limit, std::string where)
      : buffer_(buffer), limit_(limit), where_(std::move(where)) {}

  // A known length sizes the buffer once, so a large body never grows it
  // step by step (and never needs twice its size while growing).
  // A length beyond the process's address space is out of memory too, rather
  // than cut down to a smaller size_t (32-bit builds).
  void Expect(std::uint64_t length) override {
    if (length > limit_ || length > std::numeric_limits<std::size_t>::max()) OutOfMemory();
    GrowOrRunOut([&] { buffer_.Reserve(static_cast<std::size_t>(length)); },
                 [this] { return Message(); });
  }

  void Write(const char* data, std::size_t size) override {
    if (size > limit_ - std::min<std::uint64_t>(limit_, buffer_.Size())) OutOfMemory();
    GrowOrRunOut([&] { buffer_.Write(data, size); }, [this] { return Message(); });
  }

 private:
  std::string Message() const { return where_ + ": memory ran out while storing the body"; }
  [[noreturn]] void OutOfMemory() const { throw HttpOutOfMemory(Message()); }

  TMemoryStream& buffer_;
  const std::uint64_t limit_;
  const std::string where_;
};

}  // namespace

// The client's connection: closed after each request, unless it is kept
// for the next one to the same peer.
struct HttpConnection {
  asio::io_context io{1};
  tcp::socket socket{io};
  // "host:port" as resolved, while the socket is open.
  std::string peer;

  void Close() {
    error_code ignored;
    socket.close(ignored);
    peer.clear();
  }
};

namespace {

// ---------------------------------------------------------------------------
// One exchange on one connection, driven on the calling thread in slices.

class Exchange {
 public:
  Exchange(const TIdAntiFreeze* anti_freeze, milliseconds connect_limit, milliseconds data_limit,
           HttpConnection& connection, std::string where)
      : anti_freeze_(anti_freeze),
        connect_limit_(connect_limit),
        data_limit_(data_limit),
        io_(connection.io),
        socket_(connection.socket),
        where_(std::move(where)) {}

  const std::string& Where() const { return where_; }

  tcp::resolver::results_type Resolve(const HttpAddress& address) {
    // Blocking: a name look-up services nothing, which the window can bear.
    tcp::resolver resolver(io_);
    error_code ec;
    auto results = resolver.resolve(address.resolve_host, std::to_string(address.port),
                                    tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) {
      throw HttpResolveError(where_ + ": the host name could not be resolved (" +
                             (ec ? ec.message() : std::string("no address")) + ")");
    }
    return results;
  }

  void Connect(const tcp::resolver::results_type& endpoints) {
    const Outcome outcome = Await(
        [&](auto on_done) {
          asio::async_connect(
              socket_, endpoints,
              [on_done](const error_code& ec, const tcp::endpoint&) mutable { on_done(ec, 0); });
        },
        connect_limit_, ConnectSlice());
    if (outcome.timed_out) {
      throw HttpConnectTimeout(where_ + ": no connection within " +
                               std::to_string(connect_limit_.count()) + " ms");
    }
    if (outcome.ec) {
      throw HttpConnectError(where_ + ": the connection failed (" + outcome.ec.message() + ")");
    }
  }

  void Send(const std::string& request) {
    const Outcome outcome =
        Await([&](auto on_done) { asio::async_write(socket_, asio::buffer(request), on_done); },
              data_limit_, DataSlice());
    if (outcome.timed_out) {
      throw HttpReadTimeout(where_ + ": the request could not be sent within " +
                            std::to_string(data_limit_.count()) + " ms");
    }
    if (outcome.ec) {
      throw HttpSendError(where_ + ": the request could not be sent (" + outcome.ec.message() +
                          ")");
    }
    Service(true);
  }

  // Reads what has arrived, up to `room`, waiting for at least one byte.
  // Returns 0 at the server's orderly close; throws `Error` for a broken
  // connection, with `stage` in its message.
  template <class Error>
  std::size_t ReadSome(asio::mutable_buffer room, std::string_view stage) {
    const Outcome outcome = Await([&](auto on_done) { socket_.async_read_some(room, on_done); },
                                  data_limit_, DataSlice());
    if (outcome.timed_out) {
      throw HttpReadTimeout(where_ + ": no data from the server for " +
                            std::to_string(data_limit_.count()) + " ms while reading the " +
                            std::string(stage));
    }
    if (outcome.ec == asio::error::eof) return 0;
    if (outcome.ec) {
      throw Error(where_ + ": the connection broke while reading the " + std::string(stage) + " (" +
                  outcome.ec.message() + ")");
    }
    Service(true);
    return outcome.bytes;
  }

 private:
  struct Outcome {
    error_code ec;
    std::size_t bytes = 0;
    bool timed_out = false;
  };

  milliseconds DataSlice() const {
    return anti_freeze_
               ? std::clamp(milliseconds(anti_freeze_->IdleTimeOut), milliseconds(1), kLongestSlice)
               : kLongestSlice;
  }

  milliseconds ConnectSlice() const {
    return anti_freeze_ ? std::clamp(anti_freeze_->ConnectSlice(), milliseconds(1), kLongestSlice)
                        : kLongestSlice;
  }

  void Service(bool data_moved) const {
    if (anti_freeze_) anti_freeze_->DoProcess(data_moved);
  }

  // Runs ready handlers first, so that data that arrived while the window was
  // being serviced counts even when the slice is already over.
  void RunUntil(const bool& done, Clock::time_point until) {
    if (io_.stopped()) io_.restart();
    io_.poll();
    while (!done && Clock::now() < until) {
      if (io_.stopped()) io_.restart();
      io_.run_one_until(until);
    }
  }

  // Starts one operation and waits for it in slices, servicing the window
  // after each slice without a result. The handlers run only inside this
  // function, never inside the anti-freeze's callback, so whatever the
  // callback does cannot meet a half-finished handler.
  template <class Start>
  Outcome Await(Start&& start, milliseconds limit, milliseconds slice) {
    Outcome outcome;
    bool done = false;
    start([&outcome, &done](const error_code& ec, std::size_t bytes) {
      outcome.ec = ec;
      outcome.bytes = bytes;
      done = true;
    });
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
      RunUntil(done, std::min(Clock::now() + slice, deadline));
      if (done) return outcome;
      if (Clock::now() >= deadline) {
        error_code ignored;
        socket_.close(ignored);
        while (!done) {
          if (io_.stopped()) io_.restart();
          io_.run_one();
        }
        outcome.timed_out = true;
        return outcome;
      }
      Service(false);
    }
  }

  const TIdAntiFreeze* anti_freeze_;
  milliseconds connect_limit_;
  milliseconds data_limit_;
  asio::io_context& io_;
  tcp::socket& socket_;
  std::string where_;
};

std::string ComposeRequest(std::string_view method, const HttpAddress& address,
                           const std::string& cookies, const TIdHTTP::TRange& range) {
  std::string request;
  request.reserve(256 + address.target.size() + address.host.size() + cookies.size());
  request.append(method).append(" ").append(address.target).append(" HTTP/1.1\r\n");
  request.append("Content-Type: ").append(kContentType).append("\r\n");
  request.append("Host: ").append(address.host);
  if (address.port != 80) request.append(":").append(std::to_string(address.port));
  request.append("\r\n");
  request.append("Accept: ").append(kAccept).append("\r\n");
  request.append("User-Agent: ").append(kUserAgent).append("\r\n");
  if (!cookies.empty()) request.append("Cookie: ").append(cookies).append("\r\n");
  if (range.from > 0) {
    request.append("Range: bytes=").append(std::to_string(range.from)).append("-\r\n");
    if (!range.validator.empty()) {
      request.append("If-Range: ").append(range.validator).append("\r\n");
    }
  }
  request.append("\r\n");
  return request;
}

std::string CookiePath(const std::string& target) { return target.substr(0, target.find('?')); }

// Room for the next read; the receive buffer's own growth, as a body's,
// counts as memory exhausted.
asio::mutable_buffer Room(Exchange& exchange, beast::flat_buffer& received) {
  return GrowOrRunOut(
      [&] { return received.prepare(kReadSize); },
      [&] { return exchange.Where() + ": memory ran out while reading the answer"; });
}

// The limit of a body held in memory: `configured`, or when that is 0 what
// the system can give now, never more than the largest body. Measured when
// the request starts: what the system can give then is what a body in
// memory may take, so that an answer without end (or announcing more than
// fits) fails as memory exhausted instead of swapping the machine to a halt
// or waking the system's out-of-memory killer.
std::uint64_t MemoryBodyLimit(std::uint64_t configured) {
  std::uint64_t limit = configured == 0 ? AvailableMemory() : configured;
  if (limit == 0 || limit > kLargestBody) limit = kLargestBody;
  return limit;
}

// Reads up to the end of the answer's header block and parses it; what
// came after the block stays in `received`, the start of the body.
HttpAnswerHeader ReadAnswerHeader(Exchange& exchange, beast::flat_buffer& received) {
  std::size_t scanned = 0;
  std::size_t header_end = std::string_view::npos;
  for (;;) {
    const std::string_view data(static_cast<const char*>(received.data().data()), received.size());
    header_end = FindAnswerHeaderEnd(data, scanned);
    if (header_end != std::string_view::npos) break;
    if (data.size() > TIdHTTP::kMaxHeaderBytes) {
      throw HttpHeaderError(exchange.Where() + ": the answer's header block exceeds 1 MiB");
    }
    scanned = data.size() < 3 ? 0 : data.size() - 3;
    const std::size_t got =
        exchange.ReadSome<HttpHeaderError>(Room(exchange, received), "answer's header");
    if (got == 0) {
      throw HttpHeaderError(exchange.Where() +
                            ": the server closed the connection before the status " +
                            "line and header block were complete");
    }
    received.commit(got);
  }
  std::optional<HttpAnswerHeader> parsed = ParseAnswerHeader(
      std::string_view(static_cast<const char*>(received.data().data()), header_end));
  if (!parsed) throw HttpHeaderError(exchange.Where() + ": the answer is no HTTP answer");
  received.consume(header_end);
  return std::move(*parsed);
}

// Only a status from 200 to 299 without a "Location" header is a success.
void RefuseUnlessSuccess(const HttpAnswerHeader& header, const std::string& where) {
  const bool has_location = header.Find("Location") != nullptr;
  if (header.status < 200 || header.status > 299 || has_location) {
    throw HttpStatusError(where + ": the server answered " + std::to_string(header.status) +
                              (has_location ? " with a \"Location\" header" : ""),
                          header.status, has_location);
  }
}

// What names the answer's version of the file: a weak ETag may not stand
// in an "If-Range", so the date then does.
std::string ValidatorOf(const HttpAnswerHeader& header) {
  const std::string* etag = header.Find("ETag");
  if (etag && !etag->empty() && !etag->starts_with("W/")) return *etag;
  const std::string* modified = header.Find("Last-Modified");
  return modified ? *modified : std::string();
}

// Where the body of an answer to a ranged GET belongs: the rest from
// `from` on only when the server says so exactly.
std::uint64_t BodyStart(const HttpAnswerHeader& header, std::uint64_t from,
                        const std::string& where) {
  if (header.status != 206) return 0;
  const std::string* value = header.Find("Content-Range");
  const auto range = value ? ParseContentRange(*value) : std::nullopt;
  if (!range || range->first != from || range->last + 1 != range->total) {
    throw HttpRangeError(where + ": the partial answer's \"Content-Range\" (" +
                         (value ? *value : std::string("none")) + ") is not the rest from byte " +
                         std::to_string(from));
  }
  return from;
}

// Hands the body of a successful answer to `sink`'s destination. Beast's
// parser takes the framing; it is given a header of our own making that
// states only the framing chosen by our rules, so that its stricter checks
// of the real header block (odd lengths, both a length and chunked) cannot
// overrule them.
void ReadBody(Exchange& exchange, beast::flat_buffer& received, const HttpBodyFraming& framing,
              BodySink& sink) {
  using Kind = HttpBodyFraming::Kind;
  if (framing.kind == Kind::kNone) return;
  std::string stated = "HTTP/1.1 200 OK\r\n";
  if (framing.kind == Kind::kLength) {
    stated += "Content-Length: " + std::to_string(framing.length) + "\r\n";
  } else if (framing.kind == Kind::kChunked) {
    stated += "Transfer-Encoding: chunked\r\n";
  }
  stated += "\r\n";

  http::response_parser<StreamBody> parser;
  parser.body_limit(boost::none);
  parser.eager(true);
  parser.get().body().sink = &sink;
  error_code ec;
  // The announced length reaches the destination here, as the header ends.
  parser.put(asio::buffer(stated), ec);
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (ec || !parser.is_header_done()) {
    throw HttpError(exchange.Where() + ": internal framing failed (" + ec.message() + ")");
  }
  if (parser.is_done()) return;

  auto fail = [&](const error_code& error) {
    if (sink.failure) std::rethrow_exception(sink.failure);
    if (error == http::error::partial_message) {
      throw HttpBodyError(exchange.Where() + ": the server closed the connection before the " +
                          "body was complete");
    }
    throw HttpBodyError(exchange.Where() + ": the body's coding is malformed (" + error.message() +
                        ")");
  };

  for (;;) {
    while (received.size() > 0 && !parser.is_done()) {
      const std::size_t used = parser.put(received.data(), ec);
      received.consume(used);
      if (ec == http::error::need_more) break;
      if (ec) fail(ec);
      if (used == 0) break;
    }
    if (parser.is_done()) return;
    const std::size_t got =
        exchange.ReadSome<HttpBodyError>(Room(exchange, received), "answer's body");
    if (got == 0) {
      parser.put_eof(ec);
      if (ec) fail(ec);
      return;
    }
    received.commit(got);
  }
}

}  // namespace

TIdHTTP::TIdHTTP(const TIdAntiFreeze* anti_freeze) : anti_freeze_(anti_freeze) {}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, TStream& destination) {
  Request("GET", url, &destination, nullptr, TRange());
}

void TIdHTTP::Get(const std::string& url, TStream& destination, const TRange& range) {
  Request("GET", url, &destination, nullptr, range);
}

void TIdHTTP::Get(const std::string& url, TMemoryStream& buffer) {
  buffer.Clear();
  try {
    Request("GET", url, nullptr, &buffer, TRange());
  } catch (...) {
    buffer = TMemoryStream();
    throw;
  }
}

void TIdHTTP::Head(const std::string& url) { Request("HEAD", url, nullptr, nullptr, TRange()); }

void TIdHTTP::Request(const char* method, const std::string& url, TStream* destination,
                      TMemoryStream* buffer, const TRange& range) {
  if (busy_) throw HttpError("HTTP: a request is already running on this client");
  busy_ = true;
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  Response = ResponseInfo{};
  const std::uint64_t body_limit = buffer ? MemoryBodyLimit(BodyMemoryLimit) : 0;

  const HttpAddress address = ParseHttpAddress(url, SystemCodePage());
  const std::string where = std::string("HTTP ") + method + " " + address.host + ":" +
                            std::to_string(address.port) + address.target;
  std::optional<MemoryDestination> memory;
  BodySink sink;
  sink.destination = destination;
  if (buffer) sink.destination = &memory.emplace(*buffer, body_limit, where);
  // What did arrive still tells a caller how far a cut-short body got.
  struct Tally {
    const std::uint64_t& from;
    std::uint64_t& to;
    ~Tally() { to = from; }
  } tally{sink.delivered, Response.BodyBytes};

  const CookieOrigin origin{address.host, CookiePath(address.target), false};
  const std::string request = ComposeRequest(
      method, address, cookies_.CookieHeader(origin, std::chrono::system_clock::now()), range);

  if (!connection_) connection_ = std::make_unique<HttpConnection>();
  HttpConnection& connection = *connection_;
  const std::string peer = address.resolve_host + ":" + std::to_string(address.port);
  bool reused = KeepAlive && connection.socket.is_open() && connection.peer == peer;
  if (!reused) connection.Close();
  // Whatever ends the request early leaves the connection in no state to
  // be used again.
  struct Closer {
    HttpConnection& connection;
    bool keep = false;
    ~Closer() {
      if (!keep) connection.Close();
    }
  } closer{connection};
  Exchange exchange(anti_freeze_, ConnectTimeout, DataWaitLimit, connection, where);
  beast::flat_buffer received;
  std::optional<HttpAnswerHeader> answered;
  while (!answered) {
    if (!reused) {
      exchange.Connect(exchange.Resolve(address));
      connection.peer = peer;
    }
    try {
      exchange.Send(request);
      answered = ReadAnswerHeader(exchange, received);
    } catch (const HttpSendError&) {
      if (!reused) throw;
    } catch (const HttpHeaderError&) {
      if (!reused || received.size() > 0) throw;
    }
    // A kept connection that the server closed while it was idle: the
    // request goes once more on a new one.
    if (!answered) {
      connection.Close();
      reused = false;
    }
  }
  const HttpAnswerHeader& header = *answered;

  // Cookies count whatever the outcome, as with any browser.
  const auto now = std::chrono::system_clock::now();
  for (const auto& [name, value] : header.fields) {
    if (EqualsNoCase(name, "Set-Cookie")) cookies_.SetCookie(value, origin, now);
  }
  Response.ResponseCode = header.status;
  Response.ContentLength = header.ReportedContentLength();
  RefuseUnlessSuccess(header, where);
  Response.Validator = ValidatorOf(header);
  if (range.from > 0) destination->StartAt(BodyStart(header, range.from, where));
  if (!sink.destination) return;
  const HttpBodyFraming framing = header.BodyFraming();
  ReadBody(exchange, received, framing, sink);
  const std::string* connection_field = header.Find("Connection");
  closer.keep = KeepAlive && framing.kind != HttpBodyFraming::Kind::kUntilClose &&
                received.size() == 0 &&
                !(connection_field && EqualsNoCase(*connection_field, "close"));
}

}  // namespace platform
