// The main form's layout, shared by every toolkit binding so that the window
// keeps the same geometry on each system. Fonts and styles stay with each
// binding, as they are named in the toolkit's own terms. The figures are
// pixels at 96 pixels per inch: a binding that follows the screen's
// resolution scales them, one that does not uses them as they are.
#pragma once

namespace ui {

/// Where the window's outer frame is put on the screen, in pixels at 96 pixels per inch.
/// Plain constants: nothing can fail.
constexpr int kWindowLeft = 362;
/// See kWindowLeft.
constexpr int kWindowTop = 236;
/// The size of the window's client area, in pixels at 96 pixels per inch.
constexpr int kClientWidth = 359;
/// See kClientWidth.
constexpr int kClientHeight = 82;

/// A control's rectangle in the client area, in pixels at 96 pixels per inch.
/// A plain aggregate: nothing can fail.
struct Place {
  int left, top, width, height;
};
/// The status label (the size it has while empty).
constexpr Place kLabel1{35, 48, 7, 13};
/// The download's progress bar.
constexpr Place kProgressBar1{16, 16, 329, 17};
/// The check button.
constexpr Place kButton1{136, 48, 89, 25};

}  // namespace ui
