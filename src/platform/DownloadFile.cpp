// The order every system keeps: the final name is checked and the hidden
// file made only when the first bytes arrive (or at Commit for an empty
// body), any failure drops the hidden file before it throws, and only a
// file closed without error is put in place.
#include "platform/DownloadFile.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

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

TDownloadFile::TDownloadFile(std::string path, std::string kept_tag)
    : path_(std::move(path)),
      kept_(kept_tag.empty() ? std::string() : Folder() + KeptName(kept_tag)) {}

std::string TDownloadFile::Folder() const {
  return std::string(FolderPart(path_, std::string(1, FolderSeparator()), SystemCodePage()));
}

// The bytes are read back through a reader of their own, the file opened
// for writing meanwhile, so that no other run can add to them. With none
// kept, nothing is made: the first Write makes the file.
std::uint64_t TDownloadFile::TakeUpKept(const std::function<void(const char*, std::size_t)>& held) {
  if (kept_.empty() || hidden_ || committed_) return size_;
  std::ifstream bytes(kept_, std::ios::binary);
  if (!bytes) return size_;
  hidden_ = MakeKept(path_, kept_, false);
  if (!hidden_) {
    kept_.clear();
    return size_;
  }
  std::vector<char> piece(std::size_t{1} << 20);
  while (bytes) {
    bytes.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto count = static_cast<std::size_t>(bytes.gcount());
    if (count == 0) break;
    held(piece.data(), count);
    size_ += count;
  }
  return size_;
}

TDownloadFile::~TDownloadFile() = default;

void TDownloadFile::Write(const char* data, std::size_t size) {
  if (committed_) return;
  if (!hidden_ && !kept_.empty()) {
    // Bytes kept from before are continued only through TakeUpKept, which
    // lets the caller check them; otherwise the body starts afresh.
    hidden_ = MakeKept(path_, kept_, true);
    // Another run holds the kept file: this one's bytes go to a file of
    // its own.
    if (!hidden_) kept_.clear();
  }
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
  const bool kept = hidden_ && !kept_.empty();
  hidden_.reset();
  if (kept) std::remove(kept_.c_str());
  size_ = 0;
}

// A disk that tells nothing of its room sets no bound: the write itself
// then fails when the disk is full.
bool TDownloadFile::RoomFor(std::size_t size) {
  if (size <= unasked_room_) {
    unasked_room_ -= size;
    return true;
  }
  const std::optional<DiskSpace> space = DiskSpaceOf(Folder());
  if (!space) return true;
  const std::uint64_t reserve = DownloadReserve(space->total);
  if (space->free < reserve || space->free - reserve < size) return false;
  unasked_room_ = std::min(space->free - reserve - size, kMostWrittenUnasked);
  return true;
}

}  // namespace platform
