/*
 * Hashes a file's bytes as they come and checks their count against the signed size on each piece
 * and again at the end.
 */
#include "SignedDownload.hpp"

namespace signed_manifest {

TFileCheck::TFileCheck(const FileDigest& expected) : expected_(expected) {}

void TFileCheck::Take(const char* data, std::size_t size) {
  // Compared as a remainder so that no sum can overflow; taken_ never exceeds the signed size.
  if (size > expected_.size - taken_) {
    throw EFileCheckFailed("more than the signed " + std::to_string(expected_.size) + " bytes");
  }
  hash_.Add(data, size);
  taken_ += size;
}

void TFileCheck::Finish() {
  if (taken_ != expected_.size) {
    throw EFileCheckFailed(std::to_string(taken_) + " bytes, not the signed " +
                           std::to_string(expected_.size));
  }
  if (hash_.Finish() != expected_.sha256) {
    throw EFileCheckFailed("the SHA-256 differs from the signed one");
  }
}

}  // namespace signed_manifest
