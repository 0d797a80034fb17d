// A signing updater's check of each downloaded file: its bytes, as they
// arrive, against the size and SHA-256 that the signed manifest gives.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "HashPipeline.hpp"
#include "SignedManifest.hpp"
#include "platform/Crypto.hpp"
#include "platform/MemoryStream.hpp"
#include "platform/Stream.hpp"

namespace signed_manifest {

/// A file's bytes differ from the signed ones; what() tells how, in English.
class EFileCheckFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Hashes a file's bytes as they are taken (in a THashPipeline, beside the
/// caller), and refuses them as soon as they pass the signed size.
class TFileCheck {
 public:
  /// Throws platform::CryptoError when the system has no SHA-256.
  explicit TFileCheck(const FileDigest& expected);
  TFileCheck(const TFileCheck&) = delete;
  TFileCheck& operator=(const TFileCheck&) = delete;

  /// Takes the next `size` bytes. Throws EFileCheckFailed, before hashing
  /// them, when they would pass the signed size; platform::CryptoError when
  /// the system's hash has failed; std::bad_alloc.
  void Take(const char* data, std::size_t size);

  /// Ends the file: throws EFileCheckFailed unless the bytes taken are
  /// exactly as many as signed and their SHA-256 is the signed one, or
  /// platform::CryptoError. Call once.
  void Finish();

 private:
  FileDigest expected_;
  THashPipeline hash_;
  std::uint64_t taken_ = 0;
};

/// A download's destination that checks the bytes on their way: each piece
/// is taken by a TFileCheck, then handed to `destination`. A piece past the
/// signed size throws EFileCheckFailed before any of it reaches
/// `destination`, which ends the request at once: no more of the body is
/// read.
class TCheckedStream final : public platform::TStream {
 public:
  TCheckedStream(platform::TStream& destination, const FileDigest& expected)
      : destination_(destination), check_(expected) {}

  /// Throws EFileCheckFailed as TFileCheck::Take does, or whatever
  /// `destination` throws.
  void Write(const char* data, std::size_t size) override {
    check_.Take(data, size);
    destination_.Write(data, size);
  }

  /// Once the body is complete: throws EFileCheckFailed unless it is the
  /// signed one.
  void Finish() { check_.Finish(); }

 private:
  platform::TStream& destination_;
  TFileCheck check_;
};

/// The manifest passed the most bytes a signing updater takes.
class EManifestTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The manifest's destination in a signing updater: a manifest is verified
/// only once it is whole, so no more of it is taken than any real one
/// holds. A piece (or an announced length) that would pass
/// kMaxManifestBytes throws EManifestTooLarge before any of it reaches
/// `buffer`, which ends the request at once.
class TManifestStream final : public platform::TStream {
 public:
  explicit TManifestStream(platform::TMemoryStream& buffer) : buffer_(buffer) {}

  /// Throws EManifestTooLarge as said, or std::bad_alloc.
  void Write(const char* data, std::size_t size) override {
    if (size > kMaxManifestBytes - buffer_.Size()) Refuse();
    buffer_.Write(data, size);
  }

  /// Makes room for the announced length. Throws as Write does.
  void Expect(std::uint64_t length) override {
    if (length > kMaxManifestBytes) Refuse();
    buffer_.Reserve(static_cast<std::size_t>(length));
  }

 private:
  [[noreturn]] static void Refuse() {
    throw EManifestTooLarge("the manifest passes " + std::to_string(kMaxManifestBytes) + " bytes");
  }

  platform::TMemoryStream& buffer_;
};

}  // namespace signed_manifest
