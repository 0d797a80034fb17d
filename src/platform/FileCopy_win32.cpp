#include <windows.h>

#include "platform/FileCopy.hpp"
#include "platform/FileLayer_win32.hpp"

namespace platform {

namespace {

// CopyFileA leaves the data in the system's cache; it must be on the disk
// before the copy takes the target's name. A read-only copy (of a read-only
// source) is opened for that only after its attribute is lifted.
DWORD FlushToDisk(const std::string& path) {
  if (!::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN)) return ::GetLastError();
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  const bool flushed = ::FlushFileBuffers(file) != 0;
  const DWORD error = flushed ? 0 : ::GetLastError();
  ::CloseHandle(file);
  return error;
}

// CopyFileA onto an existing file refuses a read-only, hidden or system
// target; so does this copy, before anything is written.
bool Refused(const std::optional<DWORD>& source_attributes,
             const std::optional<DWORD>& target_attributes) {
  if (!source_attributes || (*source_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  return target_attributes &&
         (*target_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// The replacement in one step refused where the system's own copy would
// still write: a target that another program holds open, letting others
// write to it but not rename or delete it, or a folder where the user may
// overwrite files but not create them. Any other failure (a full disk, say)
// is no refusal.
bool RefusedInOneStep(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

}  // namespace

bool CopyFileReplacing(const std::string& source, const std::string& target) {
  FileCopyBatch copy;
  return copy.Add(source, target) && copy.PutInPlace() == 1;
}

// A batch flushes each copy once (FlushFileBuffers), all of them before the
// first move, and then moves them without MOVEFILE_WRITE_THROUGH: the data is
// on the disk already, so a move lost to a power cut leaves the old file, and
// a move that returned waits for no disk. Windows offers no flush of a whole
// volume to an ordinary user, so the flushes stay one per file.
//
// A replaced target keeps its own attributes; a new one gets the source's,
// as CopyFileA gives them. Where the replacement in one step is refused (see
// RefusedInOneStep) and the target exists, the target is written in place by
// CopyFileA when its turn comes, as the system's own copy does; a failure
// midway may then leave it part-written.
struct FileCopyBatch::Copy {
  std::string source;
  std::string target;
  std::string hidden;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  // Null when the target is to be written in place.
  std::unique_ptr<win32::FileReplacement> file;
};

FileCopyBatch::FileCopyBatch() = default;

FileCopyBatch::~FileCopyBatch() = default;

bool FileCopyBatch::Add(const std::string& source, const std::string& target) {
  const std::optional<DWORD> target_attributes = win32::AttributesOf(target);
  if (Refused(win32::AttributesOf(source), target_attributes)) return false;

  auto copy = std::make_unique<Copy>();
  copy->source = source;
  copy->target = target;
  std::optional<DWORD> copy_attributes;
  DWORD refusal = 0;
  copy->file = std::make_unique<win32::FileReplacement>(
      target, [&](const std::string& hidden) -> DWORD {
        // Fail-if-exists: the copy never takes over a file that is there already.
        if (!::CopyFileA(source.c_str(), hidden.c_str(), TRUE)) return refusal = ::GetLastError();
        copy_attributes = win32::AttributesOf(hidden);
        copy->hidden = hidden;
        return 0;
      });
  if (!copy->file->ok()) {
    if (!RefusedInOneStep(refusal) || !target_attributes) return false;
    copy->file.reset();
  }
  copy->attributes =
      target_attributes ? *target_attributes : copy_attributes.value_or(FILE_ATTRIBUTE_NORMAL);
  copies_.push_back(std::move(copy));
  return true;
}

std::size_t FileCopyBatch::PutInPlace() {
  for (const auto& copy : copies_) {
    if (copy->file && FlushToDisk(copy->hidden) != 0) {
      copies_.clear();
      return 0;
    }
  }
  std::size_t placed = 0;
  for (; placed < copies_.size(); ++placed) {
    Copy& copy = *copies_[placed];
    if (copy.file && copy.file->Commit(copy.attributes, false)) continue;
    const DWORD refusal = copy.file ? ::GetLastError() : ERROR_ACCESS_DENIED;
    // Written in place only when the target still exists to be written.
    if (!RefusedInOneStep(refusal) || !win32::AttributesOf(copy.target) ||
        !::CopyFileA(copy.source.c_str(), copy.target.c_str(), FALSE)) {
      break;
    }
  }
  copies_.clear();
  return placed;
}

}  // namespace platform
