// A signing updater's look at a file already on the disk: whether it holds
// exactly the signed bytes of a listed file, so that it need not be fetched
// (a file a failed run left in the update folder) or not even installed (a
// target that this release does not change).
#pragma once

#include <string>

#include "SignedManifest.hpp"

namespace signed_manifest {

/// True when the file at `path` (a full path in the system's code page)
/// holds exactly `expected.size` bytes whose SHA-256 is `expected.sha256`.
/// False when it differs, is missing, is no file or cannot be read to its
/// end; the size is compared first, so a file of another size is not read.
/// Throws platform::CryptoError only when the system has no SHA-256.
bool HoldsSignedBytes(const std::string& path, const FileDigest& expected);

}  // namespace signed_manifest
