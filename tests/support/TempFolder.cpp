/*
 * Makes a new folder with a random name and gives tests file helpers that work inside it. The
 * constructor sets path_ once, ending in the system separator. Every helper then turns a name
 * written with "/" into a full path through operator/, which appends the native form of the name
 * to path_. The destructor gives the owner full rights to everything below the folder again and
 * then removes it, with no error thrown. PseudorandomBytes and ReadFile are free helpers used
 * beside the class.
 */
#include "support/TempFolder.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

// preferred_separator is a wchar_t on Windows, so it is cast to char. Both possible values, "/"
// and "\\", are single ASCII characters.
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// Names are written with "/" in the tests; the system's own separator is
// what the code under test builds paths with.
std::string Native(std::string_view name) {
  // For example, "sub/a.txt" becomes "sub\\a.txt" on Windows and stays as it is on POSIX.
  std::string native(name);
  for (char& c : native) {
    if (c == '/') c = kSeparator;
  }
  return native;
}

}  // namespace

TempFolder::TempFolder(const std::string& base) {
  const std::filesystem::path parent =
      base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
  // create_directory makes the folder only when the name is free, so two
  // test programs never share one.
  std::random_device seed;
  std::mt19937_64 random(seed());
  // After 100 names that are all taken, the constructor throws. A failure other than a taken name,
  // such as a missing parent, throws filesystem_error from create_directory instead of trying
  // another name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "update-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const std::filesystem::path candidate = parent / name;
    if (std::filesystem::create_directory(candidate)) {
      // The trailing separator lets operator/ simply append a name.
      path_ = candidate.string() + kSeparator;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made in " + parent.string());
}

TempFolder::~TempFolder() {
  // Only the error_code overloads are used, so nothing throws out of the destructor.
  std::error_code ignored;
  // Read-only files and folders left by a test must not stop the cleanup.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Adding owner_all brings back the write and search rights that MakeReadOnly takes away.
    // nofollow keeps symbolic links from changing their targets.
    std::filesystem::permissions(
        it->path(), std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(std::string_view name, std::string_view content) const {
  // trunc replaces a file that is already there. A missing parent folder makes the open fail.
  std::ofstream file(*this / name, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + (*this / name));
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempFolder::operator/(std::string_view name) const { return path_ + Native(name); }

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  // An empty file yields "".
  content << file.rdbuf();
  return content.str();
}

std::string PseudorandomBytes(std::size_t size) {
  // The fixed seed makes every call return the same bytes. Each 64-bit draw fills 8 bytes, low
  // byte first. For size 10 there are two draws, and the second gives only 2 bytes.
  std::mt19937_64 generator(20240607);
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t value = generator();
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
      content[i + j] = static_cast<char>(value >> (8 * j));
    }
  }
  return content;
}

std::string TempFolder::Read(std::string_view name) const { return ReadFile(*this / name); }

// The size is set before anything is written: the file system leaves the
// zeros as a hole. The tail then goes in through a 64-bit seek.
void TempFolder::WriteSparse(std::string_view name, std::uint64_t size,
                             std::string_view tail) const {
  // Example: size 5 GiB with a 4-byte tail resizes the empty file to 5 GiB minus 4, seeks there
  // and writes the 4 bytes, so the file ends at exactly 5 GiB.
  if (size < tail.size()) throw std::runtime_error("the tail is longer than the file");
  Write(name, "");
  std::filesystem::resize_file(*this / name, size - tail.size());
  std::fstream file(*this / name, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(size - tail.size()));
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + (*this / name));
}

std::string TempFolder::ReadAt(std::string_view name, std::uint64_t offset,
                               std::size_t length) const {
  std::ifstream file(*this / name, std::ios::binary);
  if (!file || !file.seekg(static_cast<std::streamoff>(offset))) {
    throw std::runtime_error("cannot read " + (*this / name));
  }
  std::string content(length, '\0');
  file.read(content.data(), static_cast<std::streamsize>(length));
  // Near the end, gcount shortens the result. Asking for 10 bytes at offset 95 of a 100-byte file
  // returns 5.
  content.resize(static_cast<std::size_t>(file.gcount()));
  return content;
}

std::uint64_t TempFolder::SizeOf(std::string_view name) const {
  return std::filesystem::file_size(*this / name);
}

bool TempFolder::Exists(std::string_view name) const {
  std::error_code ignored;
  // symlink_status counts a dangling link as present. A status error yields false.
  return std::filesystem::exists(std::filesystem::symlink_status(*this / name, ignored));
}

void TempFolder::MakeFolder(std::string_view name) const {
  // An existing folder is not an error, but a missing parent throws.
  std::filesystem::create_directory(*this / name);
}

void TempFolder::MakeReadOnly(std::string_view name) const {
  using std::filesystem::perms;
  // With no option given, permissions replaces every bit, so a folder made read-only also loses
  // its search right.
  std::filesystem::permissions(*this / name,
                               perms::owner_read | perms::group_read | perms::others_read);
}

std::set<std::string> TempFolder::Names(std::string_view name) const {
  std::set<std::string> names;
  // directory_iterator skips "." and "..". With an empty name, the path is path_ itself.
  for (const auto& entry : std::filesystem::directory_iterator(*this / name)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace test_support
