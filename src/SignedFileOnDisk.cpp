/*
 * Compares a file on the disk with a signed digest: first its size, then the SHA-256 of its bytes
 * read in 1 MiB pieces.
 */
#include "SignedFileOnDisk.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

namespace signed_manifest {

bool HoldsSignedBytes(const std::string& path, const FileDigest& expected) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) != expected.size) return false;
  file.seekg(0);
  platform::Sha256 sha;
  std::vector<char> piece(std::size_t{1} << 20);
  std::uint64_t left = expected.size;
  while (left > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size()));
    // A read that comes up short, as when the file shrank after its size was taken, counts as not
    // holding the signed bytes.
    if (!file.read(piece.data(), want)) return false;
    sha.Update(piece.data(), static_cast<std::uint64_t>(want));
    left -= static_cast<std::uint64_t>(want);
  }
  return sha.Finish() == expected.sha256;
}

}  // namespace signed_manifest
