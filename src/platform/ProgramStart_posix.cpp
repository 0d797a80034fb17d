#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/FileLayer_posix.hpp"
#include "platform/ProgramStart.hpp"

// The program gets the first argument `path` and no other, its own session
// (no controlling terminal), no signal blocked or ignored, no open file
// besides its standard input, output and error, which read from and write to
// /dev/null, and its own folder as its working folder. It is not a child of
// the caller: the process between them ends at once and is collected here.
//
// MakeRunnable: a regular file with none of the execute bits S_IXUSR,
// S_IXGRP, S_IXOTH gets the execute bit of each class that has the read bit,
// less those the process's umask withholds from a new file, by chmod.
namespace platform {

namespace {

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  return ::getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : "";
}

// Tells the waiting caller why the start failed, then ends the helper
// process. Only async-signal-safe calls from here on: the caller may have
// other threads, whose locks a forked child can never take.
[[noreturn]] void Fail(int report_fd) {
  const int error = errno;
  ssize_t ignored = ::write(report_fd, &error, sizeof error);
  static_cast<void>(ignored);
  ::_exit(127);
}

[[noreturn]] void BecomeProgram(const char* path, const char* folder, char* const argv[],
                                int report_fd) {
  if (::setsid() < 0) Fail(report_fd);
  // Blocked and ignored signals would pass into the program; it must start
  // as any program started afresh does.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::signal(signal_number, SIG_DFL);
  }
  if (::chdir(folder) != 0) Fail(report_fd);
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) Fail(report_fd);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::dup2(null_fd, fd) < 0) Fail(report_fd);
  }
  if (null_fd > 2) ::close(null_fd);
  // Whatever the caller had open stays with the caller; the report pipe is
  // close-on-exec already, so its end tells the caller the program runs.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(path, argv, environ);
  Fail(report_fd);
}

}  // namespace

bool StartProgram(const std::string& path) {
  if (path.empty()) return false;
  const std::string full_path = path.front() == '/' ? path : CurrentFolder() + "/" + path;
  const std::size_t slash = full_path.rfind('/');
  const std::string folder = slash == 0 ? "/" : full_path.substr(0, slash);
  std::string first_argument = full_path;
  char* const argv[] = {first_argument.data(), nullptr};

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const posix::FileDescriptor report_read(report[0]);
  // Two forks: the middle process ends at once and is collected here, so
  // the program's parent becomes the system's reaper and the caller is left
  // with no child, neither running nor ended.
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    ::close(report[0]);
    const pid_t program = ::fork();
    if (program < 0) Fail(report[1]);
    if (program == 0) BecomeProgram(full_path.c_str(), folder.c_str(), argv, report[1]);
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe ends only when its last writer is gone: at the program's exec,
  // or when a helper process ends after reporting an error.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}

namespace {

// The umask, read without changing it: the kernel reports it in the
// process's status. Where it does not (kernels before 4.7), it is set and
// set back at once; no other thread makes files meanwhile.
mode_t CurrentUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    unsigned int mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

// A download is saved as data (0666 less the umask), and a new target takes
// the saved file's bits; the main program would then never start again.
// The execute bits follow the read bits, as a compiler's output would have
// them, and only a file without any is touched: bits a user chose stay.
void MakeRunnable(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return;
  const mode_t readable = status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  // Each read bit sits two places above its class's execute bit.
  const mode_t execute = (readable >> 2) & ~CurrentUmask();
  if (execute == 0) return;
  ::chmod(path.c_str(), (status.st_mode & 07777) | execute);
}

}  // namespace platform
