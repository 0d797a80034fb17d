// SystemErrorMessage takes a GetLastError code; FormatMessageW gives its
// text, in US English where the system has it, else in the system's
// language, at most 255 characters.
#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/Exceptions.hpp"
#include "platform/FileLayer_win32.hpp"
#include "platform/MemoryStream.hpp"
#include "platform/SystemText_win32.hpp"

namespace platform {

namespace {

// The system's message for `error` in `language`, or empty text. The "W"
// function gives it as the system keeps it; the "A" one would give it in
// the ANSI code page, which is not the language's own code page when the
// message is in another language than the system's.
std::wstring MessageIn(DWORD error, WORD language) {
  // At most 255 characters, as the error texts quote them.
  wchar_t buffer[256] = {};
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       language, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  return std::wstring(buffer, length);
}

}  // namespace

// The error texts are read by the people who support the updater, whatever
// the language of the user's system: English when the system has it, else
// the system's own language.
std::string SystemErrorMessage(int error_number) {
  const auto error = static_cast<DWORD>(error_number);
  std::wstring message = MessageIn(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (message.empty()) message = MessageIn(error, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  while (!message.empty() && (message.back() <= L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return Utf8FromWide(message);
}

namespace large_block {

// Reserved and committed in one step; the pages are only given memory when
// first written, so the window is still serviced while a large body flows in.
// VirtualAlloc hands out whole allocation units (64 KiB), which is all a
// block of 1 MiB and more needs; large pages would need a privilege that an
// ordinary user lacks.
void* Allocate(std::size_t size) {
  void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Free(void* block, std::size_t) noexcept { ::VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace large_block

// Read and write access and no sharing, CREATE_ALWAYS: an existing file is
// emptied in place and keeps its name; the system refuses a read-only file,
// a hidden or system file and a file that another process holds open.
void TMemoryStream::SaveToFile(const std::string& path) const {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw CannotCreate(path, static_cast<int>(::GetLastError()));
  const win32::FileHandle file(handle);
  // One write for a body of up to 1 GiB, larger ones in pieces.
  if (win32::WriteAll(file.get(), data_, size_) != 0) throw EWriteError();
}

}  // namespace platform
