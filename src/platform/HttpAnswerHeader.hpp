// The answer-header rules of the HTTP client: where the header block of an
// answer ends, how its status line and fields are read, and what they say
// about the body and its length. Lenient as common clients are: bare LF line
// ends, folded lines and lines without a colon are taken. Pure text work,
// apart from any network code, so that it can be tested and fed arbitrary
// bytes on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

/// How the body of a successful answer to a GET is delimited.
struct HttpBodyFraming {
  enum class Kind {
    /// No body at all.
    kNone,
    /// Exactly `length` bytes.
    kLength,
    /// The chunked coding.
    kChunked,
    /// Everything up to the server's close of the connection.
    kUntilClose,
  };
  Kind kind = Kind::kUntilClose;
  /// For kLength the announced length, above 0 (a number beyond any memory
  /// is held at about 9.2e17); 0 for every other kind.
  std::uint64_t length = 0;
};

/// The status line and the header fields of one answer.
struct HttpAnswerHeader {
  /// The status code: the status line's three digits, 0 to 999.
  int status = 0;
  /// Every field in the order received, as name and value, each with the
  /// spaces and control bytes around it removed. A folded line (one that
  /// starts with a space or tab) is added to the value before it after one
  /// space; a line without a colon is left out.
  std::vector<std::pair<std::string, std::string>> fields;

  /// The value of the first field named `name` in any ASCII case; null when
  /// there is none. Never fails.
  const std::string* Find(std::string_view name) const;

  /// How the body that follows is delimited: none for status 204; else the
  /// "Content-Length" when it is above 0; else the chunked coding when a
  /// "Transfer-Encoding" field lists "chunked" (any case) among its
  /// comma-separated codings; else none for a "Content-Length" of 0; else up
  /// to the close (no "Content-Length", a negative one or one that is no
  /// number). "Content-Length" is read as by ContentLengthValue, without its
  /// 32-bit limit. Never fails.
  HttpBodyFraming BodyFraming() const;

  /// The "Content-Length" as the client reports it after a request:
  /// ContentLengthValue of the first such field; -1 when there is none.
  /// Never fails.
  std::int32_t ReportedContentLength() const;
};

/// A "Content-Range" value of a partial answer: "bytes <first>-<last>/<total>",
/// decimal numbers, blanks around the value and around "-" and "/" allowed
/// ("bytes" in any case); nothing for anything else (an unknown total "*",
/// the last byte before the first or not below the total, a number beyond
/// 64 bits). Never fails.
struct HttpContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};
std::optional<HttpContentRange> ParseContentRange(std::string_view value);

/// The end of the header block in `data`, just past the empty line that
/// closes it (CR LF CR LF, or with bare LF line ends as well); npos while it
/// is incomplete. The search starts at `from`, which lets a caller that
/// receives the block piece by piece skip what it has searched already; it
/// must leave the last three bytes searched before to be searched again.
/// Never fails.
std::size_t FindAnswerHeaderEnd(std::string_view data, std::size_t from = 0);

/// Reads one answer's header block, the status line first. Its end is the
/// first empty line (FindAnswerHeaderEnd); whatever follows it is ignored.
/// The status line must be "HTTP/", a digit, ".", a digit, one or more
/// spaces and three digits, followed by nothing or by a space and any reason
/// text; lines end with LF, a CR before it dropped. Returns nothing when the
/// block (empty included) is no HTTP answer. Fails only with std::bad_alloc.
std::optional<HttpAnswerHeader> ParseAnswerHeader(std::string_view block);

/// Reads a "Content-Length" value as the client reports it: spaces and
/// control bytes around it removed, an optional sign, decimal digits, within
/// the signed 32-bit range; -1 otherwise (2147483648 and above included). A
/// negative value stays. Never fails.
std::int32_t ContentLengthValue(std::string_view value);

}  // namespace platform
