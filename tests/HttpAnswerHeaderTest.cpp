// The HTTP client's answer-header rules, on their own: no socket is opened.
#include "platform/HttpAnswerHeader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using platform::FindAnswerHeaderEnd;
using platform::HttpAnswerHeader;
using platform::ParseAnswerHeader;
using Kind = platform::HttpBodyFraming::Kind;

// FindAnswerHeaderEnd returns npos when the data holds no empty line that closes the header block
// yet, so the tables use this name for a block that is still incomplete.
constexpr std::size_t kIncomplete = std::string_view::npos;

// The header of an answer made of `status_line` and `fields` (each line ending
// in CR LF), which must parse.
HttpAnswerHeader Header(const std::string& fields,
                        const std::string& status_line = "HTTP/1.1 200 OK") {
  // The block closes with one empty line after the fields. For example, Header("A: 1\r\n") parses
  // "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n", and Header("") parses a status line followed directly by
  // the empty line.
  const std::string block = status_line + "\r\n" + fields + "\r\n";
  const auto header = ParseAnswerHeader(block);
  // Throwing, instead of returning some default header, keeps a table row whose text does not
  // parse from passing by accident; gtest reports the uncaught exception as a failure of the test
  // that called it.
  if (!header) throw std::runtime_error("no HTTP answer: " + block);
  return *header;
}

TEST(HttpAnswerHeader, FindsTheEndOfTheBlock) {
  struct Case {
    std::string data;
    std::size_t from;
    // The offset just past the empty line, where the body starts. For "HTTP/1.1 200
    // OK\r\n\r\nbody" the status line takes 15 bytes and CR LF CR LF takes 4 more, so the end is
    // 19.
    std::size_t end;
  };
  // Bare LF and CR LF may mix. In the third row, 15 + 2 bytes of status line end, plus "A: 1\n"
  // (5) and a final CR LF (2), gives 24. A lone CR after the last line, as in the sixth row, does
  // not yet end the block.
  const std::array<Case, 9> cases{{
      {"HTTP/1.1 200 OK\r\n\r\nbody", 0, 19},
      {"HTTP/1.1 200 OK\nA: 1\n\nbody", 0, 22},
      {"HTTP/1.1 200 OK\r\nA: 1\n\r\n", 0, 24},
      {"HTTP/1.1 200 OK\r\n\nbody", 0, 18},
      {"HTTP/1.1 200 OK\r\nA: 1\r\n", 0, kIncomplete},
      {"HTTP/1.1 200 OK\r\n\r", 0, kIncomplete},
      {"", 0, kIncomplete},
      // Resumed three bytes before the end of what was searched before.
      {"HTTP/1.1 200 OK\r\n\r\n", 15, 19},
      {"\n\n", 0, 2},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // `from` lets a caller search again from near where an earlier search stopped, once more data
    // has arrived, without rescanning the whole buffer.
    EXPECT_EQ(FindAnswerHeaderEnd(c.data, c.from), c.end);
  }
}

TEST(HttpAnswerHeader, StatusLine) {
  struct Case {
    std::string block;
    std::optional<int> status;  // nothing: no HTTP answer
  };
  // A status line is accepted only when it is "HTTP/" in capitals, then digit, dot, digit, then
  // one or more spaces, then exactly three digits followed by a space or the line end. Neither the
  // version nor the code is range-checked: 2.0 and 999 pass, and 000 gives status 0. A tab as the
  // separator, or any byte before "HTTP", rejects the line.
  const std::array<Case, 17> cases{{
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
      {"HTTP/1.1 200\r\n\r\n", 200},
      {"HTTP/1.1   301 Moved\r\n\r\n", 301},
      {"HTTP/2.0 999 \r\n\r\n", 999},
      {"HTTP/1.1 000 Zero\n\n", 0},
      {"hello there\r\n\r\n", std::nullopt},
      {"HTTP/1.1 20 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1 2000\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1\t200 OK\r\n\r\n", std::nullopt},
      {"HTTP/11 200 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.x 200 OK\r\n\r\n", std::nullopt},
      {"http/1.1 200 OK\r\n\r\n", std::nullopt},
      {"\r\nHTTP/1.1 200 OK\r\n\r\n", std::nullopt},
      {" HTTP/1.1 200 OK\r\n\r\n", std::nullopt},
      {"", std::nullopt},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const auto header = ParseAnswerHeader(c.block);
    // An ASSERT here stops the case before `*c.status` below could be read from an empty optional.
    ASSERT_EQ(header.has_value(), c.status.has_value());
    if (header) {
      EXPECT_EQ(header->status, *c.status);
    }
  }
}

TEST(HttpAnswerHeader, FieldsInOrderTrimmedFoldedAndFoundInAnyCase) {
  // The seventh line holds no colon and is dropped. " : " before a value still names "set-cookie",
  // and parsing stops at the empty line, so "After" is outside the block.
  const auto header = ParseAnswerHeader(
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: a=1\r\n"
      "X-A:\t 1 \x01\r\n"
      "  2\r\n"
      "\tthree  \r\n"
      "not a field\r\n"
      "set-cookie : b=2\r\n"
      "Empty:\r\n"
      "\r\n"
      "After: the block\r\n");
  ASSERT_TRUE(header);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Set-Cookie", "a=1"}, {"X-A", "1 2 three"}, {"set-cookie", "b=2"}, {"Empty", ""}};
  // Fields keep their order and repeated names. Continuation lines starting with a space or tab
  // join the value before them with single blanks, and the blanks and the \x01 control byte at the
  // ends of each piece are trimmed, which gives "1 2 three".
  EXPECT_EQ(header->fields, expected);
  // Find matches the whole name in any case and returns the value of the first field with that
  // name, or null when there is none. A prefix such as "Set-Cooki" does not match.
  ASSERT_NE(header->Find("SET-COOKIE"), nullptr);
  EXPECT_EQ(*header->Find("SET-COOKIE"), "a=1");  // the first of its name
  EXPECT_EQ(header->Find("After"), nullptr);
  EXPECT_EQ(header->Find("Set-Cooki"), nullptr);

  // Folding onto an empty value, or folding an empty line, adds no blank
  // at either end of the value.
  const auto onto_empty =
      ParseAnswerHeader("HTTP/1.1 200 OK\r\nX-Empty:\r\n  b\r\nX-Blank: a\r\n \t\r\n\r\n");
  ASSERT_TRUE(onto_empty);
  EXPECT_EQ(onto_empty->fields,
            (std::vector<std::pair<std::string, std::string>>{{"X-Empty", "b"}, {"X-Blank", "a"}}));

  // A folded line with no field before it is read as a field of its own.
  const auto leading = ParseAnswerHeader("HTTP/1.1 200 OK\r\n X: 1\r\n\r\n");
  ASSERT_TRUE(leading);
  ASSERT_EQ(leading->fields.size(), 1u);
  EXPECT_EQ(leading->fields[0].first, "X");
}

TEST(HttpAnswerHeader, BodyFraming) {
  struct Case {
    const char* name;
    std::string fields;
    Kind kind;
    std::uint64_t length;
    const char* status_line = "HTTP/1.1 200 OK";
  };
  // Precedence, from the rows: a 204 status reads no body. A valid nonzero length wins over
  // chunked. A length of 0 alone means no body, but chunked wins over it. An unparsable or
  // negative length is ignored, which leaves chunked if it is listed and otherwise until-close. A
  // length too big to parse is capped at the fixed value in its row rather than rejected.
  const std::array<Case, 16> cases{{
      {"length", "Content-Length: 10\r\n", Kind::kLength, 10},
      {"blanks around the length", "Content-Length:   3  \r\n", Kind::kLength, 3},
      {"signed length", "Content-Length: +3\r\n", Kind::kLength, 3},
      {"length beyond memory", "Content-Length: 99999999999999999999999\r\n", Kind::kLength,
       922337203685477570},
      {"chunked", "Transfer-Encoding: chunked\r\n", Kind::kChunked, 0},
      {"chunked in any case", "transfer-encoding: Chunked\r\n", Kind::kChunked, 0},
      {"chunked in a list", "Transfer-Encoding: gzip , chunked\r\n", Kind::kChunked, 0},
      {"no chunked in the list", "Transfer-Encoding: gzip, chunkedx\r\n", Kind::kUntilClose, 0},
      {"a length wins over chunked", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
       Kind::kLength, 5},
      {"odd length and chunked", "Content-Length: abc\r\nTransfer-Encoding: chunked\r\n",
       Kind::kChunked, 0},
      {"until close", "Server: x\r\n", Kind::kUntilClose, 0},
      {"odd length reads until close", "Content-Length: abc\r\n", Kind::kUntilClose, 0},
      {"negative length reads until close", "Content-Length: -5\r\n", Kind::kUntilClose, 0},
      {"length 0", "Content-Length: 0\r\n", Kind::kNone, 0},
      {"length 0 before chunked", "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n",
       Kind::kChunked, 0},
      {"204 reads none", "Content-Length: 5\r\n", Kind::kNone, 0, "HTTP/1.1 204 No Content"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default status line is replaced only by the 204 row.
    const platform::HttpBodyFraming framing = Header(c.fields, c.status_line).BodyFraming();
    EXPECT_EQ(framing.kind, c.kind);
    EXPECT_EQ(framing.length, c.length);
  }
}

TEST(HttpAnswerHeader, ReportedContentLength) {
  struct Case {
    const char* header;  // null: no Content-Length at all
    std::int32_t expected;
  };
  // The reported length is a signed 32-bit value. Negative numbers inside that range are kept as
  // they are. Anything missing, empty, non-numeric, holding an inner blank, or outside
  // [-2147483648, 2147483647] gives -1, so a missing header cannot be told apart from
  // "Content-Length: -1".
  const std::array<Case, 16> cases{{
      {nullptr, -1},
      {"123", 123},
      {" 123 ", 123},
      {"\t7\t", 7},
      {"0", 0},
      {"+5", 5},
      {"abc", -1},
      {"12 3", -1},
      {"", -1},
      {"-", -1},
      {"-5", -5},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", -1},
      {"-2147483649", -1},
      {"99999999999", -1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(missing)");
    const std::string fields = c.header ? std::string("Content-Length: ") + c.header + "\r\n" : "";
    EXPECT_EQ(Header(fields).ReportedContentLength(), c.expected);
    if (c.header) {
      // The free function gives the same result on the raw value as the parsed header does, so the
      // same rule applies wherever the value comes from.
      EXPECT_EQ(platform::ContentLengthValue(c.header), c.expected);
    }
  }
}

// A range is accepted only as "bytes first-last/total", with the unit in any case and blanks
// allowed around the numbers. It needs first <= last < total, a known total, no sign, and every
// number within 64 bits. "6-10/10" fails because last must be at most total - 1.
TEST(HttpAnswerHeader, ContentRange) {
  struct Case {
    const char* value;
    std::optional<std::array<std::uint64_t, 3>> range;
  } cases[] = {
      {"bytes 6-9/10", {{6, 9, 10}}},
      {" BYTES 0-0/1 ", {{0, 0, 1}}},
      {"bytes 6 - 9 / 10", {{6, 9, 10}}},
      {"bytes 1000000000000-1099511627775/1099511627776",
       {{1000000000000, 1099511627775, 1099511627776}}},
      {"bytes 6-9/*", std::nullopt},
      {"bytes */10", std::nullopt},
      {"bytes 9-6/10", std::nullopt},
      {"bytes 6-10/10", std::nullopt},
      {"bytes -6-9/10", std::nullopt},
      {"bytes6-9/10", std::nullopt},
      {"items 6-9/10", std::nullopt},
      {"bytes 6-9/99999999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto range = platform::ParseContentRange(c.value);
    ASSERT_EQ(range.has_value(), c.range.has_value()) << c.value;
    if (range) {
      // The three parts are compared as one array, so a failure prints all of them together.
      EXPECT_EQ((std::array<std::uint64_t, 3>{range->first, range->last, range->total}), *c.range)
          << c.value;
    }
  }
}

}  // namespace
