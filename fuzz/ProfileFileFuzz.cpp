// The profile-file reader and writer on any file content: the manifest comes
// from the update server, so every byte of it is the server's choice.
//
// Input (FuzzedDataProvider): the last byte holds flags (bit 0: code page
// 936, when a GBK locale can be had); then, each as a random-length string,
// the section, key, value and default of the entry written and read back,
// and the section and key of another entry; the remaining bytes are the
// file's content before the write.
//
// Properties, from the rules in ProfileFile.hpp:
// - a value read is never longer than 2047 bytes;
// - blanks around the asked names do not count, and under a single-byte code
//   page neither does the ASCII case of the names;
// - a write leaves no other file in the folder, and writing the same value
//   again changes no byte;
// - when the written names and value can stand on one line as an entry
//   (below: "fits"), reading the entry back gives the value as the rules
//   make it (leading and trailing blanks dropped, enclosing quotes removed,
//   cut after 2047 bytes), and an entry whose names differ from the written
//   ones even without regard to case reads as it did before the write.
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "platform/ProfileFile.hpp"

namespace {

std::string g_folder;  // made once, holds only the file below
std::string g_path;
bool g_have_gbk = false;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string AsciiFolded(std::string_view text, bool upper) {
  std::string result(text);
  for (char& c : result) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return result;
}

// What a read gives for a value written as `value`.
std::string AsRead(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, platform::TIniFile::kMaxValueBytes));
}

bool HoldsLineEnd(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

void WriteFile(const std::string& content) {
  std::FILE* file = std::fopen(g_path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), file) == content.size());
  FUZZ_CHECK(std::fclose(file) == 0);
}

std::string ReadFile() {
  std::string content;
  std::FILE* file = std::fopen(g_path.c_str(), "rb");
  FUZZ_CHECK(file != nullptr);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  std::fclose(file);
  return content;
}

int FilesInFolder() {
  DIR* dir = ::opendir(g_folder.c_str());
  FUZZ_CHECK(dir != nullptr);
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  ::closedir(dir);
  return count;
}

void RemoveFolder() {
  ::unlink(g_path.c_str());
  ::rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/update-fuzz-profile-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  g_folder = pattern;
  g_path = g_folder + "/update.ini";
  std::atexit(RemoveFolder);
  // The GBK locale is there when fuzz/run has built it (LOCPATH).
  g_have_gbk = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
  std::setlocale(LC_CTYPE, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool gbk = g_have_gbk && (input.ConsumeIntegral<std::uint8_t>() & 1) != 0;
  std::setlocale(LC_CTYPE, gbk ? "zh_CN.GBK" : "C");
  const std::string section = input.ConsumeRandomLengthString();
  const std::string key = input.ConsumeRandomLengthString();
  const std::string value = input.ConsumeRandomLengthString();
  const std::string fallback = input.ConsumeRandomLengthString();
  const std::string other_section = input.ConsumeRandomLengthString();
  const std::string other_key = input.ConsumeRandomLengthString();
  const std::string content = input.ConsumeRemainingBytesAsString();

  WriteFile(content);
  const platform::TIniFile file(g_path);
  const std::string read = file.ReadString(section, key, fallback);
  FUZZ_CHECK(read.size() <= platform::TIniFile::kMaxValueBytes);
  FUZZ_CHECK(file.ReadString(" \t" + section + "\x1A", "\v" + key + " ", fallback) == read);
  if (!gbk) {
    FUZZ_CHECK(file.ReadString(AsciiFolded(section, true), AsciiFolded(key, false), fallback) ==
               read);
  }
  const std::string other_before = file.ReadString(other_section, other_key, fallback);

  try {
    file.WriteString(section, key, value);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    FUZZ_CHECK(!"a write into a writable folder failed");
  }
  FUZZ_CHECK(FilesInFolder() == 1);
  const std::string written = ReadFile();
  const std::string read_back = file.ReadString(section, key, fallback);
  FUZZ_CHECK(read_back.size() <= platform::TIniFile::kMaxValueBytes);

  const std::string_view written_section = Trim(section);
  const std::string_view written_key = Trim(key);
  const std::string_view written_value = TrimLeft(value);
  const bool fits = !HoldsLineEnd(written_section) && !HoldsLineEnd(written_key) &&
                    !HoldsLineEnd(written_value) && written_key.find('=') == std::string::npos &&
                    !written_key.starts_with('[');
  if (!fits) return 0;

  if (read_back != AsRead(value)) {
    std::fprintf(stderr, "wrote \"%s\", read back \"%s\"; file now \"%s\"\n",
                 fuzz::Escaped(value).c_str(), fuzz::Escaped(read_back).c_str(),
                 fuzz::Escaped(written).c_str());
    FUZZ_CHECK(read_back == AsRead(value));
  }
  const bool same_names =
      AsciiFolded(Trim(other_section), false) == AsciiFolded(written_section, false) &&
      AsciiFolded(Trim(other_key), false) == AsciiFolded(written_key, false);
  if (!same_names) {
    FUZZ_CHECK(file.ReadString(other_section, other_key, fallback) == other_before);
  }
  file.WriteString(section, key, value);
  FUZZ_CHECK(ReadFile() == written);
  return 0;
}
