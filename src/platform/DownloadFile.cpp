// The order every system keeps: the final name is checked and the hidden
// file made only when the first bytes arrive (or at Commit for an empty
// body), any failure drops the hidden file before it throws, and only a
// file closed without error is put in place.
#include "platform/DownloadFile.hpp"

#include <algorithm>

#include "platform/CodePage.hpp"
#include "platform/DiskSpace.hpp"
#include "platform/Exceptions.hpp"
#include "platform/ProgramFolder.hpp"

namespace platform {

namespace {

// The disk is asked again at least after each MiB written, so that what
// other programs write meanwhile counts too.
constexpr std::uint64_t kMostWrittenUnasked = std::uint64_t{1} << 20;

}  // namespace

TDownloadFile::TDownloadFile(std::string path) : path_(std::move(path)) {}

TDownloadFile::~TDownloadFile() = default;

void TDownloadFile::Write(const char* data, std::size_t size) {
  if (committed_) return;
  if (!hidden_) hidden_ = MakeHidden(path_);
  if (!RoomFor(size)) {
    Discard();
    throw EDiskReserveReached(path_);
  }
  if (!WriteHidden(*hidden_, data, size)) {
    Discard();
    throw EWriteError();
  }
  size_ += size;
}

void TDownloadFile::Commit() {
  if (committed_) return;
  if (!hidden_) hidden_ = MakeHidden(path_);
  // A write error that only the close reports is a write error still.
  if (!CloseHidden(*hidden_)) {
    Discard();
    throw EWriteError();
  }
  if (const int error = PutHiddenInPlace(*hidden_); error != 0) {
    Discard();
    throw CannotCreate(path_, error);
  }
  committed_ = true;
}

void TDownloadFile::Discard() noexcept {
  hidden_.reset();
  size_ = 0;
}

// A disk that tells nothing of its room sets no bound: the write itself
// then fails when the disk is full.
bool TDownloadFile::RoomFor(std::size_t size) {
  if (size <= unasked_room_) {
    unasked_room_ -= size;
    return true;
  }
  const std::string_view name =
      FileNamePart(path_, std::string(1, FolderSeparator()), SystemCodePage());
  const std::optional<DiskSpace> space = DiskSpaceOf(path_.substr(0, path_.size() - name.size()));
  if (!space) return true;
  const std::uint64_t reserve = DownloadReserve(space->total);
  if (space->free < reserve || space->free - reserve < size) return false;
  unasked_room_ = std::min(space->free - reserve - size, kMostWrittenUnasked);
  return true;
}

}  // namespace platform
