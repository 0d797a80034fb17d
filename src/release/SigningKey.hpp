// The publisher's signing key: a file that holds a P-256 key pair, made
// once by `update-release keygen` and given to `make --sign`.
//
// The file is text, three lines, each ended by LF:
//   # update-release signing key (ECDSA P-256): keep it secret
//   public=<base64 of X and Y, 64 bytes>
//   private=<base64 of the scalar d, 32 bytes>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Crypto.hpp"

namespace release {

/// Writes `key` as a new file at `path` (a path of this system), readable
/// and writable by its owner alone. Throws std::runtime_error naming the
/// file when it exists already (it is never overwritten) or cannot be
/// written; a file cut short is removed.
void WriteSigningKey(const std::string& path, const platform::KeyPair& key);

/// Reads the key file at `path`. Throws std::runtime_error naming the file
/// when it cannot be read, is no key file, or its private key does not
/// belong to its public key.
platform::KeyPair ReadSigningKey(const std::string& path);

/// The largest key file there is: a file above it is no key file.
inline constexpr std::uintmax_t kMaxKeyFileBytes = 4096;

/// True when `text` reads as a key file: its heading line, or a line
/// "private=". Never fails.
bool IsSigningKeyText(std::string_view text);

/// The text of a new key file for `key`. Never fails.
std::string SigningKeyText(const platform::KeyPair& key);

namespace signing_key_os {

/// Creates the file at `path` with `content`, only when no file is there,
/// readable and writable by its owner alone where the system keeps such
/// rights. Returns an empty text, or the reason it failed.
std::string CreateOwnerOnlyFile(const std::string& path, const std::string& content);

}  // namespace signing_key_os

}  // namespace release
