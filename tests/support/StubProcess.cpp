#include "support/StubProcess.hpp"

#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

std::vector<StubMark> ReadStubMarks(const std::string& path) {
  std::vector<StubMark> marks;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    StubMark mark;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) {
      const std::size_t equals = field.find('=');
      // The split is at the first '=', so "cwd=/a=b" gives cwd "/a=b". A field with no '=' is
      // dropped, and a repeated name keeps its last value.
      if (equals != std::string::npos) mark[field.substr(0, equals)] = field.substr(equals + 1);
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

std::vector<StubMark> WaitForStubMarks(const std::string& path, std::size_t count,
                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<StubMark> marks = ReadStubMarks(path);
  // Reads at least once, even with a zero limit; after that it re-reads the whole file every 10
  // ms.
  while (marks.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    marks = ReadStubMarks(path);
  }
  return marks;
}

// A stand-in started by a test must not take over settings that another
// test left for the stand-ins the updater starts.
std::vector<std::string> StubEnvironment(const std::vector<std::string>& inherited,
                                         const std::string& mark) {
  std::vector<std::string> environment;
  for (const std::string& variable : inherited) {
    // Every TOLVIER_STUB_ variable is dropped, so MARK and SECONDS below each appear once.
    if (!variable.starts_with("TOLVIER_STUB_")) environment.push_back(variable);
  }
  environment.push_back("TOLVIER_STUB_MARK=" + mark);
  environment.push_back("TOLVIER_STUB_SECONDS=60");
  return environment;
}

}  // namespace test_support
