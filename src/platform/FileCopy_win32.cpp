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
  if (!copy.Add(source, target) || !copy.PutInPlace()) return false;
  copy.Commit();
  return true;
}

// A batch flushes each copy once (FlushFileBuffers), all of them before the
// first move, and then moves them without MOVEFILE_WRITE_THROUGH: the data is
// on the disk already, so a move lost to a power cut leaves the old file, and
// a move that returned waits for no disk. Windows offers no flush of a whole
// volume to an ordinary user, so the flushes stay one per file.
//
// A replaced target keeps its own attributes; a new one gets the source's,
// as CopyFileA gives them.
//
// The old file is moved aside under a hidden name that tells its target's
// name (win32::AsideName), and the copy moved into its place: Windows lets a
// running program's image, or a loaded library, be renamed but not
// overwritten, so this replaces them too. A kill between the two moves leaves
// the target missing, and RemoveLeftoversOfKilledRuns moves the old file
// back. Where the rename is refused (see RefusedInOneStep) the target is
// written in place by CopyFileA, as the system's own copy does, after a
// backup copy of it was made under the same hidden name; a failure writes
// the backup back, but a kill midway may leave the target part-written.
struct FileCopyBatch::Copy {
  std::string source;
  std::string target;
  std::string hidden;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  // Null when the target is to be written in place.
  std::unique_ptr<win32::FileReplacement> file;
  // The old file's hidden name, once it is moved aside or backed up.
  std::string aside;
  bool backed_up = false;
  bool placed = false;
};

namespace {

// Moves the old file aside, or, where the move is refused, copies it aside.
bool KeepAside(const std::string& target, std::string& aside, bool& backed_up) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    aside = win32::AsideName(target, ::GetCurrentProcessId(), counter++);
    if (::MoveFileExA(target.c_str(), aside.c_str(), 0)) return true;
    DWORD error = ::GetLastError();
    if (RefusedInOneStep(error)) {
      if (::CopyFileA(target.c_str(), aside.c_str(), TRUE)) return backed_up = true;
      error = ::GetLastError();
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  aside.clear();
  return false;
}

void RemoveFile(const std::string& path) {
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(path.c_str());
}

}  // namespace

FileCopyBatch::FileCopyBatch() = default;

FileCopyBatch::~FileCopyBatch() {
  if (placed_) Undo();
}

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

bool FileCopyBatch::PutInPlace() {
  for (const auto& copy : copies_) {
    if (copy->file && FlushToDisk(copy->hidden) != 0) {
      copies_.clear();
      return false;
    }
  }
  placed_ = true;
  for (const auto& copy : copies_) {
    const bool has_old = win32::AttributesOf(copy->target).has_value();
    if (has_old && !KeepAside(copy->target, copy->aside, copy->backed_up)) {
      Undo();
      return false;
    }
    // From here on Undo knows how to give the target back.
    copy->placed = true;
    const bool in_place = !copy->file || copy->backed_up;
    const bool put = in_place ? ::CopyFileA(copy->source.c_str(), copy->target.c_str(), FALSE)
                              : copy->file->Commit(copy->attributes, false);
    if (!put) {
      Undo();
      return false;
    }
  }
  return true;
}

void FileCopyBatch::Undo() {
  for (auto copy = copies_.rbegin(); copy != copies_.rend(); ++copy) {
    const Copy& undone = **copy;
    if (!undone.placed) continue;
    if (undone.aside.empty()) {
      RemoveFile(undone.target);
    } else if (undone.backed_up) {
      // Refused again when the holder still refuses writes, which is also
      // when the copy in place could not have written anything; the backup
      // is of no use then, and the next run would remove it anyway.
      ::CopyFileA(undone.aside.c_str(), undone.target.c_str(), FALSE);
      RemoveFile(undone.aside);
    } else {
      ::MoveFileExA(undone.aside.c_str(), undone.target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }
  copies_.clear();
  placed_ = false;
}

// The running updater's own image cannot be removed while it runs: the
// system is asked to remove it at the next restart (granted to
// administrators only), and the updater's next start removes it otherwise.
void FileCopyBatch::Commit() {
  for (const auto& copy : copies_) {
    if (copy->aside.empty()) continue;
    const std::optional<DWORD> attributes = win32::AttributesOf(copy->aside);
    ::SetFileAttributesA(copy->aside.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::DeleteFileA(copy->aside.c_str())) continue;
    if (attributes) ::SetFileAttributesA(copy->aside.c_str(), *attributes);
    ::MoveFileExA(copy->aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  copies_.clear();
  placed_ = false;
}

}  // namespace platform
