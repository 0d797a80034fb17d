/*
 * Starts this test program again with posix_spawnp, its environment extended and its output
 * appended to a log. RunSelf polls the child until it ends or a deadline passes, kills it at the
 * deadline, and then reads the whole log back.
 */
#include "support/RerunSelf_posix.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace test_support {

pid_t StartSelf(const std::vector<std::string>& wrapper, const std::string& test,
                const std::vector<std::string>& variables, const std::string& log) {
  // The wrapper's command comes first as argv[0]; with no wrapper, the program path does.
  std::vector<std::string> arguments = wrapper;
  // The link's target, not the link: behind a wrapper /proc/self would be
  // the wrapper's own.
  arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  arguments.push_back("--gtest_filter=" + test);
  // The test to run is a disabled one, so the filter alone would not run it.
  arguments.push_back("--gtest_also_run_disabled_tests");
  std::vector<char*> argv;
  // argv points into arguments, which must stay unchanged until the spawn returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), variables.begin(), variables.end());
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard error goes to the same open file, so both streams land in the log in the order
  // written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH when argv[0] has no slash, so a wrapper can be a bare command name.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

SelfRun RunSelf(const std::vector<std::string>& wrapper, const std::string& test,
                const std::vector<std::string>& variables, const std::string& log,
                std::chrono::seconds limit) {
  SelfRun run;
  const pid_t pid = StartSelf(wrapper, test, variables, log);
  // Nothing else is set: started stays false.
  if (pid <= 0) return run;
  run.started = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Set before the wait and cleared only when the child is killed.
  run.ended = true;
  while (waitpid(pid, &run.status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking wait collects the killed child and fills status.
      waitpid(pid, &run.status, 0);
      run.ended = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The log is opened for appending, so it also holds anything earlier runs wrote to the same
  // file.
  std::ifstream file(log, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace test_support
