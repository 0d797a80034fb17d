// The failures of an HTTP request, one class for each stage that can fail.
// Apart from the client, the address parser raises them, so they stand
// on their own, free of any network code.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

/// Every failure of a request; the subclasses name the stage that failed.
/// The message is English and names the stage and the address's host.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The address is not "http://host[:port][/rest]" (another scheme, no or an
/// empty host, a port that is no number from 1 to 65535, or a CR, LF or NUL
/// byte anywhere, which could not be sent as one request line).
class HttpAddressError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// The host name could not be resolved.
class HttpResolveError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// The connection was refused or the host could not be reached.
class HttpConnectError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// No connection stood within the connection limit (120000 ms unless changed).
class HttpConnectTimeout : public HttpError {
 public:
  using HttpError::HttpError;
};

/// The request could not be sent (the connection failed while writing).
class HttpSendError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// The server closed or broke the connection before a complete status line
/// and header block, or sent something that is no HTTP answer, or a header
/// block above 1 MiB.
class HttpHeaderError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// The body was cut short: the connection ended before the announced
/// "Content-Length", or inside the chunked coding, or the chunked coding was
/// malformed.
class HttpBodyError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// No byte arrived (or could be sent) within the data-wait limit (60 s unless
/// changed) while the request waited on the server.
class HttpReadTimeout : public HttpError {
 public:
  using HttpError::HttpError;
};

/// A ranged GET was answered 206 with a "Content-Range" that is not the rest
/// of the file from the asked byte on ("bytes <from>-<last>/<last + 1>"). Its
/// body was not read: its bytes would not continue those held.
class HttpRangeError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// Memory ran out while the body was stored (std::bad_alloc), or the body,
/// announced or as received, is larger than the memory the system had
/// available when the request started.
class HttpOutOfMemory : public HttpError {
 public:
  using HttpError::HttpError;
};

/// The answer arrived but is no success: a status outside 200 to 299, or a
/// "Location" header with any status. Its body was not read.
class HttpStatusError : public HttpError {
 public:
  HttpStatusError(const std::string& message, int status_code, bool has_location)
      : HttpError(message), status_code_(status_code), has_location_(has_location) {}
  /// The answer's status code.
  int StatusCode() const { return status_code_; }
  /// True when the answer carried a "Location" header.
  bool HasLocation() const { return has_location_; }

 private:
  int status_code_;
  bool has_location_;
};

}  // namespace platform
