// The I/O floor of a training run: opens, reads whole and closes every file
// of the given folders, one after the other on one thread, through the same
// platform layer the tool reads its messages with, and does nothing else.
//
//   cvspam_io_floor FOLDER...
//
// Prints the number of files and bytes read.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::Env& env = *platform::Env::Default();
  long long files = 0;
  long long bytes = 0;
  std::unique_ptr<char[]> buffer(new char[64 * 1024]);
  for (int i = 1; i < argc; ++i) {
    const std::string folder = argv[i];
    platform::FolderEntries entries;
    if (!env.listFolder(folder.c_str(), platform::FindDetail::FolderOrFile, &entries).ok()) {
      std::fprintf(stderr, "cannot list %s\n", argv[i]);
      return 1;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries.attributes(i) == platform::kAttrDirectory) continue;
      const std::string path = folder + CVSPAM_PATH_SEPARATOR + entries.name(i);
      std::unique_ptr<platform::SequentialFile> file;
      if (!env.openSequentialFile(path.c_str(), &file).ok()) continue;
      ++files;
      for (size_t got; file->read(buffer.get(), 64 * 1024, &got).ok() && got > 0;) {
        bytes += static_cast<long long>(got);
      }
    }
  }
  std::printf("%lld files, %lld bytes\n", files, bytes);
  return 0;
}
