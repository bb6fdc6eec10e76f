// The mail-store reader: an mbox split piece by piece, in any pieces, gives
// the messages that a split of the whole gives, and the folder that serves
// them in the process gives the same bytes, read in any sizes; names that
// are not the folder's own open nothing; names are shown without control
// characters.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "procedures/session.h"
#include "util/mail_store.h"
#include "util/mail_store_folder.h"
#include "util/memory_files.h"

namespace {

// The bytes of the file at path, read size bytes at a time.
bool readAll(platform::Env& env, const std::string& path, size_t size, std::string* bytes) {
  std::unique_ptr<platform::SequentialFile> file;
  if (!env.openSequentialFile(path.c_str(), &file).ok()) return false;
  std::vector<char> buffer(size);
  for (;;) {
    size_t got = 0;
    if (!file->read(buffer.data(), size, &got).ok()) return false;
    if (got == 0) return true;
    bytes->append(buffer.data(), got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the sizes of the pieces; the rest is the mbox.
  const size_t piece = 1 + data[0] % 7;
  const std::string mbox(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> whole;
  std::string wholeError;
  const bool split = util::splitMbox(mbox, &whole, &wholeError);

  util::MboxScanner scanner;
  for (size_t at = 0; at < mbox.size(); at += piece) {
    scanner.feed(mbox.data() + at, std::min(piece, mbox.size() - at));
  }
  std::vector<util::MboxMessage> found;
  std::string error;
  if (scanner.finish(&found, &error) != split || (!split && error != wholeError)) {
    fuzzsupport::propertyBroken("the split in pieces and the whole split disagree");
  }
  if (!split) return 0;
  if (found.size() != whole.size()) fuzzsupport::propertyBroken("message counts differ");
  uint64_t last = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i].begin < last || found[i].end < found[i].begin || found[i].end > mbox.size()) {
      fuzzsupport::propertyBroken("a message lies outside the mbox or before the one before");
    }
    last = found[i].end;
    std::string unquoted;
    util::FromUnquoter unquoter;
    for (uint64_t at = found[i].begin; at < found[i].end; at += piece) {
      unquoter.put(mbox.data() + at, static_cast<size_t>(std::min<uint64_t>(piece, found[i].end - at)),
                   &unquoted);
    }
    unquoter.finish(&unquoted);
    if (unquoted != whole[i]) fuzzsupport::propertyBroken("unquoting in pieces differs");
  }

  // The same messages through the folder that serves them, from an mbox
  // kept in memory.
  // A session of its own for the run, whose environment the folders and
  // the files in memory are layered over.
  static Session* const session = new Session(*platform::Env::Default(), HostServices::Default());
  util::MemoryFiles memory(*session);
  {
    std::unique_ptr<platform::ReplacingFile> file;
    session->env().openReplacingFile(util::MemoryFiles::path("in.mbox").c_str(), &file);
    file->append(mbox.data(), mbox.size());
    file->commit();
  }
  util::MailStoreFolders stores(*session);
  const std::string folder =
      stores.addMbox("fuzz", util::MemoryFiles::path("in.mbox"), std::move(found));
  for (size_t i = 0; i < whole.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.eml", i + 1);
    std::string bytes;
    // Every other message is skipped, so that the reader also moves on
    // past messages never opened.
    if (i % 3 == 1) continue;
    if (!readAll(session->env(), folder + CVSPAM_PATH_SEPARATOR + name, piece * 3, &bytes) ||
        bytes != whole[i]) {
      fuzzsupport::propertyBroken("a message read through the folder differs");
    }
  }
  // A name of the input's own is a file of the folder only when it is one
  // the listing gives.
  const std::string name = mbox.substr(0, std::min<size_t>(mbox.size(), 40));
  if (name.find('\0') == std::string::npos) {
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    char listed[32];
    std::snprintf(listed, sizeof listed, "%06ld.eml", number);
    const bool isListed = number >= 1 && static_cast<size_t>(number) <= whole.size() && name == listed;
    std::unique_ptr<platform::SequentialFile> file;
    const bool opened =
        session->env()
            .openSequentialFile((folder + CVSPAM_PATH_SEPARATOR + name).c_str(), &file)
            .ok();
    if (opened != isListed) fuzzsupport::propertyBroken("a name opens what is not listed");
  }
  for (const char c : util::shownName(mbox)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      fuzzsupport::propertyBroken("a control character is shown");
    }
  }
  return 0;
}
