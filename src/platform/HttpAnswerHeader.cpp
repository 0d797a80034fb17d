#include "platform/HttpAnswerHeader.hpp"

#include <algorithm>
#include <limits>

#include "platform/AsciiText.hpp"

namespace platform {

namespace {

// Blanks as the header rules take them: every byte up to and including the
// space, so a stray control byte around a value never spoils it.
std::string_view TrimSpaceAndControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// An optional sign and decimal digits, saturating far beyond any range the
// callers test; nothing when the text is no such number.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = TrimSpaceAndControls(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kCeiling = std::numeric_limits<std::int64_t>::max() / 10 - 10;
  const auto value = SaturatingDecimal(text, kCeiling);
  if (!value) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
}

bool NamesChunked(const HttpAnswerHeader& header) {
  for (const auto& [name, value] : header.fields) {
    if (!EqualsNoCase(name, "Transfer-Encoding")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (EqualsNoCase(TrimSpaceAndControls(rest.substr(0, comma)), "chunked")) return true;
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  return false;
}

}  // namespace

const std::string* HttpAnswerHeader::Find(std::string_view name) const {
  for (const auto& field : fields) {
    if (EqualsNoCase(field.first, name)) return &field.second;
  }
  return nullptr;
}

HttpBodyFraming HttpAnswerHeader::BodyFraming() const {
  using Kind = HttpBodyFraming::Kind;
  if (status == 204) return {Kind::kNone, 0};
  const std::string* length_field = Find("Content-Length");
  // -1 stands for a missing or odd length: neither a length nor empty.
  const std::int64_t length =
      length_field ? ParseInteger(*length_field).value_or(-1) : std::int64_t{-1};
  if (length > 0) return {Kind::kLength, static_cast<std::uint64_t>(length)};
  if (NamesChunked(*this)) return {Kind::kChunked, 0};
  if (length == 0) return {Kind::kNone, 0};
  return {Kind::kUntilClose, 0};
}

std::int32_t HttpAnswerHeader::ReportedContentLength() const {
  const std::string* length = Find("Content-Length");
  return length ? ContentLengthValue(*length) : -1;
}

std::size_t FindAnswerHeaderEnd(std::string_view data, std::size_t from) {
  for (std::size_t i = data.find('\n', from); i != std::string_view::npos;
       i = data.find('\n', i + 1)) {
    if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
    if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

std::optional<HttpAnswerHeader> ParseAnswerHeader(std::string_view block) {
  std::vector<std::string_view> lines;
  while (!block.empty()) {
    const std::size_t end = std::min(block.find('\n'), block.size());
    std::string_view line = block.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    block.remove_prefix(std::min(end + 1, block.size()));
  }
  if (lines.empty()) return std::nullopt;

  // "HTTP/" digit "." digit, blanks, three digits, then a blank and the reason
  // or nothing.
  std::string_view status_line = lines.front();
  if (status_line.size() < 12 || status_line.substr(0, 5) != "HTTP/") return std::nullopt;
  if (!IsAsciiDigit(status_line[5]) || status_line[6] != '.' || !IsAsciiDigit(status_line[7])) {
    return std::nullopt;
  }
  status_line.remove_prefix(8);
  if (status_line.empty() || status_line.front() != ' ') return std::nullopt;
  while (!status_line.empty() && status_line.front() == ' ') status_line.remove_prefix(1);
  if (status_line.size() < 3 || !IsAsciiDigit(status_line[0]) || !IsAsciiDigit(status_line[1]) ||
      !IsAsciiDigit(status_line[2]) || (status_line.size() > 3 && status_line[3] != ' ')) {
    return std::nullopt;
  }
  HttpAnswerHeader header;
  header.status =
      (status_line[0] - '0') * 100 + (status_line[1] - '0') * 10 + (status_line[2] - '0');

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) break;
    if ((line.front() == ' ' || line.front() == '\t') && !header.fields.empty()) {
      // An obsolete folded line continues the previous value. The space
      // joins two pieces only: a value that was empty, or a continuation
      // that is, must not gain a blank at either end.
      std::string& value = header.fields.back().second;
      const std::string_view continuation = TrimSpaceAndControls(line);
      if (!value.empty() && !continuation.empty()) value += ' ';
      value += continuation;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a field; ignored as lenient readers do
    header.fields.emplace_back(std::string(TrimSpaceAndControls(line.substr(0, colon))),
                               std::string(TrimSpaceAndControls(line.substr(colon + 1))));
  }
  return header;
}

std::int32_t ContentLengthValue(std::string_view value) {
  const auto number = ParseInteger(value);
  if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
      *number > std::numeric_limits<std::int32_t>::max()) {
    return -1;
  }
  return static_cast<std::int32_t>(*number);
}

namespace {

// Decimal digits only, blanks around them dropped, within 64 bits.
std::optional<std::uint64_t> RangeNumber(std::string_view text) {
  text = TrimSpaceAndControls(text);
  constexpr std::uint64_t kCeiling = std::numeric_limits<std::uint64_t>::max() / 10 - 10;
  const auto value = SaturatingDecimal(text, kCeiling);
  if (!value || *value >= kCeiling) return std::nullopt;
  return value;
}

}  // namespace

std::optional<HttpContentRange> ParseContentRange(std::string_view value) {
  value = TrimSpaceAndControls(value);
  constexpr std::string_view kUnit = "bytes";
  if (value.size() <= kUnit.size() || !EqualsNoCase(value.substr(0, kUnit.size()), kUnit) ||
      static_cast<unsigned char>(value[kUnit.size()]) > ' ') {
    return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  const auto first = RangeNumber(value.substr(0, dash));
  const auto last = RangeNumber(value.substr(dash + 1, slash - dash - 1));
  const auto total = RangeNumber(value.substr(slash + 1));
  if (!first || !last || !total || *last < *first || *last >= *total) return std::nullopt;
  return HttpContentRange{*first, *last, *total};
}

}  // namespace platform
