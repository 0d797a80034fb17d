// The HTTP client's answer-header rules on any bytes a server may send
// before the body: where the header block ends, the status line and fields,
// and the body framing they announce.
//
// Input: the bytes as received; the last byte also tells in what pieces
// they arrive (its value plus one bytes each).
//
// Properties:
// - the block's end is found where a complete block ends (after LF LF or
//   LF CR LF), and searching piece by piece, as the client does while bytes
//   arrive, finds the same end as one search over all of them;
// - reading the block ignores whatever follows its end;
// - a status read lies in 0 to 999; every field name and value has no blank
//   or control byte at either end and no LF;
// - the framing is none for 204; a length framing has a length above 0,
//   which the "Content-Length" field states when it is within 32 bits;
// - the reported length is the 32-bit reading of the first such field, -1
//   without one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "platform/HttpAnswerHeader.hpp"

namespace {

using platform::HttpBodyFraming;

bool TrimmedLine(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  if (text.empty()) return true;
  return static_cast<unsigned char>(text.front()) > ' ' &&
         static_cast<unsigned char>(text.back()) > ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size - 1);
  const std::size_t piece = std::size_t{data[size - 1]} + 1;

  const std::size_t end = platform::FindAnswerHeaderEnd(bytes);
  if (end != std::string_view::npos) {
    FUZZ_CHECK(end <= bytes.size() && end >= 2);
    const std::string_view block = bytes.substr(0, end);
    FUZZ_CHECK(block.ends_with("\n\n") || block.ends_with("\n\r\n"));
    // No earlier end: the first empty line closes the block.
    FUZZ_CHECK(platform::FindAnswerHeaderEnd(bytes.substr(0, end - 1)) == std::string_view::npos);
  }

  // Piece by piece, each search starting three bytes before the previous
  // search's end, as the client scans what it has received.
  std::size_t scanned = 0;
  std::size_t piecewise = std::string_view::npos;
  for (std::size_t received = std::min(piece, bytes.size());;) {
    piecewise = platform::FindAnswerHeaderEnd(bytes.substr(0, received), scanned);
    if (piecewise != std::string_view::npos || received == bytes.size()) break;
    scanned = received < 3 ? 0 : received - 3;
    received = std::min(received + piece, bytes.size());
  }
  FUZZ_CHECK(piecewise == end);

  if (end == std::string_view::npos) return 0;
  const auto header = platform::ParseAnswerHeader(bytes);
  const auto block_only = platform::ParseAnswerHeader(bytes.substr(0, end));
  FUZZ_CHECK(header.has_value() == block_only.has_value());
  if (!header) return 0;
  FUZZ_CHECK(header->status == block_only->status && header->fields == block_only->fields);
  FUZZ_CHECK(header->status >= 0 && header->status <= 999);
  for (const auto& [name, value] : header->fields) {
    FUZZ_CHECK(TrimmedLine(name) && TrimmedLine(value));
  }

  const HttpBodyFraming framing = header->BodyFraming();
  const std::string* length_field = header->Find("Content-Length");
  if (header->status == 204) FUZZ_CHECK(framing.kind == HttpBodyFraming::Kind::kNone);
  if (framing.kind == HttpBodyFraming::Kind::kLength) {
    FUZZ_CHECK(framing.length > 0 && length_field != nullptr);
    const std::int32_t stated = platform::ContentLengthValue(*length_field);
    if (stated > 0) FUZZ_CHECK(framing.length == static_cast<std::uint64_t>(stated));
  } else {
    FUZZ_CHECK(framing.length == 0);
  }
  FUZZ_CHECK(header->ReportedContentLength() ==
             (length_field ? platform::ContentLengthValue(*length_field) : -1));
  return 0;
}
