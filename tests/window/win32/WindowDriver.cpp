// Drives the updater's window under Windows (or Wine) from outside, as a
// person would, and says what it sees, one fact a line, in UTF-8:
//
//   WindowDriver [command [argument...]]... (commands separated by ";")
//   WindowDriver                            (commands read from stdin, one a line)
//
// Every command ends with a line "ok <command>" or "error <command>: <why>".
// Commands given as arguments stop at the first error; commands from stdin
// go on. The exit status is 1 when any command failed. Commands:
//   find <ms>          wait for the main window (class TMainForm) to be shown,
//                      at most <ms>
//   window             the main window and its controls (see PrintWindow)
//   focus              which control has the keyboard focus
//   click              press the check button (a posted BM_CLICK: the button's
//                      handler runs modal boxes, so it is never sent)
//   key <name>         a key press (RETURN, SPACE, ESCAPE, TAB) posted to the
//                      control with the keyboard focus, as the keyboard sends it
//   box <ms>           wait for a message box of the program, say what it shows
//   press              press the box's OK button (IDOK) and wait for it to go
//   close              the close command of the main window's system menu
//   minimize           the minimise command of the main window's system menu
//   restore            the restore command of the taskbar entry's window, as a
//                      click on the entry gives it
//   wait-button <0|1> <ms>   wait until the check button is hidden (0) or shown (1)
//   wait-gone <ms>     wait until the main window is gone
//   resources <path>   the icon, manifest and version information of a program
//                      file (another process's window won't tell its icon under
//                      Wine, so the icon is read from the file)
//   sleep <ms>
//   pace <ms>          poll every <ms> in the waits that follow (50 unless told):
//                      a benchmark takes the moment a box appears to within it
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/win32/WideText.hpp"

namespace {

constexpr wchar_t kMainWindowClass[] = L"TMainForm";
constexpr wchar_t kBoxClass[] = L"#32770";
// The text of a system message box is the static control of this id.
constexpr int kBoxTextId = 0xFFFF;
// Every wait polls at this pace: often enough for a person's view of the
// window, rarely enough to cost the program under test nothing.
DWORD poll_ms = 50;

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

void Say(const std::string& line) {
  const std::string with_end = line + "\n";
  std::fwrite(with_end.data(), 1, with_end.size(), stdout);
  std::fflush(stdout);
}

std::wstring TextOf(HWND window) {
  // Another process's window: WM_GETTEXT crosses the process boundary,
  // GetWindowTextW would not ask a control for its text.
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::string Flag(bool value) { return value ? "1" : "0"; }

// Waits up to `timeout_ms` for `probe` to give a window.
HWND WaitFor(DWORD timeout_ms, const std::function<HWND()>& probe) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (HWND found = probe()) return found;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(poll_ms);
  }
}

bool WaitUntil(DWORD timeout_ms, const std::function<bool()>& condition) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(poll_ms);
  }
}

struct ControlFacts {
  HWND window;
  std::wstring class_name;
};

std::vector<ControlFacts> ChildrenOf(HWND parent) {
  std::vector<ControlFacts> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back({child, ClassOf(child)});
  }
  return children;
}

struct BoxSearch {
  DWORD process;
  HWND found;
};

// Stops at the first visible message box of the search's process. A named
// function: only one declared CALLBACK has the system's calling convention
// on 32-bit Windows.
BOOL CALLBACK StopAtVisibleBox(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<BoxSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && IsWindowVisible(window) && ClassOf(window) == kBoxClass) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

class Driver {
 public:
  void Run(const std::string& command, std::istringstream& arguments) {
    if (command == "find") {
      // Shown, and so built to the end.
      main_ = WaitFor(Number(arguments), [] {
        HWND found = FindWindowW(kMainWindowClass, nullptr);
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
      });
      if (main_ == nullptr) throw Failure("no window of class TMainForm");
      GetWindowThreadProcessId(main_, &process_);
    } else if (command == "window") {
      PrintWindow();
    } else if (command == "focus") {
      PrintFocus();
    } else if (command == "click") {
      PostMessageW(Button(), BM_CLICK, 0, 0);
    } else if (command == "key") {
      std::string name;
      arguments >> name;
      PostKey(name);
    } else if (command == "box") {
      box_ = WaitFor(Number(arguments), [this] { return FindBox(); });
      if (box_ == nullptr) throw Failure("no message box");
      PrintBox();
    } else if (command == "press") {
      PressBox();
    } else if (command == "close") {
      PostMessageW(Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (command == "minimize") {
      PostMessageW(Main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (command == "restore") {
      HWND owner = GetWindow(Main(), GW_OWNER);
      PostMessageW(owner != nullptr ? owner : Main(), WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (command == "wait-button") {
      const bool visible = Number(arguments) != 0;
      const DWORD timeout = Number(arguments);
      if (!WaitUntil(timeout, [&] { return (IsWindowVisible(Button()) != 0) == visible; })) {
        throw Failure(visible ? "the button stays hidden" : "the button stays visible");
      }
    } else if (command == "wait-gone") {
      if (!WaitUntil(Number(arguments), [this] { return !IsWindow(main_); })) {
        throw Failure("the window stays");
      }
    } else if (command == "resources") {
      std::string path;
      std::getline(arguments >> std::ws, path);
      PrintResources(path);
    } else if (command == "sleep") {
      Sleep(Number(arguments));
    } else if (command == "pace") {
      const DWORD pace = Number(arguments);
      poll_ms = pace > 0 ? pace : 1;
    } else {
      throw Failure("unknown command");
    }
  }

 private:
  static DWORD Number(std::istringstream& arguments) {
    long value = -1;
    if (!(arguments >> value) || value < 0) throw Failure("a number is missing");
    return static_cast<DWORD>(value);
  }

  HWND Main() const {
    if (main_ == nullptr || !IsWindow(main_)) throw Failure("no main window (find first)");
    return main_;
  }

  HWND Control(const wchar_t* class_name) const {
    for (const ControlFacts& child : ChildrenOf(Main())) {
      if (lstrcmpiW(child.class_name.c_str(), class_name) == 0) return child.window;
    }
    throw Failure("the window has no control of that class");
  }

  HWND Button() const { return Control(L"Button"); }

  // The main window's place and frame, then each control in creation
  // order: class, id, place in the client area, visibility, text.
  void PrintWindow() const {
    HWND window = Main();
    Say("caption " + Utf8(TextOf(window)));
    Say("class " + Utf8(ClassOf(window)));
    RECT outer{};
    GetWindowRect(window, &outer);
    Say("outer " + std::to_string(outer.left) + " " + std::to_string(outer.top) + " " +
        std::to_string(outer.right - outer.left) + " " + std::to_string(outer.bottom - outer.top));
    RECT client{};
    GetClientRect(window, &client);
    Say("client " + std::to_string(client.right) + " " + std::to_string(client.bottom));
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    Say("visible " + Flag(IsWindowVisible(window)));
    Say("enabled " + Flag(IsWindowEnabled(window)));
    Say("caption-bar " + Flag((style & WS_CAPTION) == WS_CAPTION));
    Say("system-menu " + Flag(style & WS_SYSMENU));
    Say("minimize-box " + Flag(style & WS_MINIMIZEBOX));
    Say("maximize-box " + Flag(style & WS_MAXIMIZEBOX));
    Say("sizing-frame " + Flag(style & WS_THICKFRAME));
    // The taskbar lists the windows that are shown, owned by none and no
    // tool windows: the main window's owner, when it has one, is that entry.
    HWND owner = GetWindow(window, GW_OWNER);
    Say("owner-caption " + (owner != nullptr ? Utf8(TextOf(owner)) : std::string("-")));
    if (owner != nullptr) {
      RECT place{};
      GetWindowRect(owner, &place);
      Say("owner-taskbar " +
          Flag(IsWindowVisible(owner) && GetWindow(owner, GW_OWNER) == nullptr &&
               (GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0));
      Say("owner-size " + std::to_string(place.right - place.left) + " " +
          std::to_string(place.bottom - place.top));
      Say("owner-minimized " + Flag(IsIconic(owner)));
    }
    for (const ControlFacts& child : ChildrenOf(window)) {
      RECT place{};
      GetWindowRect(child.window, &place);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
      const LONG_PTR child_style = GetWindowLongPtrW(child.window, GWL_STYLE);
      std::string line = "control " + Utf8(child.class_name) +
                         " id=" + std::to_string(GetDlgCtrlID(child.window)) +
                         " x=" + std::to_string(place.left) + " y=" + std::to_string(place.top) +
                         " w=" + std::to_string(place.right - place.left) +
                         " h=" + std::to_string(place.bottom - place.top) +
                         " visible=" + Flag(IsWindowVisible(child.window)) +
                         " tabstop=" + Flag(child_style & WS_TABSTOP);
      if (child.class_name == L"Button") {
        line += " default=" + Flag((child_style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      }
      if (child.class_name == L"msctls_progress32") {
        line += " min=" + std::to_string(SendMessageW(child.window, PBM_GETRANGE, TRUE, 0)) +
                " max=" + std::to_string(SendMessageW(child.window, PBM_GETRANGE, FALSE, 0)) +
                " pos=" + std::to_string(SendMessageW(child.window, PBM_GETPOS, 0, 0)) +
                " smooth=" + Flag(child_style & PBS_SMOOTH);
      }
      line += " text=" + Utf8(TextOf(child.window));
      Say(line);
    }
  }

  // The icon MAINICON (its size and colour depth), whether there is an
  // application manifest, and the version information's texts.
  static void PrintResources(const std::string& path) {
    const std::wstring file = ui::win32::WideFromUtf8(path);
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) throw Failure("cannot read the program file");
    HRSRC group = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (group != nullptr) {
      // The group's header, then one 14-byte entry per image.
      const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
      const int count = bytes[4] | (bytes[5] << 8);
      for (int i = 0; i < count; ++i) {
        const BYTE* entry = bytes + 6 + 14 * i;
        Say("icon MAINICON width=" + std::to_string(entry[0] == 0 ? 256 : entry[0]) +
            " height=" + std::to_string(entry[1] == 0 ? 256 : entry[1]) +
            " bits=" + std::to_string(entry[6] | (entry[7] << 8)));
      }
    }
    const bool manifest =
        FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) != nullptr;  // RT_MANIFEST
    Say("manifest " + Flag(manifest));
    FreeLibrary(module);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return;
    for (const wchar_t* name : {L"ProductName", L"FileDescription", L"FileVersion",
                                L"ProductVersion", L"OriginalFilename"}) {
      wchar_t* value = nullptr;
      UINT length = 0;
      const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
      if (VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) &&
          value != nullptr) {
        Say("version " + Utf8(name) + "=" + Utf8(value));
      }
    }
  }

  HWND FocusOf(HWND window) const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
  }

  void PrintFocus() const {
    HWND focus = FocusOf(Main());
    if (focus == nullptr) {
      Say("focus none");
    } else if (focus == main_) {
      Say("focus window");
    } else {
      Say("focus " + Utf8(ClassOf(focus)) + " id=" + std::to_string(GetDlgCtrlID(focus)) +
          " text=" + Utf8(TextOf(focus)));
    }
  }

  // A key as the keyboard sends it: down, the character when it has one,
  // up; to the window with the focus, through the program's message loop.
  void PostKey(const std::string& name) const {
    UINT key = 0;
    wchar_t character = 0;
    if (name == "RETURN") {
      key = VK_RETURN;
      character = L'\r';
    } else if (name == "SPACE") {
      key = VK_SPACE;
      character = L' ';
    } else if (name == "ESCAPE") {
      key = VK_ESCAPE;
      character = 0x1B;
    } else if (name == "TAB") {
      key = VK_TAB;
      character = L'\t';
    } else {
      throw Failure("unknown key");
    }
    HWND target = FocusOf(Main());
    if (target == nullptr) target = Main();
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    const LPARAM up = down | (1LL << 30) | (1LL << 31);
    PostMessageW(target, WM_KEYDOWN, key, down);
    if (character != 0) PostMessageW(target, WM_CHAR, character, down);
    PostMessageW(target, WM_KEYUP, key, up);
  }

  HWND FindBox() const {
    BoxSearch search{process_, nullptr};
    EnumWindows(StopAtVisibleBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // The box's caption, text, icon, buttons and place, and whether the main
  // window is disabled meanwhile.
  void PrintBox() const {
    Say("box-caption " + Utf8(TextOf(box_)));
    HWND text = GetDlgItem(box_, kBoxTextId);
    Say("box-text " + (text != nullptr ? Utf8(TextOf(text)) : std::string()));
    bool icon = false;
    for (const ControlFacts& child : ChildrenOf(box_)) {
      const LONG_PTR style = GetWindowLongPtrW(child.window, GWL_STYLE);
      if (child.class_name == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
          IsWindowVisible(child.window) && SendMessageW(child.window, STM_GETICON, 0, 0) != 0) {
        icon = true;
      }
      if (child.class_name == L"Button" && IsWindowVisible(child.window)) {
        Say("box-button id=" + std::to_string(GetDlgCtrlID(child.window)) +
            " text=" + Utf8(TextOf(child.window)));
      }
    }
    Say("box-icon " + Flag(icon));
    RECT place{};
    GetWindowRect(box_, &place);
    Say("box-outer " + std::to_string(place.left) + " " + std::to_string(place.top) + " " +
        std::to_string(place.right - place.left) + " " + std::to_string(place.bottom - place.top));
    Say("box-owner-is-window " + Flag(GetWindow(box_, GW_OWNER) == main_));
    if (main_ != nullptr && IsWindow(main_)) Say("window-enabled " + Flag(IsWindowEnabled(main_)));
  }

  void PressBox() {
    if (box_ == nullptr || !IsWindow(box_)) throw Failure("no message box (box first)");
    HWND box = box_;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    if (!WaitUntil(10000, [box] { return !IsWindow(box) || !IsWindowVisible(box); })) {
      throw Failure("the box stays");
    }
    box_ = nullptr;
  }

  HWND main_ = nullptr;
  DWORD process_ = 0;
  HWND box_ = nullptr;
};

// Runs one command line; false after an error.
bool RunLine(Driver& driver, const std::string& line) {
  std::istringstream arguments(line);
  std::string command;
  if (!(arguments >> command)) return true;
  try {
    driver.Run(command, arguments);
    Say("ok " + command);
    return true;
  } catch (const std::exception& error) {
    Say("error " + command + ": " + error.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  Driver driver;
  if (argc > 1) {
    std::string line;
    for (int i = 1; i <= argc; ++i) {
      if (i == argc || std::string(argv[i]) == ";") {
        if (!RunLine(driver, line)) return 1;
        line.clear();
      } else {
        line += (line.empty() ? "" : " ") + std::string(argv[i]);
      }
    }
    return 0;
  }
  // Read from a script, an error ends nothing: the script decides.
  bool all_ok = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    all_ok = RunLine(driver, line) && all_ok;
  }
  return all_ok ? 0 : 1;
}
