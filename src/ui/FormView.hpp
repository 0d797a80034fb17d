// The tie between the form's three controls and the toolkit window that
// shows them, the same for every toolkit binding.
#pragma once

#include <functional>
#include <utility>

#include "ui/Controls.hpp"

namespace ui {

/// While it lives, every change of the form's label, progress bar and button
/// calls the matching show function of the window; made, it shows the
/// label and the bar as they are. Ending it cuts the ties before the window
/// goes, so that no later change reaches a window that is gone. The
/// controls must outlive it. Never fails beyond std::bad_alloc.
class TFormView {
 public:
  TFormView(TFormControls form, std::function<void()> show_label,
            std::function<void()> show_progress, std::function<void()> show_button)
      : form_(form) {
    form_.label.OnChange = std::move(show_label);
    form_.progress_bar.OnChange = std::move(show_progress);
    form_.button.OnChange = std::move(show_button);
    form_.label.OnChange();
    form_.progress_bar.OnChange();
  }
  ~TFormView() {
    form_.label.OnChange = nullptr;
    form_.progress_bar.OnChange = nullptr;
    form_.button.OnChange = nullptr;
  }
  TFormView(const TFormView&) = delete;
  TFormView& operator=(const TFormView&) = delete;

 private:
  TFormControls form_;
};

}  // namespace ui
