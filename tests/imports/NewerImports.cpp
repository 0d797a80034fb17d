// A program that imports what Windows 7 SP1 lacks: a function of Windows 8's
// kernel32 and a DLL of Windows 8.1. It is never run; the import check must
// refuse it. Both are declared here, since the headers of a Windows 7 build
// refuse them.
#include <windows.h>

extern "C" {
__declspec(dllimport) void WINAPI GetSystemTimePreciseAsFileTime(FILETIME* time);
__declspec(dllimport) HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, int type, UINT* x, UINT* y);
}

int main() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  UINT x = 0;
  UINT y = 0;
  return static_cast<int>(GetDpiForMonitor(nullptr, 0, &x, &y)) +
         static_cast<int>(now.dwLowDateTime);
}
