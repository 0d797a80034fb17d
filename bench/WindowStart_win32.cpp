// The time from start to window shown under Wine: run inside the Wine
// session, it starts a program (CreateProcessW) and polls, every
// millisecond, for a visible top-level window of that process captioned
// with the updater's caption. Alternately the updater (update.exe) and a
// plain Win32 peer (Win32Peer.exe) are measured; each is ended
// (TerminateProcess) once its window is shown, and its window must be gone
// before the next run starts.
//
//   WindowStart.exe --ours PATH --peer PATH [--runs N]
//
// Prints one table row for bench/run ("row", name, ours, peer, ratio, note,
// separated by tabs): the medians, ours against the peer.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Texts.hpp"
#include "ui/win32/WideText.hpp"

namespace {

struct Search {
  DWORD process_id = 0;  // 0: a window of any process
  std::wstring caption;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM search_pointer) {
  auto* search = reinterpret_cast<Search*>(search_pointer);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (search->process_id != 0 && owner != search->process_id) return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  if (search->caption != caption) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindShown(const std::wstring& caption, DWORD process_id) {
  Search search{process_id, caption, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
  }();
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return static_cast<double>(value.QuadPart) / frequency;
}

[[noreturn]] void Fail(const std::wstring& program, const char* what) {
  std::fprintf(stderr, "%ls: %s\n", program.c_str(), what);
  std::exit(1);
}

// Starts `program` and returns the seconds until its window was shown;
// exits the benchmark when none shows within 20 s.
double TimeToWindow(const std::wstring& program, const std::wstring& caption) {
  // A window left by the run before would be no news of this one.
  for (int wait = 0; FindShown(caption, 0) != nullptr; ++wait) {
    if (wait == 5000) Fail(program, "a window of an earlier run stays shown");
    Sleep(1);
  }
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const double start = Now();
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    Fail(program, "cannot be started");
  }
  double seconds = -1;
  while (seconds < 0 && Now() - start < 20) {
    if (FindShown(caption, process.dwProcessId) != nullptr) {
      seconds = Now() - start;
    } else if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
      break;
    }
  }
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (seconds < 0) Fail(program, "showed no window within 20 s");
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring ours, peer;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--ours") ours = argv[i + 1];
    if (option == L"--peer") peer = argv[i + 1];
    if (option == L"--runs") runs = std::max(1, _wtoi(argv[i + 1]));
  }
  if (ours.empty() || peer.empty()) {
    std::fprintf(stderr, "usage: WindowStart.exe --ours PATH --peer PATH [--runs N]\n");
    return 2;
  }
  const std::wstring caption = ui::win32::WideFromUtf8(texts::kWindowCaption);
  // Warm-up: both programs and the DLLs they load in the page cache and in
  // the wineserver's state.
  TimeToWindow(ours, caption);
  TimeToWindow(peer, caption);
  std::vector<double> our_time, peer_time;
  for (int run = 0; run < runs; ++run) {
    for (int side = 0; side < 2; ++side) {
      const bool our_turn = (side == 0) == (run % 2 == 0);
      (our_turn ? our_time : peer_time).push_back(TimeToWindow(our_turn ? ours : peer, caption));
    }
  }
  const double ot = Median(our_time) * 1000, pt = Median(peer_time) * 1000;
  // The fastest runs too: on a loaded machine they show the programs' own
  // cost best.
  const double our_fastest = *std::min_element(our_time.begin(), our_time.end()) * 1000;
  const double peer_fastest = *std::min_element(peer_time.begin(), peer_time.end()) * 1000;
  std::printf(
      "row\tstart to window shown under Wine, vs Win32 peer\t%.0f ms\t%.0f ms\t%.2f\t"
      "median of %d (fastest %.0f, %.0f ms); CreateProcessW to visible window\n",
      ot, pt, ot / pt, runs, our_fastest, peer_fastest);
  std::fflush(stdout);
  return 0;
}
