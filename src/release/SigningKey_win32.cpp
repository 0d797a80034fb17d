// The key file is made with CreateFileA(CREATE_NEW), so that an existing
// file is never replaced, and with a security descriptor built from the SDDL
// "D:P(A;;FA;;;<the user's SID>)" by
// ConvertStringSecurityDescriptorToSecurityDescriptorA: one entry granting
// full access to the user running the tool (the SID of its process token,
// GetTokenInformation(TokenUser), written by ConvertSidToStringSidA),
// protected ("P") from the entries the folder would pass on.
#include <windows.h>
// windows.h first: sddl.h relies on its types.
#include <sddl.h>

#include <string>

#include "release/SigningKey.hpp"

namespace release::signing_key_os {

namespace {

// The SID of the user this process runs as, as SDDL text; empty on failure.
std::string UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  std::string text;
  char* sid_text = nullptr;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                               &sid_text)) {
    text = sid_text;
    ::LocalFree(sid_text);
  }
  ::CloseHandle(token);
  return text;
}

}  // namespace

std::string CreateOwnerOnlyFile(const std::string& path, const std::string& content) {
  const std::string sid = UserSid();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sid.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                         ("D:P(A;;FA;;;" + sid + ")").c_str(), SDDL_REVISION_1, &descriptor,
                         nullptr)) {
    return "its rights cannot be set";
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD open_error = ::GetLastError();
  ::LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    return open_error == ERROR_FILE_EXISTS ? "exists already; it is never overwritten"
                                           : "cannot be created";
  }
  DWORD written = 0;
  const bool done = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                                &written, nullptr) &&
                    written == content.size();
  ::CloseHandle(file);
  if (!done) {
    ::DeleteFileA(path.c_str());
    return "cannot be written";
  }
  return "";
}

}  // namespace release::signing_key_os
