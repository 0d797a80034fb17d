// The file list of a manifest and the rule that refuses unsafe listed names:
// the names come from the update server and become paths in the program
// folder.
//
// Input: the first byte's bit 0 picks the code page (936 or single-byte);
// the rest is a name as the manifest lists it.
//
// Properties of a name that IsSafeListedName lets through, joined to a
// program folder as the chain joins it (FullPath, with and without the update
// folder's "update\" in front):
// - read as the system reads a path (cut at the first NUL), and with "." and
//   ".." parts resolved lexically, it lies strictly inside the folder: never
//   the folder itself, its parent or anywhere else;
// - the same holds when the name is joined Windows' way ("\" and "/" both
//   separators, by the rules of the code page, and the dots and blanks that
//   end a part dropped, so that ".. " is ".."), with no ":" after the folder;
// - the chain's own guard, LiesInside, agrees once "." parts are dropped
//   (it refuses them outright);
// - the path holds no run of separators after the folder;
// - a manifest that lists the name as up1 gives it back as entry 1, and the
//   list then reports no unsafe entry; a refused name is reported.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.hpp"
#include "UpdateFiles.hpp"
#include "platform/CodePage.hpp"
#include "platform/ProgramFolder.hpp"

namespace {

using platform::CodePage;

constexpr std::string_view kFolder = "/srv/quenlark/";

// The parts of `path` after `folder`, with "." and empty parts dropped and
// ".." taking the part before it away; false when a ".." would climb above
// `folder` or nothing is left (the folder itself).
bool ResolvesInside(const std::vector<std::string>& parts) {
  std::vector<std::string> resolved;
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (resolved.empty()) return false;
      resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  return !resolved.empty();
}

std::vector<std::string> SplitOn(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The part Windows makes of `part`: "." and ".." as they are, otherwise
// without the dots and blanks that end it, which may leave "." or "..".
std::string WindowsPart(std::string part) {
  if (part == "." || part == "..") return part;
  const bool only_dots_and_blanks = part.find_first_not_of(". ") == std::string::npos;
  if (only_dots_and_blanks) {
    const auto dots = std::count(part.begin(), part.end(), '.');
    return dots >= 2 ? ".." : dots == 1 ? "." : "";
  }
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
  return part;
}

void CheckJoinedLinux(const std::string& name, CodePage code_page) {
  const std::string path = platform::FullPath(kFolder, name, code_page);
  FUZZ_CHECK(path.starts_with(kFolder));
  // What open() and the like see: the path up to its first NUL.
  const std::string as_seen = path.substr(0, path.find('\0'));
  const std::string_view after =
      std::string_view(as_seen).substr(std::min(as_seen.size(), kFolder.size()));
  if (as_seen.size() < kFolder.size() || !ResolvesInside(SplitOn(after, '/'))) {
    std::fprintf(stderr, "\"%s\" joined as \"%s\"\n", fuzz::Escaped(name).c_str(),
                 fuzz::Escaped(path).c_str());
    FUZZ_CHECK(!"a safe name resolves outside the folder");
  }
  // LiesInside refuses any "." part outright; with those dropped it agrees.
  std::string without_dots(kFolder);
  for (const std::string& part : SplitOn(after, '/')) {
    if (part == ".") continue;
    if (without_dots.size() > kFolder.size()) without_dots += '/';
    without_dots += part;
  }
  FUZZ_CHECK(platform::LiesInside(without_dots, kFolder));
  FUZZ_CHECK(!after.starts_with('/') && after.find("//") == std::string_view::npos);
}

void CheckJoinedWindows(const std::string& name, CodePage code_page) {
  const std::string as_seen = name.substr(0, name.find('\0'));
  FUZZ_CHECK(as_seen.find(':') == std::string::npos);
  const std::string slashed = platform::BackslashesToSlashes(as_seen, code_page);
  std::vector<std::string> parts;
  for (std::string& part : SplitOn(slashed, '/')) parts.push_back(WindowsPart(std::move(part)));
  if (!ResolvesInside(parts)) {
    std::fprintf(stderr, "\"%s\" leaves the folder on Windows\n", fuzz::Escaped(name).c_str());
    FUZZ_CHECK(!"a safe name resolves outside the folder on Windows");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage code_page = (data[0] & 1) != 0 ? CodePage::kDoubleByte936 : CodePage::kSingleByte;
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);

  const bool safe = update_files::IsSafeListedName(name, code_page);
  if (safe) {
    CheckJoinedLinux(name, code_page);
    CheckJoinedLinux(std::string(update_files::kUpdateFolderPrefix) + name, code_page);
    CheckJoinedWindows(name, code_page);
    CheckJoinedWindows(std::string(update_files::kUpdateFolderPrefix) + name, code_page);
  }
  // The list reports exactly the names the rule refuses (under the process's
  // code page, the single-byte one here).
  if (code_page == CodePage::kSingleByte && !name.empty()) {
    update_files::FileList list;
    list.entries[0] = name;
    FUZZ_CHECK(list.Walk().size() == 1);
    FUZZ_CHECK(list.AnnouncedCount() == 1);
    FUZZ_CHECK(list.FirstUnsafeEntry().has_value() == !safe);
  }
  return 0;
}
