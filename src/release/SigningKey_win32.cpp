// The key file is made with CreateFileA(CREATE_NEW), so that an existing
// file is never replaced, and with a security descriptor built from the SDDL
// "D:P(A;;FA;;;OW)" by ConvertStringSecurityDescriptorToSecurityDescriptorA:
// one entry granting full access to OWNER RIGHTS (S-1-3-4, known since
// Windows Vista), protected ("P") from the entries the folder would pass on.
#include <windows.h>
// windows.h first: sddl.h relies on its types.
#include <sddl.h>

#include "release/SigningKey.hpp"

namespace release::signing_key_os {

std::string CreateOwnerOnlyFile(const std::string& path, const std::string& content) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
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
