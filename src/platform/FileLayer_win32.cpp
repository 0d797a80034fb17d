/*
 * Names the hidden files that sit beside a target and recognizes those names again, ignoring case.
 * FileReplacement has a caller's make function write a new file under a fresh hidden name, then
 * moves that file over the target in Commit; if no commit happens, the destructor deletes it
 * unless the file was kept. WriteNewFile is one such writer: it creates the file hidden, writes
 * all of it and flushes it to the disk.
 */
#include "platform/FileLayer_win32.hpp"

#include <limits>

#include "platform/CodePage.hpp"
#include "platform/Leftovers.hpp"

namespace platform::win32 {

namespace {

// Names already taken (left by a killed run, say) are stepped over.
constexpr int kAttempts = 100;

std::string FolderOf(const std::string& path) {
  return std::string(FolderPart(path, "\\/:", SystemCodePage()));
}

// Either code means the chosen name is occupied, so the caller tries the next counter value
// instead of failing.
bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

constexpr std::string_view kHiddenPrefix = "~update-";
constexpr std::string_view kHiddenSuffix = ".tmp";
constexpr std::string_view kAsideMarker = ".old.";

}  // namespace

// The name holds no part of the target's name, so its length does not depend on the target.
std::string HiddenReplacementName(DWORD process, unsigned n) {
  std::string name(kHiddenPrefix);
  name += WriterMark(process, n);
  name.append(kHiddenSuffix);
  return name;
}

// The file system keeps the case a name was written in but matches names
// without regard to it, so a name copied elsewhere may come back otherwise.
DWORD WriterOfHiddenReplacement(std::string_view name) {
  const std::string upper = AsciiUpperCase(name);
  const std::string prefix = AsciiUpperCase(kHiddenPrefix);
  const std::string suffix = AsciiUpperCase(kHiddenSuffix);
  // At least one byte of mark must lie between prefix and suffix; a bare "~UPDATE-.TMP" gives 0.
  // The mark is cut from the original name using positions found in the upper-case copy, which has
  // the same length.
  if (upper.size() <= prefix.size() + suffix.size() || !upper.starts_with(prefix) ||
      !upper.ends_with(suffix)) {
    return 0;
  }
  const std::string_view mark =
      std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return static_cast<DWORD>(WriterInMark(mark, std::numeric_limits<DWORD>::max()));
}

// The target's own name ends the aside name, so AsideOf can recover which file to move back.
std::string AsideName(const std::string& target, DWORD process, unsigned n) {
  const std::string folder = FolderOf(target);
  std::string name = folder;
  name.append(kHiddenPrefix);
  name += WriterMark(process, n);
  name.append(kAsideMarker);
  name.append(target, folder.size());
  return name;
}

std::optional<Aside> AsideOf(std::string_view name) {
  const std::string upper = AsciiUpperCase(name);
  if (!upper.starts_with(AsciiUpperCase(kHiddenPrefix))) return std::nullopt;
  const std::size_t marker = upper.find(AsciiUpperCase(kAsideMarker));
  // A marker with nothing after it names no target, so the name is not taken as an aside.
  if (marker == std::string::npos || marker + kAsideMarker.size() == name.size()) {
    return std::nullopt;
  }
  const std::string_view mark = name.substr(kHiddenPrefix.size(), marker - kHiddenPrefix.size());
  const DWORD writer = static_cast<DWORD>(WriterInMark(mark, std::numeric_limits<DWORD>::max()));
  // A writer of 0 means the mark could not be read, and the name then counts as no aside.
  if (writer == 0) return std::nullopt;
  return Aside{writer, std::string(name.substr(marker + kAsideMarker.size()))};
}

std::optional<DWORD> AttributesOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

FileReplacement::FileReplacement(const std::string& target,
                                 const std::function<DWORD(const std::string&)>& make)
    : target_(target) {
  const std::string folder = FolderOf(target);
  // A target that is only a folder part has no name to replace, so no hidden file is made and
  // Commit returns false.
  if (folder.size() == target.size()) return;
  // The counter is shared by every replacement in the process, so one process never offers the
  // same name twice.
  static unsigned counter = 0;
  DWORD error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    hidden_ = folder + HiddenReplacementName(::GetCurrentProcessId(), counter++);
    error = make(hidden_);
    if (error == 0) {
      made_ = true;
      return;
    }
    // Any failure other than a taken name ends the search at once.
    if (!NameTaken(error)) break;
  }
  // The name was free, so whatever is there now is what the failed attempt
  // left; a read-only copy must lose that attribute to go.
  if (!NameTaken(error)) {
    ::SetFileAttributesA(hidden_.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(hidden_.c_str());
  }
  hidden_.clear();
}

// make is called once, on the kept name itself, with no retry; kept_ keeps the destructor from
// deleting it.
FileReplacement::FileReplacement(const std::string& target, const std::string& kept,
                                 const std::function<DWORD(const std::string&)>& make)
    : target_(target), hidden_(kept), made_(make(kept) == 0), kept_(true) {}

FileReplacement::~FileReplacement() {
  if (made_ && !committed_ && !kept_) {
    ::SetFileAttributesA(hidden_.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(hidden_.c_str());
  }
}

bool FileReplacement::Commit(std::optional<DWORD> attributes, bool write_through) {
  if (!made_) return false;
  if (attributes) {
    // Every attribute of the hidden file is replaced by the kept ones, or by NORMAL when none
    // remain; without attributes the file keeps what it was made with.
    const DWORD kept = *attributes & kKeptAttributes;
    if (!::SetFileAttributesA(hidden_.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL)) {
      return false;
    }
  }
  // WRITE_THROUGH: the call returns only once the move is on the disk, so a
  // power cut cannot leave the target named but empty.
  const DWORD flags =
      MOVEFILE_REPLACE_EXISTING | (write_through ? DWORD{MOVEFILE_WRITE_THROUGH} : DWORD{0});
  // On failure, made_ stays set without committed_, so the destructor deletes the hidden file.
  if (!::MoveFileExA(hidden_.c_str(), target_.c_str(), flags)) {
    return false;
  }
  committed_ = true;
  return true;
}

DWORD WriteAll(HANDLE file, const char* data, std::size_t size) {
  // Chunks of at most 1 GiB always fit the DWORD length WriteFile takes.
  constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(size < kLargestWrite ? size : kLargestWrite);
    DWORD done = 0;
    if (!::WriteFile(file, data, chunk, &done, nullptr)) return ::GetLastError();
    // A write that succeeds with nothing written would otherwise loop forever.
    if (done == 0) return ERROR_WRITE_FAULT;
    data += done;
    size -= done;
  }
  return 0;
}

DWORD WriteNewFile(const std::string& path, std::string_view content) {
  // CREATE_NEW fails with ERROR_FILE_EXISTS on a taken name, which FileReplacement's loop steps
  // over, so this function can serve as its make.
  FileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return ::GetLastError();
  if (const DWORD error = WriteAll(file.get(), content.data(), content.size())) return error;
  // On the disk before it takes the target's name.
  if (!::FlushFileBuffers(file.get())) return ::GetLastError();
  if (!file.Close()) return ::GetLastError();
  return 0;
}

}  // namespace platform::win32
