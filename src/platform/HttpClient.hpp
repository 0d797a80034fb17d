// The HTTP client: one HTTP/1.1 request at a time, on the calling thread,
// over a connection of its own that is closed when the request ends (or kept
// for the next request, when asked), with the window serviced through the
// anti-freeze while it waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/AntiFreeze.hpp"
#include "platform/CookieStore.hpp"
#include "platform/HttpErrors.hpp"
#include "platform/MemoryStream.hpp"
#include "platform/Stream.hpp"

namespace platform {

/// The client's connection (HttpClient.cpp).
struct HttpConnection;

/// An HTTP/1.1 client in the manner of the updater's component: fixed request
/// headers, no redirects, no proxy, a cookie store of its own for its whole
/// lifetime. Each request resolves the host (blocking, without servicing),
/// connects (servicing the window in slices), sends the request in one piece
/// and reads the answer on a new connection, closed when the request ends
/// (unless KeepAlive keeps it for the next request).
/// Requests run on the calling thread; the anti-freeze is called between
/// slices of at most 50 ms (and never longer than its own slice settings)
/// and after each piece of data sent or received.
class TIdHTTP {
 public:
  /// The longest a connection attempt may take in all.
  static constexpr std::chrono::milliseconds kConnectTimeout{120000};
  /// The longest wait for the next byte from (or to) the server.
  static constexpr std::chrono::milliseconds kDataWaitLimit{60000};
  /// The longest header block accepted.
  static constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

  /// `anti_freeze` may be null: then nothing is serviced while waiting. It is
  /// not used before the first request, so it may be constructed after the
  /// client, and it must outlive every request.
  explicit TIdHTTP(const TIdAntiFreeze* anti_freeze);
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  /// GET of `url`, its body handed to `destination` piece by piece as it
  /// arrives (see TStream), never held whole. Returns only on success (status
  /// 200 to 299 without "Location"), once the whole body went to
  /// `destination` and is known complete: delimited by a "Content-Length"
  /// above 0, else by the chunked coding, else by the server's close; no byte
  /// for 204 and for a "Content-Length" of 0. Throws a subclass of HttpError
  /// on every failure of the exchange (a body cut short or malformed after
  /// some bytes went to `destination` included: what it took is then the
  /// caller's to drop), whatever `destination`'s Write threw, unchanged, or
  /// whatever the anti-freeze's callback throws. A request started on this
  /// client while one runs (from the callback) throws HttpError.
  void Get(const std::string& url, TStream& destination);

  /// The rest of a file whose first `from` bytes a caller holds already, and
  /// the validator ("ETag" or "Last-Modified", see ResponseInfo) of the
  /// answer they came from, empty when it gave none.
  struct TRange {
    std::uint64_t from = 0;
    std::string validator;
  };

  /// GET of the rest of `url` from byte `range.from` on, as Get into a
  /// TStream otherwise. With `from` above 0 the request adds "Range:
  /// bytes=<from>-", and "If-Range: <validator>" when there is one, and the
  /// destination is told where the body starts (TStream::StartAt): at
  /// `from` for a 206 whose "Content-Range" is exactly the rest of the file
  /// from `from` on, at 0 for any other success (the whole file). A 206 with
  /// any other "Content-Range" throws HttpRangeError before the body is read.
  /// With `from` 0 it is the plain Get, byte for byte.
  void Get(const std::string& url, TStream& destination, const TRange& range);

  /// GET of `url` into `buffer` (emptied when called). Returns only on
  /// success (status 200 to 299 without "Location"), the body in `buffer`:
  /// delimited by a "Content-Length" above 0, else by the chunked coding,
  /// else by the server's close; empty for 204 and for a "Content-Length" of 0.
  /// Throws a subclass of HttpError on every failure (the buffer is then left
  /// empty; a body beyond BodyMemoryLimit, or memory that cannot be had while
  /// it is read, is HttpOutOfMemory), or whatever the anti-freeze's callback throws. A request
  /// started on this client while one runs (from the callback) throws HttpError.
  void Get(const std::string& url, TMemoryStream& buffer);

  /// HEAD of `url`; success and failures as for Get, no body ever read.
  /// Afterwards Response tells the answer's status and "Content-Length".
  void Head(const std::string& url);

  /// What the last request learnt of its answer. Reset when a request starts.
  struct ResponseInfo {
    /// The status code of the last answer; 0 when none arrived.
    int ResponseCode = 0;
    /// The "Content-Length" of the last answer: the header's value with
    /// surrounding blanks removed, as a signed 32-bit number; -1 when missing or
    /// no such number (2147483648 and above included). A negative value stays.
    std::int32_t ContentLength = -1;
    /// How many bytes of the body the last GET handed on, also when it then
    /// failed (a body cut short); 0 for HEAD and when no body arrived.
    std::uint64_t BodyBytes = 0;
    /// What names this version of the file for a later ranged GET (TRange):
    /// a strong "ETag" as sent, else the "Last-Modified" date; empty when the
    /// last successful answer gave neither.
    std::string Validator;
  };
  ResponseInfo Response;

  /// The connection limit; kConnectTimeout unless a test shortens it.
  std::chrono::milliseconds ConnectTimeout = kConnectTimeout;
  /// The data-wait limit; kDataWaitLimit unless a test shortens it.
  std::chrono::milliseconds DataWaitLimit = kDataWaitLimit;
  /// The most bytes the body of a GET into a TMemoryStream may take; 0, the
  /// default, stands for the physical memory available when the request
  /// starts (AvailableMemory). A body announced or grown beyond it fails with
  /// HttpOutOfMemory. A GET into a TStream has no such limit: its
  /// destination decides.
  std::uint64_t BodyMemoryLimit = 0;
  /// Keeps the connection open after a GET whose body was read to its
  /// announced end (by "Content-Length" or the chunked coding) when the
  /// server does not answer "Connection: close", and sends the next request
  /// to the same host and port on it; when the server has closed it
  /// meanwhile (the request cannot be sent, or the connection ends before
  /// any byte of the answer), the request goes once more on a new
  /// connection. The requests are the same bytes either way. False, the
  /// default: every request on a connection of its own.
  bool KeepAlive = false;

 private:
  // A GET hands its body to `destination`, or when `buffer` is given, to
  // that buffer within the memory limit; a HEAD gives neither.
  void Request(const char* method, const std::string& url, TStream* destination,
               TMemoryStream* buffer, const TRange& range);

  const TIdAntiFreeze* anti_freeze_;
  CookieStore cookies_;
  std::unique_ptr<HttpConnection> connection_;
  bool busy_ = false;
};

}  // namespace platform
