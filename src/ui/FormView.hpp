// The tie between the form's three controls and the toolkit window that
// shows them, the same for every toolkit binding.
#pragma once

#include <functional>
#include <utility>

#include "MainFrm.hpp"

namespace ui {

/// While it lives, every change of `form`'s label, progress bar and button
/// calls the matching show function of the window; made, it shows the
/// label and the bar as they are. Ending it cuts the ties before the window
/// goes, so that no later change reaches a window that is gone. The form
/// must outlive it. Never fails beyond std::bad_alloc.
class TFormView {
 public:
  TFormView(TMainForm& form, std::function<void()> show_label, std::function<void()> show_progress,
            std::function<void()> show_button)
      : form_(form) {
    form_.Label1.OnChange = std::move(show_label);
    form_.ProgressBar1.OnChange = std::move(show_progress);
    form_.Button1.OnChange = std::move(show_button);
    form_.Label1.OnChange();
    form_.ProgressBar1.OnChange();
  }
  ~TFormView() {
    form_.Label1.OnChange = nullptr;
    form_.ProgressBar1.OnChange = nullptr;
    form_.Button1.OnChange = nullptr;
  }
  TFormView(const TFormView&) = delete;
  TFormView& operator=(const TFormView&) = delete;

 private:
  TMainForm& form_;
};

}  // namespace ui
