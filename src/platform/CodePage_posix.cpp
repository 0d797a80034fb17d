#include <langinfo.h>

#include "platform/CodePage.hpp"

namespace platform {

// The character set of the process's current locale (LC_CTYPE): the code
// page of the text it reads and writes without converting.
CodePage SystemCodePage() { return CodePageFromCharset(nl_langinfo(CODESET)); }

}  // namespace platform
