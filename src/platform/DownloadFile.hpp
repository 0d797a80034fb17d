// A file received from the network, written to the disk as it arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Stream.hpp"

namespace platform {

/// A body was stopped before it could fill its disk: writing on would have
/// left less free space there than DownloadReserve keeps. No save error,
/// but a download that could not be had.
class EDiskReserveReached : public std::runtime_error {
 public:
  /// `path`: the body's final name.
  explicit EDiskReserveReached(const std::string& path)
      : std::runtime_error("the download of " + path + " would fill its disk") {}
};

/// A body written as it arrives into a hidden file beside its final name
/// `path` (a full path), put under that name only by Commit, once the caller
/// knows the body complete. At no moment does the final name hold part of a
/// body: before Commit it keeps what it held, after it the whole new file.
/// A hidden file left by a killed run is one that RemoveLeftoversOfKilledRuns
/// clears from its folder, except a kept body's: that one waits for the next
/// run to continue it.
///
/// The error texts are those of saving a buffer as a file, and they always
/// name the final path: EFCreateError ("Cannot create file "<path>". <the
/// system's reason>") when the file cannot be made in the folder, or the final
/// name cannot be replaced (a missing folder, a read-only file for every
/// caller however privileged, a folder, a file in use); EWriteError when
/// fewer bytes reach the disk than were given (a full disk). Before that, a
/// body that would leave its disk less free space than DownloadReserve keeps
/// is stopped with EDiskReserveReached. After a throw the hidden file is gone
/// and the final name as it was.
class TDownloadFile final : public TStream {
 public:
  /// Nothing is made on the disk yet.
  explicit TDownloadFile(std::string path);
  /// A body that may be gathered over several runs: its hidden file has a
  /// fixed name made from `kept_tag` (letters and digits that tell the body
  /// apart from any other, such as its SHA-256 in hexadecimal) beside
  /// `path`, and it outlives the object, and the process, unless it is
  /// discarded or committed. TakeUpKept continues it. An empty tag makes a
  /// body of one run, as the constructor above. Nothing is made on the disk
  /// yet.
  TDownloadFile(std::string path, std::string kept_tag);
  /// Removes the hidden file unless it was committed or is a kept body's.
  /// Never fails.
  ~TDownloadFile() override;
  TDownloadFile(const TDownloadFile&) = delete;
  TDownloadFile& operator=(const TDownloadFile&) = delete;

  /// Appends the bytes; the first call makes the hidden file, after checking
  /// that the final name may be replaced. Throws as told above, and
  /// EDiskReserveReached, writing nothing of these bytes, when they would
  /// take the disk's free space below its reserve.
  void Write(const char* data, std::size_t size) override;

  /// Puts the file under its final name, replacing a file there; an empty
  /// file when no byte came. Not made durable on the disk: a download is
  /// fetched again after a crash anyway. Throws as told above; a second call
  /// does nothing.
  void Commit();

  /// Drops whatever was written; a later Write starts a new hidden file.
  /// Never fails.
  void Discard() noexcept;

  /// The bytes written so far. Never fails.
  std::uint64_t Size() const { return size_; }

  /// For a kept body, before the first Write: opens its hidden file, so that
  /// writes append to the bytes that an earlier object or run left there,
  /// and hands those bytes in order to `held` (a check takes them again);
  /// Size counts them. Returns Size. When another process holds the hidden
  /// file, this body gets a hidden file of its own, as one not kept. Throws
  /// as Write does for a hidden file that cannot be made, or whatever
  /// `held` throws (the bytes then stay for a later try).
  std::uint64_t TakeUpKept(const std::function<void(const char*, std::size_t)>& held);

 private:
  // The hidden file, and the four things each system does with it
  // (DownloadFile_posix.cpp, DownloadFile_win32.cpp).
  struct Hidden;
  struct HiddenCloser {
    // Closes and removes the hidden file unless it was put in place.
    void operator()(Hidden* hidden) const noexcept;
  };
  using HiddenFile = std::unique_ptr<Hidden, HiddenCloser>;
  // Makes the hidden file beside `path` once the final name is found
  // replaceable. Throws EFCreateError.
  static HiddenFile MakeHidden(const std::string& path);
  // The name (no folder) of a kept body's hidden file.
  static std::string KeptName(const std::string& kept_tag);
  // Opens or makes the kept hidden file `kept` beside `path`, once the final
  // name is found replaceable: appending to what it holds, or emptied first
  // when `afresh`. nullptr when another process holds it. Throws
  // EFCreateError.
  static HiddenFile MakeKept(const std::string& path, const std::string& kept, bool afresh);
  // False when fewer bytes reach the disk than were given.
  static bool WriteHidden(Hidden& hidden, const char* data, std::size_t size);
  // False when closing the file reports a write error.
  static bool CloseHidden(Hidden& hidden);
  // Puts the closed file under its final name: 0, or the system's error
  // number for CannotCreate.
  static int PutHiddenInPlace(Hidden& hidden);

  // Whether `size` more bytes leave the disk its reserve; the disk is asked
  // only once the room it last gave is used up.
  bool RoomFor(std::size_t size);

  // The folder of the final name, ending with the folder separator.
  std::string Folder() const;

  const std::string path_;
  // A kept body's hidden file (full path); empty for a body of one run, or
  // once another run turned out to hold it.
  std::string kept_;
  HiddenFile hidden_;
  // Bytes that may still be written before the disk is asked again.
  std::uint64_t unasked_room_ = 0;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

}  // namespace platform
