#include <windows.h>

#include "platform/CodePage.hpp"

namespace platform {

// Every "A" function of the system takes and gives text in the ANSI code
// page, whatever the process's C locale says; GetACP tells which one it is.
CodePage SystemCodePage() {
  return ::GetACP() == 936 ? CodePage::kDoubleByte936 : CodePage::kSingleByte;
}

}  // namespace platform
