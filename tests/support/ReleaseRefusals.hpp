// Releases that update-release make refuses, laid out in a temporary folder
// and made, for the tests of both systems' names.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "release/ReleaseMake.hpp"
#include "support/TempFolder.hpp"

namespace test_support {

/// Creates `name` (parts separated by "/") with its folders in `folder`.
inline void Put(const TempFolder& folder, const std::string& name,
                const std::string& content = "x") {
  const std::filesystem::path path = folder / name;
  std::filesystem::create_directories(path.parent_path());
  folder.Write(name, content);
}

/// The lines, each ended by a line feed.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

/// A release that make refuses, and why.
struct RefusalCase {
  const char* what;
  std::vector<std::string> files;
  std::string version;
  release::TargetSystem system;
  std::string expected;  // a part of one error line
  std::string names;     // what that line names (empty: the version)
};

/// Lays out each case's files in a folder of its own and makes the release:
/// expects it refused, nothing written, and an error line holding both the
/// case's expected text and what it names.
inline void ExpectEachRefused(const std::vector<RefusalCase>& cases) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder release;
    for (const std::string& file : c.files) Put(release, file);
    release::MakeOptions options;
    options.folder = release.path();
    options.version = c.version;
    options.system = c.system;
    const auto result = release::MakeRelease(options);
    EXPECT_EQ(result.outcome, release::MakeOutcome::kRefused);
    EXPECT_FALSE(release.Exists("update.ini"));
    EXPECT_FALSE(release.Exists(".update.ini.new"));
    bool found = false;
    for (const std::string& error : result.errors) {
      found = found || (error.find(c.expected) != std::string::npos &&
                        error.find(c.names) != std::string::npos);
    }
    EXPECT_TRUE(found) << "no error with \"" << c.expected << "\" naming \"" << c.names
                       << "\" among:\n"
                       << Joined(result.errors);
  }
}

}  // namespace test_support
