// The installation's copies in a process of their own: each listed file of
// <source folder> copied onto the same name in <target folder> as the
// updater installs them, with one platform::FileCopyBatch: every copy
// written beside its target first, all made durable with one flush, then
// each put in place in list order.
//
//   CopyFiles <source folder> <target folder> <name>...
//
// Exits 0 when every copy succeeded, 1 at the first failure.
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/FileCopy.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <source folder> <target folder> <name>...\n", argv[0]);
    return 2;
  }
  const std::string source = std::string(argv[1]) + "/";
  const std::string target = std::string(argv[2]) + "/";
  platform::FileCopyBatch copies;
  for (int i = 3; i < argc; ++i) {
    if (!copies.Add(source + argv[i], target + argv[i])) {
      std::fprintf(stderr, "copying %s failed\n", argv[i]);
      return 1;
    }
  }
  if (!copies.PutInPlace()) {
    std::fputs("putting the copies in place failed\n", stderr);
    return 1;
  }
  copies.Commit();
  return 0;
}
