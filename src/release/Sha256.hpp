// SHA-256, written here: the checksum that compares a served file with the
// release folder's copy. A few dozen lines of portable code cost less than
// a library that every system's build would have to find.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace release {

/// A SHA-256 computed over bytes given in any number of pieces.
class Sha256 {
 public:
  Sha256();

  /// Adds `size` bytes. Never fails.
  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }

  /// The digest of every byte added, as 64 lowercase hexadecimal digits.
  /// Ends the computation: the object must not be updated afterwards.
  std::string HexDigest();

 private:
  void Compress(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

/// The SHA-256 of `bytes` as 64 lowercase hexadecimal digits. Never fails.
std::string Sha256Hex(std::string_view bytes);

}  // namespace release
