// The main window on Win32: the window of the form, its three controls at
// their places, and the binding between the form's controls (their state
// objects) and the native controls that show them.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/Controls.hpp"

namespace ui {
class TFormView;
}

struct HFONT__;
struct HWND__;

namespace ui::win32 {

class TWin32Application;

class TMainWindow {
 public:
  /// Builds the window of class "TMainForm", still hidden: caption, outer
  /// corner at (362, 236), a fixed frame with the system menu and a minimise
  /// button, a client area of 359 × 82 at 96 pixels per inch (scaled in
  /// proportion on other displays), the label (STATIC), the progress bar
  /// (msctls_progress32) and the check button (BUTTON) showing the state of
  /// `form`'s controls and following every later change of it. A press of
  /// the button runs `form.button.OnClick` through ui::RunHandler; closing
  /// the window makes `application`'s quit request and nothing else. The
  /// window becomes `application`'s main window. Both must outlive this
  /// object. Throws std::runtime_error when the system cannot make the
  /// window.
  TMainWindow(TWin32Application& application, ui::TFormControls form);
  /// Unbinds the controls and destroys the window.
  ~TMainWindow();
  TMainWindow(const TMainWindow&) = delete;
  TMainWindow& operator=(const TMainWindow&) = delete;

  /// Shows the window at its place, with the check button focused.
  void Show();

 private:
  /// The window class's procedure, which hands each message to Handle.
  struct Procedure;
  friend struct Procedure;
  std::intptr_t Handle(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);
  /// A notification `code` of the button; true when it was handled.
  bool OnButtonNotification(unsigned code);
  /// The window turned inactive, or active (`minimized`: and minimised);
  /// true when it was handled.
  bool OnActivate(bool inactive, bool minimized);
  void Bind();
  /// Makes the fonts for `dpi` and puts every control at its scaled place.
  void Layout(unsigned dpi);
  void ShowLabel();
  void ShowProgress();
  void ShowButton();

  TWin32Application& application_;
  ui::TFormControls form_;
  std::unique_ptr<ui::TFormView> view_;  // the form's controls tied to this window
  unsigned dpi_ = 96;
  HWND__* window_ = nullptr;
  HWND__* label_ = nullptr;
  HWND__* progress_bar_ = nullptr;
  HWND__* button_ = nullptr;
  /// The control that had the focus when the window was last deactivated.
  HWND__* focus_ = nullptr;
  HFONT__* window_font_ = nullptr;
  HFONT__* label_font_ = nullptr;
};

}  // namespace ui::win32
