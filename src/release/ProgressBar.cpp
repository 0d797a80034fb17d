/*
 * Formats a download's figures for one terminal line. ProgressLine builds the figures first (bytes
 * so far, total, rate, time left) with HumanBytes and HumanDuration, then gives the bar the room
 * left, and shortens the label last, so the figures are kept whole and only the label gives way.
 */
#include "release/ProgressBar.hpp"

#include <algorithm>
#include <cstdio>

namespace release {

// 1536 bytes gives "1.5 KiB"; the loop stops at TiB, so larger values show as thousands of TiB.
std::string HumanBytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string HumanDuration(std::chrono::seconds duration) {
  // A negative duration shows as 0:00; 3725 seconds gives "1:02:05".
  const long long total = std::max<long long>(duration.count(), 0);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressLine(std::string_view label, std::uint64_t done, std::int64_t total,
                         std::chrono::duration<double> elapsed, int columns) {
  const double seconds = elapsed.count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string figures = HumanBytes(done);
  if (total >= 0) figures += " / " + HumanBytes(static_cast<std::uint64_t>(total));
  if (rate > 0) figures += "  " + HumanBytes(static_cast<std::uint64_t>(rate)) + "/s";
  if (total >= 0 && rate > 0) {
    // More done than announced counts as nothing left; the seconds are rounded to the nearest one.
    const double left =
        static_cast<double>(std::max<std::int64_t>(total - static_cast<std::int64_t>(done), 0)) /
        rate;
    figures +=
        "  " + HumanDuration(std::chrono::seconds(static_cast<long long>(left + 0.5))) + " left";
  }

  // The bar takes what the label and the figures leave, 10 to 30 cells; a
  // label too long for even the shortest bar is shortened below.
  std::string bar;
  if (total >= 0) {
    // The 5 covers the brackets and spaces; with 80 columns, 30 bytes of figures and a 20-byte
    // label, room is 25, so the bar has 25 cells.
    const int room = columns - static_cast<int>(figures.size() + label.size()) - 5;
    const int cells = std::clamp(room, 10, 30);
    // An empty file shows a full bar rather than dividing by zero.
    const double fraction =
        total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int filled = static_cast<int>(fraction * cells);
    bar = "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
  }
  // One column is kept free so the line never fills the terminal's width and wraps.
  const int label_room =
      std::max(0, columns - 1 - static_cast<int>(bar.size() + figures.size()) - 1);
  std::string shown(label.substr(0, static_cast<std::size_t>(label_room)));
  if (shown.size() < label.size()) {
    // Never half a UTF-8 character, which a terminal would show as garbage.
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) {
      shown.pop_back();
    }
    // Drops the lead byte whose continuation bytes were cut off above.
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
    if (shown.size() > 3) shown.replace(shown.size() - 3, 3, "...");
  }
  std::string line = shown + " " + bar + figures;
  // The bar's minimum of 10 cells can still overrun narrow columns; this last cut keeps the line
  // within them.
  if (static_cast<int>(line.size()) >= columns) line.resize(std::max(columns - 1, 0));
  return line;
}

}  // namespace release
