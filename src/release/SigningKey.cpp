/*
 * Writes and reads the text key files that hold a signing key pair. SigningKeyText composes the
 * heading, a public= line and a private= line with the scalar in Base64; WriteSigningKey saves
 * that text through CreateOwnerOnlyFile. ReadSigningKey finds the two lines again, decodes and
 * checks them, then makes a trial signature before returning the pair. IsSigningKeyText recognises
 * such text.
 */
#include "release/SigningKey.hpp"

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "SignedManifest.hpp"
#include "platform/ByteText.hpp"

namespace release {

namespace {

constexpr char kHeading[] = "# update-release signing key (ECDSA P-256): keep it secret";

// The value of the line "<name>=..." of `text`, nothing when missing.
std::optional<std::string> LineValue(const std::string& text, const std::string& name) {
  // The first line with the name wins. A trailing CR is dropped, so a file with CR LF line ends
  // reads the same.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The "=" is part of the match, so "publicx=..." is never taken for "public".
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

bool IsSigningKeyText(std::string_view text) {
  // Text counts as a key file if it starts with the heading or holds a private= line at its start
  // or after any line break.
  return text.starts_with(kHeading) || text.starts_with("private=") ||
         text.find("\nprivate=") != std::string_view::npos;
}

std::string SigningKeyText(const platform::KeyPair& key) {
  // The raw scalar bytes are copied into a string only so they can be Base64-encoded.
  const std::string scalar(reinterpret_cast<const char*>(key.private_scalar.data()),
                           key.private_scalar.size());
  return std::string(kHeading) + "\npublic=" + signed_manifest::PublicKeyText(key.public_key) +
         "\nprivate=" + platform::Base64(scalar) + "\n";
}

void WriteSigningKey(const std::string& path, const platform::KeyPair& key) {
  // An empty text means the file was created; any other text describes the failure.
  const std::string failure = signing_key_os::CreateOwnerOnlyFile(path, SigningKeyText(key));
  if (!failure.empty()) throw std::runtime_error("the key file " + path + ": " + failure);
}

platform::KeyPair ReadSigningKey(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  if (!file || file.bad()) throw std::runtime_error("the key file " + path + " cannot be read");
  const std::string text = content.str();
  const std::optional<std::string> public_text = LineValue(text, "public");
  const std::optional<std::string> private_text = LineValue(text, "private");
  const std::optional<std::string> scalar =
      private_text ? platform::DecodeBase64(*private_text) : std::nullopt;
  const std::optional<platform::PublicKey> public_key =
      public_text ? signed_manifest::PublicKeyFromText(*public_text) : std::nullopt;
  // One error covers a missing line, bad Base64, a scalar of the wrong length and an unreadable
  // public key.
  if (!public_key || !scalar || scalar->size() != platform::kPrivateScalarBytes) {
    throw std::runtime_error("the key file " + path +
                             " is no key file of update-release keygen (lines public= and "
                             "private=)");
  }
  platform::KeyPair key;
  key.public_key = *public_key;
  std::memcpy(key.private_scalar.data(), scalar->data(), key.private_scalar.size());
  try {
    // A trial signature makes a pair that the system's cryptography refuses fail here, naming the
    // key file, rather than later while signing a release.
    platform::SignMessage(key, "update-release key check");
  } catch (const platform::CryptoError& error) {
    throw std::runtime_error("the key file " + path + " holds no usable key pair: " +
                             error.what());
  }
  return key;
}

}  // namespace release
