/*
 * Checks TMemoryStream as a byte buffer filled by Write and saved whole by SaveToFile. The save
 * replaces any earlier file, reports a failure to create the file with EFCreateError and a failed
 * write with EWriteError. The later tests look at the buffer itself: Reserve avoids moving the
 * buffer for a known length, growth keeps every byte, and a move or Clear leaves an empty stream.
 * StreamOf builds a filled stream from a string for the other tests.
 */
#include "platform/MemoryStream.hpp"

#include <gtest/gtest.h>

#include "platform/Exceptions.hpp"
#include "support/ErrorText.hpp"
#include "support/SystemErrors.hpp"
#include "support/TempFolder.hpp"

using platform::TMemoryStream;
using test_support::TempFolder;

namespace {

TMemoryStream StreamOf(std::string_view bytes) {
  TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  return stream;
}

TEST(MemoryStream, SavesEveryByteAndReplacesAnEarlierFile) {
  TempFolder folder;
  // The earlier 1000-byte file is far longer than the 12 new bytes, so an equal read-back also
  // shows the old file was cut short and not just overwritten from its start.
  folder.Write("a.bin", std::string(1000, 'x'));
  // The explicit length keeps everything after the leading NUL: NUL, CR, LF, one 0xFF byte and the
  // 8 bytes of [update] make 12.
  const std::string bytes("\0\r\n\xFF[update]", 12);
  StreamOf(bytes).SaveToFile(folder / "a.bin");
  EXPECT_EQ(folder.Read("a.bin"), bytes);

  TMemoryStream().SaveToFile(folder / "empty.bin");
  EXPECT_EQ(folder.Read("empty.bin"), "");
}

TEST(MemoryStream, CannotCreateNamesTheFullPathAndTheSystemsReason) {
  TempFolder folder;
  folder.Write("update", "a file where the update folder should be");
  folder.Write("readonly.txt", "old");
  folder.MakeReadOnly("readonly.txt");
  folder.MakeFolder("sub");
  const TMemoryStream stream = StreamOf("new");

  struct Case {
    std::string name;
    std::string reason;
  };
  // The reasons come from helpers instead of literal strings, so the same cases hold whatever
  // wording the system uses.
  const Case kCases[] = {
      {"missing/file.txt", test_support::MissingFolderMessage()},
      {"update/update.ini", test_support::FileAsFolderMessage()},
      {"readonly.txt", test_support::ReadOnlyMessage()},
      {"sub", test_support::FolderAsFileMessage()},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(test_support::ErrorTextOf<platform::EFCreateError>(
                  [&] { stream.SaveToFile(folder / c.name); }),
              "Cannot create file \"" + (folder / c.name) + "\". " + c.reason);
  }
  EXPECT_EQ(folder.Read("readonly.txt"), "old");
  EXPECT_FALSE(folder.Exists("missing"));  // no folder is created
}

TEST(MemoryStream, ShortWriteIsAStreamWriteError) {
  try {
    StreamOf("bytes for a full disk").SaveToFile("/dev/full");
    FAIL() << "no error";
  } catch (const platform::EWriteError& error) {
    EXPECT_STREQ(error.what(), "Stream write error");
  }
}

TEST(MemoryStream, ReserveKeepsOneAllocationForAKnownLength) {
  TMemoryStream stream;
  stream.Reserve(1 << 20);
  const char* const start = stream.Data();
  const std::string piece(4096, 'p');
  for (int i = 0; i < 256; ++i) stream.Write(piece.data(), piece.size());
  // 256 writes of 4096 bytes fill exactly the 1 << 20 bytes reserved, and an unchanged Data()
  // pointer shows the buffer never moved.
  EXPECT_EQ(stream.Size(), std::size_t{1} << 20);
  EXPECT_EQ(stream.Data(), start);
}

// Bodies of unknown length grow the buffer past the size where it comes from
// the system in large blocks; every byte must survive each move.
TEST(MemoryStream, GrowsAcrossLargeBlocksAndClearGivesTheMemoryBack) {
  TMemoryStream stream;
  std::string expected;
  for (int i = 0; i < 700; ++i) {
    // 700 pieces of 4093 bytes make 2,865,100 bytes, so the capacity has to pass 1 << 20 =
    // 1,048,576; the letter changes with each piece, so a block copied to the wrong place would
    // show in the comparison.
    const std::string piece(4093, static_cast<char>('a' + i % 26));
    stream.Write(piece.data(), piece.size());
    expected += piece;
  }
  EXPECT_GT(stream.Capacity(), std::size_t{1} << 20);
  EXPECT_EQ(stream.View(), expected);

  TMemoryStream moved(std::move(stream));
  EXPECT_EQ(moved.View(), expected);
  EXPECT_EQ(stream.Size(), 0u);
  moved.Clear();
  EXPECT_EQ(moved.Size(), 0u);
  // Clear gives the buffer back, so Capacity drops to zero, and the stream still takes writes
  // afterwards.
  EXPECT_EQ(moved.Capacity(), 0u);
  moved.Write("x", 1);
  EXPECT_EQ(moved.View(), "x");
}

}  // namespace
