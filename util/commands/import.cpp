// import: a mail store (an mbox file or a Maildir) into a folder of message
// files, one file a message, in the store's order.
#include <cstdio>
#include <string>

#include "procedures/session.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/json_writer.h"
#include "util/mail_store.h"
#include "util/text.h"

namespace util {

namespace {

// Checks that mail stores can be read and that exactly one source was given, then imports it into
// DESTDIR. It reports what was passed over and what was written, and only after that whether the
// import completed.
int runImport(Session& session, const Invocation& invocation) {
  // Without mail store support the command fails here, before its options are looked at.
  if (!mailStoresAvailable()) return report(kFailure, std::string("import: ") + kMailStoresUnavailable);
  const bool mbox = invocation.has("--mbox");
  const bool maildir = invocation.has("--maildir");
  // mbox == maildir holds both when both flags are given and when neither is, and either is a
  // usage error.
  if (mbox == maildir) return usageError(invocation, "give one of --mbox FILE and --maildir DIR");
  if (mbox && invocation.has("--recursive")) {
    return usageError(invocation, "--recursive goes with --maildir");
  }
  // The path is taken from whichever of the two flags was given.
  const std::string source = invocation.value(mbox ? "--mbox" : "--maildir");
  const std::string destination = invocation.operands[0];
  ImportOptions options;
  options.recursive = invocation.has("--recursive");
  options.force = invocation.has("--force");
  ImportSummary summary;
  std::string error;
  // summary is read below whether or not this returns true. What it holds from a failed import is
  // still printed before the error.
  const bool done =
      importMailStore(session.env(), mbox ? MailStoreKind::Mbox : MailStoreKind::Maildir, source,
                      destination, options, &summary, &error);
  // Each skipped entry goes out as a failure line on its own. These lines do not change the exit
  // status, which depends only on done.
  for (const std::string& line : summary.skipped) report(kFailure, "import: " + line);
  // JSON is printed even when the import failed: complete is then false, and the error follows
  // from the report below.
  if (invocation.json()) {
    JsonWriter json(invocation.out);
    json.beginObject();
    json.field("source", source);
    json.field("format", mbox ? "mbox" : "maildir");
    json.field("destination", destination);
    json.field("messages", static_cast<int64_t>(summary.messages));
    json.field("first", summary.firstName);
    json.field("last", summary.lastName);
    json.field("complete", done);
    json.endObject();
  } else if (summary.messages > 0 || done) {
    // The plural suffix follows the count: 1 gives "message", 0 or 3 give "messages".
    outf(invocation.out, "Imported %ld message%s from %s into %s", summary.messages,
         summary.messages == 1 ? "" : "s", displayText(source).c_str(),
         displayText(destination).c_str());
    // The first and last names are shown only when at least one message was written. A completed
    // import of an empty store prints the count line alone.
    if (summary.messages > 0) {
      outf(invocation.out, " (%s to %s)", displayText(summary.firstName).c_str(),
           displayText(summary.lastName).c_str());
    }
    outf(invocation.out, "\n");
  }
  // The error is reported after the summary, so the output names what was written before the
  // failure.
  if (!done) return report(kFailure, "import: " + error);
  return kSuccess;
}

}  // namespace

// The help text depends on CVSPAM_HAVE_GMIME. The counts 1 and 1 match the single DESTDIR operand.
const CommandSpec& importCommand() {
  static const CommandSpec spec = {
      "import",
      "DESTDIR",
#ifdef CVSPAM_HAVE_GMIME
      "write each message of an mbox file or a Maildir to a file of its own",
      "Writes each message of the mail store to DESTDIR as a file of its own, named\n"
      "000001.eml, 000002.eml... in the store's order, so that cvspamcmd reads them\n"
      "in that order. DESTDIR is created when missing; one that holds anything is\n"
      "refused unless --force, which numbers on after the highest number there.\n"
      "No file is ever written over.\n\n"
      "An mbox's messages are split at their \"From \" lines; each is written with the\n"
      "bytes it has in the file, with one level of \">From \" quoting taken off. A\n"
      "Maildir's messages are those of cur/ and new/ (never tmp/), in the order of\n"
      "their names, which begin with the time of delivery; --recursive adds its\n"
      "sub-folders (.Name), each after the one before in name order. A symbolic\n"
      "link in a Maildir, in place of a message or a folder, is named on standard\n"
      "error and passed over.\n",
#else
      "not available in this build: reading mail stores needs GMime",
      "Writes each message of an mbox file or a Maildir to a file of its own. Not\n"
      "available in this build: reading mail stores needs GMime.\n",
#endif
      1,
      1,
      {{"--mbox", "FILE", "read the mbox file FILE"},
       {"--maildir", "DIR", "read the Maildir DIR"},
       {"--recursive", nullptr, "with --maildir: its sub-folders too"},
       {"--force", nullptr, "add to a DESTDIR that holds files already"},
       {"--json", nullptr, "print the result as JSON"}},
      runImport,
  };
  return spec;
}

}  // namespace util
