// The check's output: a line per request as it ends, a progress line while
// a file arrives (on a terminal only), and the closing summary.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "release/ReleaseCheck.hpp"

namespace release {

/// Writes what the check finds to `out` while it runs.
class CheckPrinter : public CheckObserver {
 public:
  /// `progress_columns` above 0 draws a progress line of that width, redrawn
  /// in place with carriage returns (only for a terminal); 0 draws none.
  CheckPrinter(std::ostream& out, int progress_columns)
      : out_(out), progress_columns_(progress_columns) {}

  void ManifestChecked(const FileCheck& manifest) override;
  void ListRead(const std::vector<std::string>& walk) override;
  void FileStarted(std::size_t index, std::size_t count, const std::string& name,
                   std::int64_t expected) override;
  void BytesArrived(std::uint64_t bytes) override;
  void FileChecked(const FileCheck& file) override;

 private:
  void ClearProgress();

  std::ostream& out_;
  int progress_columns_;
  std::string label_;
  std::int64_t expected_ = -1;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_drawn_;
  std::size_t drawn_width_ = 0;
};

/// Writes the closing summary: the release's own failures and warnings,
/// what the updater's own run showed and did for the user of `installed` (empty: a machine without
/// version.ini), and the verdict. Never fails.
void PrintSummary(std::ostream& out, const CheckReport& report, const std::string& installed);

}  // namespace release
