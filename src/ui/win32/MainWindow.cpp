#include "ui/win32/MainWindow.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "Texts.hpp"
#include "ui/FormLayout.hpp"
#include "ui/FormView.hpp"
#include "ui/win32/MessageBox.hpp"
#include "ui/win32/WideText.hpp"
#include "ui/win32/Win32Application.hpp"

namespace ui::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"TMainForm";

// The form's layout (FormLayout.hpp) is in pixels at this resolution.
constexpr int kDesignDpi = 96;

// The window font serves the button; the label has a CJK face of its own.
// Heights are negative: the characters' height, without the leading.
constexpr wchar_t kWindowFontFace[] = L"MS Sans Serif";
constexpr int kWindowFontHeight = -11;
constexpr wchar_t kLabelFontFace[] = L"宋体";
constexpr int kLabelFontHeight = -13;

constexpr int kButton1Id = 101;
constexpr int kLabel1Id = 102;
constexpr int kProgressBar1Id = 103;

// A fixed frame: caption, system menu (with close) and minimise, no
// maximise and no sizing border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

// The functions that know a window's own resolution came with later
// systems than the program runs on; they are used where the system has them.
template <typename Function>
Function User32Function(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

UINT DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr) {
    const UINT dpi = get_dpi_for_window(window);
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), kDesignDpi); }

// The outer size of the window whose client area is the form's, at `dpi`.
SIZE WindowSize(UINT dpi) {
  RECT rect{0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
  using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = User32Function<AdjustFunction>("AdjustWindowRectExForDpi");
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&rect, kWindowStyle, FALSE, kWindowExStyle, dpi);
  } else {
    AdjustWindowRectEx(&rect, kWindowStyle, FALSE, kWindowExStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

HFONT NewFont(const wchar_t* face, int height, BYTE charset, UINT dpi) {
  return CreateFontW(Scale(height, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

void RegisterWindowClass(const TWin32Application& application, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = application.Icon();
  window_class.hIconSm = application.SmallIcon();
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  // A second window of the class (none is made) would find it registered.
  RegisterClassExW(&window_class);
}

HWND NewControl(HWND parent, const wchar_t* control_class, const wchar_t* text, DWORD style,
                int id) {
  return CreateWindowExW(0, control_class, text, WS_CHILD | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

struct TMainWindow::Procedure {
  static LRESULT CALLBACK Run(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self =
          static_cast<TMainWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TMainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    // An exception must never unwind through the system's frames.
    try {
      return self->Handle(message, wparam, lparam);
    } catch (...) {
      return DefWindowProcW(window, message, wparam, lparam);
    }
  }
};

TMainWindow::TMainWindow(TWin32Application& application, ui::TFormControls form)
    : application_(application), form_(form) {
  RegisterWindowClass(application_, &Procedure::Run);
  const SIZE size = WindowSize(kDesignDpi);
  CreateWindowExW(kWindowExStyle, kWindowClass, WideFromUtf8(texts::kWindowCaption).c_str(),
                  kWindowStyle, kWindowLeft, kWindowTop, size.cx, size.cy,
                  application_.ApplicationWindow(), nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) throw std::runtime_error("cannot create the main window");
  // Set on the window itself, not only on its class, so that the taskbar
  // and other programs can ask the window for it.
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(application_.Icon()));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(application_.SmallIcon()));

  // Creation order is the form's: the label, the bar, the button; the
  // button, the only tab stop, comes last in tab order.
  label_ = NewControl(window_, L"STATIC", L"", WS_VISIBLE | SS_LEFTNOWORDWRAP, kLabel1Id);
  progress_bar_ = NewControl(window_, PROGRESS_CLASSW, L"", WS_VISIBLE, kProgressBar1Id);
  button_ = NewControl(window_, L"BUTTON", WideFromUtf8(form_.button.Caption()).c_str(),
                       WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, kButton1Id);
  focus_ = button_;

  dpi_ = DpiOf(window_);
  Layout(dpi_);
  if (dpi_ != kDesignDpi) {
    const SIZE scaled = WindowSize(dpi_);
    SetWindowPos(window_, nullptr, 0, 0, scaled.cx, scaled.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Bind();
  application_.SetMainWindow(window_);
}

TMainWindow::~TMainWindow() {
  view_.reset();
  application_.SetMainWindow(nullptr);
  DestroyWindow(window_);
  if (window_font_ != nullptr) DeleteObject(window_font_);
  if (label_font_ != nullptr) DeleteObject(label_font_);
}

void TMainWindow::Bind() {
  view_ = std::make_unique<ui::TFormView>(
      form_, [this] { ShowLabel(); }, [this] { ShowProgress(); }, [this] { ShowButton(); });
}

void TMainWindow::Show() {
  ShowButton();
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  if (form_.button.Visible()) SetFocus(button_);
}

void TMainWindow::Layout(unsigned dpi) {
  HFONT old_window_font = window_font_;
  HFONT old_label_font = label_font_;
  window_font_ = NewFont(kWindowFontFace, kWindowFontHeight, DEFAULT_CHARSET, dpi);
  label_font_ = NewFont(kLabelFontFace, kLabelFontHeight, ANSI_CHARSET, dpi);
  SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(window_font_), FALSE);
  SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(label_font_), FALSE);
  if (old_window_font != nullptr) DeleteObject(old_window_font);
  if (old_label_font != nullptr) DeleteObject(old_label_font);

  const auto put = [dpi](HWND control, const Place& place) {
    MoveWindow(control, Scale(place.left, dpi), Scale(place.top, dpi), Scale(place.width, dpi),
               Scale(place.height, dpi), TRUE);
  };
  put(label_, kLabel1);
  put(progress_bar_, kProgressBar1);
  put(button_, kButton1);
  ShowLabel();
}

std::intptr_t TMainWindow::Handle(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (message) {
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) == button_ && OnButtonNotification(HIWORD(wparam))) {
        return 0;
      }
      break;
    case kMessageBoxShown:
      OnMessageBoxShown(window_, wparam != 0);
      return 0;
    case WM_SYSCOMMAND:
      // Owned by the application window, the main window would shrink to a
      // caption on the desktop; the program goes to its taskbar entry whole.
      if ((wparam & 0xFFF0) == SC_MINIMIZE && application_.ApplicationWindow() != nullptr) {
        application_.Minimize();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Every way of closing the window (its close button, its menu,
      // Alt+F4) arrives here: it asks to quit and leaves the window where
      // it is.
      application_.Terminate();
      return 0;
    case WM_ACTIVATE:
      if (OnActivate(LOWORD(wparam) == WA_INACTIVE, HIWORD(wparam) != 0)) return 0;
      break;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wparam);
      Layout(dpi_);
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      const SIZE size = WindowSize(dpi_);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

bool TMainWindow::OnButtonNotification(unsigned code) {
  // A click, Space on the focused button, or Enter through the keyboard
  // rules of the message loop.
  if (code == BN_CLICKED) {
    ui::RunHandler(application_, form_.button.OnClick);
    return true;
  }
  // The button is neither the window's default nor its cancel button: it
  // wears the default frame only while it has the focus, and so Enter
  // presses it only then (the keyboard rules press the focused button when
  // it wears the frame).
  if (code == BN_SETFOCUS || code == BN_KILLFOCUS) {
    const LONG_PTR type = code == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // The other style bits (BS_NOTIFY among them) are kept.
    const LONG_PTR style = GetWindowLongPtrW(button_, GWL_STYLE);
    SendMessageW(button_, BM_SETSTYLE, static_cast<WPARAM>((style & 0xFFFF & ~BS_TYPEMASK) | type),
                 TRUE);
    return true;
  }
  return false;
}

// The focus goes back where it was when the window was left (a box
// opening, another program), as in a dialog.
bool TMainWindow::OnActivate(bool inactive, bool minimized) {
  if (inactive) {
    HWND focused = GetFocus();
    if (focused != nullptr && IsChild(window_, focused)) focus_ = focused;
    return true;
  }
  if (minimized) return false;
  if (focus_ != nullptr && IsWindowVisible(focus_) && IsWindowEnabled(focus_)) {
    SetFocus(focus_);
  } else {
    SetFocus(window_);
  }
  return true;
}

void TMainWindow::ShowLabel() {
  const std::wstring text = WideFromUtf8(form_.label.Caption());
  SetWindowTextW(label_, text.c_str());
  // Sized to its text, widening to the right; empty, it measures one blank.
  const std::wstring measured = text.empty() ? L" " : text;
  HDC dc = GetDC(label_);
  HGDIOBJ old_font = SelectObject(dc, label_font_);
  SIZE extent{};
  GetTextExtentPoint32W(dc, measured.c_str(), static_cast<int>(measured.size()), &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old_font);
  ReleaseDC(label_, dc);
  SetWindowPos(label_, nullptr, 0, 0, extent.cx, metrics.tmHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(label_, nullptr, TRUE);
}

void TMainWindow::ShowProgress() {
  const ui::TProgressBar& bar = form_.progress_bar;
  SendMessageW(progress_bar_, PBM_SETRANGE32, static_cast<WPARAM>(bar.Min()),
               static_cast<LPARAM>(bar.Max()));
  SendMessageW(progress_bar_, PBM_SETPOS, static_cast<WPARAM>(bar.Position()), 0);
}

void TMainWindow::ShowButton() {
  const bool visible = form_.button.Visible();
  if (!visible) {
    // A hidden button can't hold the focus; the window takes it, and it
    // does not go back to the button when the button is shown again.
    if (focus_ == button_) focus_ = nullptr;
    if (GetFocus() == button_) SetFocus(window_);
  }
  ShowWindow(button_, visible ? SW_SHOWNA : SW_HIDE);
}

}  // namespace ui::win32
