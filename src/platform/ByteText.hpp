// Bytes written as text: lowercase hexadecimal and base64, the spellings of
// digests, key ids, keys and signatures. Each reader takes one spelling
// only, so that a text names its bytes in exactly one way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// `bytes` as lowercase hexadecimal digits, two per byte. Never fails.
std::string HexText(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string HexText(const std::array<std::uint8_t, N>& bytes) {
  return HexText(bytes.data(), N);
}

/// True when `text` holds nothing but the digits 0-9 and a-f (empty text
/// included). Never fails.
bool IsLowerHex(std::string_view text);

/// The bytes that `text` spells in lowercase hexadecimal, two digits per
/// byte; nothing when it holds another character or an odd count of them.
/// Never fails beyond std::bad_alloc.
std::optional<std::string> BytesFromLowerHex(std::string_view text);

/// Base64 (RFC 4648, with padding) of `bytes`. Never fails.
std::string Base64(std::string_view bytes);

/// The bytes of canonical padded base64 `text`; nothing for any other
/// spelling (a wrong length, another character, non-zero padding bits).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace platform
