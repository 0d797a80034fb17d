// The progress line of a download on a terminal. Written here rather than
// taken from a library: it is one line of text redrawn in place, a few
// lines of code, and not worth a dependency on every system's build.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace release {

/// `bytes` for a person: "512 B", "1.5 KiB", "3.2 MiB", "1.1 GiB". Never fails.
std::string HumanBytes(std::uint64_t bytes);

/// A duration as "m:ss" (or "h:mm:ss" from one hour). Never fails.
std::string HumanDuration(std::chrono::seconds duration);

/// One progress line, at most `columns` wide (the label is shortened to
/// fit): the label, a bar, the bytes so far against `total`, the rate and the
/// time left. With `total` below 0 (unknown) there is no bar and no time left.
/// Never fails.
std::string ProgressLine(std::string_view label, std::uint64_t done, std::int64_t total,
                         std::chrono::duration<double> elapsed, int columns);

}  // namespace release
