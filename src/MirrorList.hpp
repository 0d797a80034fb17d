// The further places a signed release may be fetched from: base addresses
// that the vendor lists in the signed part as Mirror1=, Mirror2=, ... of
// section [updatedigest]. A mirror needs no trust of its own: every file
// taken from it is checked against its signed digest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ProfileFile.hpp"

namespace signed_manifest {

inline constexpr char kMirrorKey[] = "Mirror";
/// The most mirrors a manifest may list.
inline constexpr int kMaxMirrors = 16;

/// The mirrors that the section `section` of a signed part lists, Mirror1
/// up to the first missing one
/// (kMaxMirrors at most), in order; the reason, in English, when one is no
/// "http://host[:port]/folder/" address ending with "/", or when a mirror
/// beyond kMaxMirrors is listed. Never fails beyond std::bad_alloc.
struct MirrorList {
  std::vector<std::string> mirrors;
  std::optional<std::string> refusal;
};
MirrorList ReadMirrors(const platform::TProfileText& signed_part, const char* section);

/// The mirror lines of the digest section for these base addresses, each
/// "MirrorN=<address>" CR LF. Never fails.
std::string MirrorLines(const std::vector<std::string>& mirrors);

}  // namespace signed_manifest
