#include "UpdateFiles.hpp"

#include <algorithm>

#include "platform/CodePage.hpp"

namespace update_files {

bool IsNewerVersion(std::string_view offered, std::string_view installed) {
  // std::string_view compares through char_traits<char>, whose order is that
  // of unsigned char: exactly the byte order the versions are ranked by.
  return offered.compare(installed) > 0;
}

namespace {

template <typename Profile>
FileList ReadList(const Profile& manifest) {
  FileList list;
  for (int n = 1; n <= FileList::kEntries; ++n) {
    list.entries[n - 1] = manifest.ReadString("updatelist", "up" + std::to_string(n), "");
  }
  return list;
}

}  // namespace

FileList FileList::Read(const platform::TIniFile& manifest) { return ReadList(manifest); }

FileList FileList::Read(const platform::TProfileText& manifest) { return ReadList(manifest); }

std::vector<std::string> FileList::Walk() const {
  const auto first_empty =
      std::find_if(entries.begin(), entries.end(), [](const std::string& e) { return e.empty(); });
  return {entries.begin(), first_empty};
}

int FileList::AnnouncedCount() const {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [](const std::string& e) { return !e.empty(); }));
}

namespace {

// The entry is shown in the error box and carried in an exception's text: a
// NUL would cut it short there, and a line end would break the box's lines.
std::string Printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

std::optional<std::string> FileList::FirstUnsafeEntry() const {
  const std::vector<std::string> walk = Walk();
  for (std::size_t i = 0; i < walk.size(); ++i) {
    if (!IsSafeListedName(walk[i])) return "up" + std::to_string(i + 1) + "=" + Printable(walk[i]);
  }
  return std::nullopt;
}

namespace {

// A part made of dots and blanks alone: Windows drops those that end a part,
// so with two dots or more it may become "..", and with fewer it names the
// folder it stands in.
bool IsDotsAndBlanks(std::string_view part, int& dots) {
  dots = 0;
  for (char c : part) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsSafeListedName(std::string_view name, platform::CodePage code_page) {
  if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  // Every separator of either system counts: the name is sent to the server
  // and used below both folders. ':' and '.' are never the second byte of a
  // double-byte character, so they can be looked for byte by byte.
  const std::string path = platform::BackslashesToSlashes(name, code_page);
  if (path.find(':') != std::string::npos) return false;
  int named_parts = 0;
  std::string_view rest = path;
  while (true) {
    const std::size_t end = rest.find('/');
    const std::string_view part = rest.substr(0, end);
    int dots = 0;
    if (!IsDotsAndBlanks(part, dots)) {
      ++named_parts;
    } else if (dots >= 2) {
      return false;
    }
    if (end == std::string_view::npos) return named_parts > 0;
    rest.remove_prefix(end + 1);
  }
}

std::string FileAddress(std::string_view base_url, std::string_view name) {
  std::string address(base_url);
  address += name;
  return address;
}

}  // namespace update_files
