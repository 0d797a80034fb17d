// A signing updater's download of one listed file over as many requests as
// it takes: each request after a broken one asks only for the rest, and
// every byte, kept or new, goes through the check against the signed size
// and SHA-256.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SignedDownload.hpp"
#include "SignedManifest.hpp"
#include "platform/DownloadFile.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Stream.hpp"

namespace signed_manifest {

/// The bytes of one file gathered into `file` (its hidden file) across
/// requests, and across runs when `file` is a kept body. A request that
/// breaks leaves what it brought in place; the next one asks for the rest
/// with "Range" and "If-Range", appends a partial answer that is exactly that
/// rest, and starts the file over on a whole one.
class TResumableFetch final : private platform::TStream {
 public:
  /// Takes up the bytes that `file` kept from an earlier run, checking them
  /// with the rest (more than the signed size are dropped). Throws as
  /// TDownloadFile::TakeUpKept does, or platform::CryptoError.
  TResumableFetch(platform::TDownloadFile& file, const FileDigest& expected);

  /// One request for what is still missing (the whole file while nothing is
  /// held; none once every signed byte is). Returns when the answer's body
  /// has ended. Throws as TIdHTTP::Get does, keeping the bytes that arrived;
  /// after HttpRangeError nothing is kept. Throws EFileCheckFailed, before
  /// writing them, for bytes beyond the signed size, or whatever `file`
  /// throws.
  void Try(platform::TIdHTTP& http, const std::string& url);

  /// The bytes held. Never fails.
  std::uint64_t Held() const { return file_.Size(); }
  /// True when the bytes held came from more than one answer, so that a
  /// failed check may lie in how they were joined. Never fails.
  bool Pieced() const { return pieced_; }

  /// Drops every byte held: the next try fetches the whole file. Throws
  /// platform::CryptoError only when the system has no SHA-256.
  void StartOver();

  /// Once the bytes are all in: throws EFileCheckFailed unless they are the
  /// signed ones, or platform::CryptoError. Call once.
  void Finish() { check_->Finish(); }

 private:
  void Write(const char* data, std::size_t size) override;
  void StartAt(std::uint64_t offset) override;

  platform::TDownloadFile& file_;
  const FileDigest expected_;
  std::optional<TFileCheck> check_;
  std::string validator_;
  bool pieced_ = false;
};

}  // namespace signed_manifest
