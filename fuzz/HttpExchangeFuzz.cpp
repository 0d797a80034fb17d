// The HTTP client's whole exchange against a server on 127.0.0.1 inside the
// fuzzer's process that answers with the input's bytes: the body framing as
// it arrives through a real socket, and what the client sends after a
// server has set its cookies.
//
// Input (FuzzedDataProvider): the bytes of the first answer (a string), then
// those of the second (the rest). One client makes two GET requests, one
// answer each; the server closes each connection after its answer.
//
// Properties:
// - a body the client reports is never longer than what the server sent
//   after the header block, and never holds bytes from after the body's
//   end: with a length it is exactly those first bytes (and only when all
//   arrived), up to the close it is everything that followed, in the chunked
//   coding it is what a plain decoder of the chunks gives;
// - a request the client sends is always one request: it ends with the first
//   empty line, and its request line and header lines hold no CR, LF or NUL
//   but their line ends, whatever the earlier answer set (cookies included);
// - the client fails only with HttpError.
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "FuzzCheck.hpp"
#include "platform/HttpAnswerHeader.hpp"
#include "platform/HttpClient.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Far below libFuzzer's memory limit, far above any input's body.
constexpr std::uint64_t kBodyLimit = 16 << 20;
constexpr std::size_t kLongestRequest = 64 * 1024;

// Answers each connection with the answer handed over for it, after reading
// the request up to its first empty line; keeps the request's bytes.
class Server {
 public:
  Server() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Serve(); });
    thread_.detach();
  }

  std::uint16_t Port() const { return port_; }

  void SetAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    request_.reset();
  }

  // The request of the connection just served; waits until it was read.
  std::string TakeRequest() {
    std::unique_lock lock(mutex_);
    served_.wait(lock, [this] { return request_.has_value(); });
    std::string request = std::move(*request_);
    request_.reset();
    return request;
  }

 private:
  void Serve() {
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) continue;
      std::string request;
      char piece[4096];
      while (request.size() < kLongestRequest && request.find("\r\n\r\n") == std::string::npos) {
        const std::size_t got = socket.read_some(asio::buffer(piece), ec);
        if (ec) break;
        request.append(piece, got);
      }
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      asio::write(socket, asio::buffer(answer), ec);
      socket.shutdown(tcp::socket::shutdown_send, ec);
      // Whatever the client still sends (nothing, for one request) is read
      // to its close, so that the close never turns into a reset that would
      // cut the answer short.
      while (!ec) {
        const std::size_t got = socket.read_some(asio::buffer(piece), ec);
        if (!ec) request.append(piece, got);
      }
      socket.close(ec);
      {
        std::lock_guard lock(mutex_);
        request_ = std::move(request);
      }
      served_.notify_all();
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable served_;
  std::string answer_;
  std::optional<std::string> request_;
};

// The chunked coding read plainly: hexadecimal size, an extension after ';'
// up to CR LF, the data and CR LF, until the size 0; nothing when the bytes
// are no complete coding by this strict reading.
std::optional<std::string> Dechunk(std::string_view rest) {
  std::string body;
  for (;;) {
    const std::size_t line_end = rest.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view size_text = rest.substr(0, line_end);
    size_text = size_text.substr(0, std::min(size_text.find(';'), size_text.size()));
    if (size_text.empty() || size_text.size() > 15) return std::nullopt;
    std::uint64_t size = 0;
    for (char c : size_text) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      size = size * 16 + static_cast<std::uint64_t>(digit);
    }
    rest.remove_prefix(line_end + 2);
    if (size == 0) return body;
    if (rest.size() < size + 2 || rest.substr(size, 2) != "\r\n") return std::nullopt;
    body.append(rest.substr(0, size));
    rest.remove_prefix(size + 2);
  }
}

void CheckBody(std::string_view answer, std::string_view body) {
  const std::size_t end = platform::FindAnswerHeaderEnd(answer);
  FUZZ_CHECK(end != std::string_view::npos);
  const auto header = platform::ParseAnswerHeader(answer.substr(0, end));
  FUZZ_CHECK(header.has_value());
  const std::string_view rest = answer.substr(end);
  FUZZ_CHECK(body.size() <= rest.size());
  using Kind = platform::HttpBodyFraming::Kind;
  const platform::HttpBodyFraming framing = header->BodyFraming();
  switch (framing.kind) {
    case Kind::kNone:
      FUZZ_CHECK(body.empty());
      break;
    case Kind::kLength:
      FUZZ_CHECK(framing.length <= rest.size() && body == rest.substr(0, framing.length));
      break;
    case Kind::kUntilClose:
      FUZZ_CHECK(body == rest);
      break;
    case Kind::kChunked:
      if (const auto plain = Dechunk(rest)) {
        if (body != *plain) {
          std::fprintf(stderr, "body %s\nplain %s\n", fuzz::Escaped(body).c_str(),
                       fuzz::Escaped(*plain).c_str());
        }
        FUZZ_CHECK(body == *plain);
      }
      break;
  }
}

void CheckRequest(std::string_view request) {
  const std::size_t end = request.find("\r\n\r\n");
  if (end == std::string_view::npos || end + 4 != request.size()) {
    std::fprintf(stderr, "request: %s\n", fuzz::Escaped(request).c_str());
    FUZZ_CHECK(!"the request is not one request ending at its first empty line");
  }
  const std::string_view lines = request.substr(0, end + 2);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const char c = lines[at];
    const bool line_end = (c == '\r' && at + 1 < lines.size() && lines[at + 1] == '\n') ||
                          (c == '\n' && at > 0 && lines[at - 1] == '\r');
    if ((c == '\r' || c == '\n' || c == '\0') && !line_end) {
      std::fprintf(stderr, "request: %s\n", fuzz::Escaped(request).c_str());
      FUZZ_CHECK(!"a CR, LF or NUL inside a request line or header line");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: its thread waits in accept for the process's life.
  static Server& server = *new Server;
  FuzzedDataProvider input(data, size);
  const std::string first = input.ConsumeRandomLengthString(size);
  const std::string second = input.ConsumeRemainingBytesAsString();

  platform::TIdHTTP client(nullptr);
  client.DataWaitLimit = std::chrono::milliseconds(5000);
  client.BodyMemoryLimit = kBodyLimit;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) +
                          "/quorvicomdata/update/tolvier/update.ini";
  for (const std::string* answer : {&first, &second}) {
    server.SetAnswer(*answer);
    platform::TMemoryStream buffer;
    bool succeeded = false;
    try {
      client.Get(url, buffer);
      succeeded = true;
    } catch (const platform::HttpError&) {
      FUZZ_CHECK(buffer.Size() == 0);
    }
    CheckRequest(server.TakeRequest());
    const std::size_t end = platform::FindAnswerHeaderEnd(*answer);
    if (end != std::string::npos) {
      FUZZ_CHECK(client.Response.BodyBytes <= answer->size() - end);
    }
    if (succeeded) CheckBody(*answer, buffer.View());
  }
  return 0;
}
