/*
 * Prints what the check finds while it runs: the manifest's line, a header for the file table, one
 * row per file, and the closing summary. While a file arrives, FileStarted sets the label,
 * expected length and start time, and BytesArrived redraws one progress line in place with a
 * carriage return. FileChecked wipes that line before writing the row, so a row never mixes with
 * the bar. drawn_width_ holds the widest line drawn since the last wipe, so that spaces can cover
 * what a longer earlier line left.
 */
#include "release/CheckPrinter.hpp"

#include <cstdio>

#include "release/ProgressBar.hpp"

namespace release {

namespace {

// Pads to `width`; a text as wide or wider gets one space so columns never run together, e.g.
// Column("up12", 7) gives "up12   ".
std::string Column(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Status 0 means no answer was had at all, shown as "-".
std::string StatusText(int status) { return status == 0 ? "-" : std::to_string(status); }

void PrintProblems(std::ostream& out, const FileCheck& file) {
  for (const std::string& failure : file.failures) out << "      FAILURE: " << failure << '\n';
  for (const std::string& warning : file.warnings) out << "      warning: " << warning << '\n';
}

// A failure outranks any warning.
std::string Verdict(const FileCheck& file) {
  if (!file.failures.empty()) return "FAILED";
  if (!file.warnings.empty()) return "warning";
  return "ok";
}

}  // namespace

void CheckPrinter::ManifestChecked(const FileCheck& manifest) {
  out_ << "manifest " << manifest.address << ": GET " << StatusText(manifest.get_status) << ", "
       << manifest.get_bytes << " bytes, " << manifest.elapsed.count()
       << " ms: " << Verdict(manifest) << '\n';
  PrintProblems(out_, manifest);
  out_.flush();
}

void CheckPrinter::ListRead(const std::vector<std::string>& walk) {
  // An empty walk prints no header, since no row follows.
  if (walk.empty()) return;
  out_ << '\n'
       << Column("entry", 7) << Column("HEAD", 6) << Column("length", 12) << Column("GET", 6)
       << Column("bytes", 12) << Column("time", 10) << Column("result", 9) << "name\n";
  out_.flush();
}

void CheckPrinter::FileStarted(std::size_t index, std::size_t count, const std::string& name,
                               std::int64_t expected) {
  label_ = "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + name;
  expected_ = expected;
  started_ = std::chrono::steady_clock::now();
  // Resetting the last draw time lets the next call draw at once.
  last_drawn_ = {};
  // Bytes 0 skips the redraw limit, so the line shows before the first byte arrives.
  BytesArrived(0);
}

void CheckPrinter::BytesArrived(std::uint64_t bytes) {
  // An empty label means no file is under way (the manifest's GET, or after FileChecked), so
  // nothing is drawn.
  if (progress_columns_ <= 0 || label_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  // A few redraws a second are all a person can read.
  if (bytes > 0 && now - last_drawn_ < std::chrono::milliseconds(100)) return;
  last_drawn_ = now;
  const std::string line =
      ProgressLine(label_, bytes, expected_, now - started_, progress_columns_);
  out_ << '\r' << line;
  // Spaces cover the tail of a longer line drawn before; without them its characters would remain
  // on screen.
  if (line.size() < drawn_width_) out_ << std::string(drawn_width_ - line.size(), ' ');
  drawn_width_ = std::max(drawn_width_, line.size());
  out_.flush();
}

void CheckPrinter::ClearProgress() {
  if (drawn_width_ == 0) return;
  // The final carriage return puts the cursor back at the start for the row that follows.
  out_ << '\r' << std::string(drawn_width_, ' ') << '\r';
  drawn_width_ = 0;
}

void CheckPrinter::FileChecked(const FileCheck& file) {
  ClearProgress();
  // Clears the label so that bytes arriving outside a file draw nothing.
  label_.clear();
  out_ << Column("up" + std::to_string(file.entry), 7) << Column(StatusText(file.head_status), 6)
       << Column(file.head_length < 0 ? "-" : std::to_string(file.head_length), 12)
       << Column(StatusText(file.get_status), 6) << Column(std::to_string(file.get_bytes), 12)
       << Column(std::to_string(file.elapsed.count()) + " ms", 10) << Column(Verdict(file), 9)
       << file.name << '\n';
  PrintProblems(out_, file);
  out_.flush();
}

void PrintSummary(std::ostream& out, const CheckReport& report, const std::string& installed) {
  out << '\n';
  if (report.manifest_read) {
    out << "offered version: " << report.offered_version
        << "; files listed: " << report.announced_count
        << ", fetched by the updater: " << report.fetched_by_updater << '\n';
  }
  for (const std::string& failure : report.failures) out << "FAILURE: " << failure << '\n';
  for (const std::string& warning : report.warnings) out << "warning: " << warning << '\n';

  out << "\nWhat the updater's own run shows and does for a user "
      << (installed.empty() ? std::string("on a machine without version.ini")
                            : "on version " + installed)
      << ", after pressing the button:\n";
  for (const auto& [kind, text] : report.user_sees) {
    // Kinds "does" and "then" are actions the updater takes; any other kind is text the user
    // reads, so it is shown in quotes.
    const bool quoted = kind != "does" && kind != "then";
    out << "  " << Column(kind, 10) << (quoted ? "\"" + text + "\"" : text) << '\n';
  }
  out << '\n'
      << (report.AnyFailure() ? "RESULT: FAILED: some users would see a failure or get other files"
                              : "RESULT: ok: every user would update cleanly")
      << '\n';
  out.flush();
}

}  // namespace release
