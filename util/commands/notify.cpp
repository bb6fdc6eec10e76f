// notify: tells the mail server to reload or to save its dictionary, as
// cvspamcmd -r and -w do, and checks that the value was written.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/filter_notifications.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "procedures/session.h"
#include "winservices/registry.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/file_access.h"

namespace util {

namespace {

// Writes 1 to Bayesian-Reload or Bayesian-Save, then reads the value back and prints it. The
// command fails if the write fails or the value cannot be read back.
int runNotify(Session& session, const Invocation& invocation) {
  const std::string what = invocation.operands[0];
  if (what != "reload" && what != "save") {
    return usageError(invocation, "give reload or save, not '" + what + "'");
  }
  const char* name = what == "reload" ? "Bayesian-Reload" : "Bayesian-Save";
  // A nonzero result is an error code. It is cast to uint32_t so errorText and the access-denied
  // comparison can use it.
  const long written = writeDwordValue(*session.services.registry, kFilterKey, name, 1);
  if (written != 0) {
    const uint32_t code = static_cast<uint32_t>(written);
    std::string reason = "notify: " + std::string(name) + " was not written to " +
                         winservices::registryLocation() + ": " + errorText(code);
    // Only a denied access adds the hint about who may change the server's settings.
    if (code == platform::kErrorAccessDenied) {
      reason += " (the server's settings can be changed only by a user allowed to change them)";
    }
    return report(kFailure, reason);
  }
  int32_t value = 0;
  // readSettingDword returning 0 means the value could not be read back, even though the write
  // succeeded.
  if (readSettingDword(*session.services.registry, kFilterKey, name, &value) == 0) {
    return report(kFailure, "notify: " + std::string(name) + " was written but cannot be read " +
                                "back from " + winservices::registryLocation());
  }
  outf(invocation.out, "%s set to %d in %s\n", name, static_cast<int>(value),
       winservices::registryLocation().c_str());
  // A value other than 1 is printed but still counts as success.
  if (value != 1) {
    // The server may have acted on it and cleared it already.
    outf(invocation.out, "(it reads back as %d: the server may have taken it already)\n",
         static_cast<int>(value));
  }
  return kSuccess;
}

}  // namespace

// The static spec is built once. The counts 1 and 1 allow exactly one operand, reload or save.
const CommandSpec& notifyCommand() {
  static const CommandSpec spec = {
      "notify",
      "reload|save",
      "tell the mail server to reload or save its dictionary, and check it was told",
      "Writes the value that cvspamcmd -r (reload) or -w (save) writes for the\n"
      "mail server, Bayesian-Reload or Bayesian-Save set to 1 under the filter's\n"
      "settings, then reads it back. Unlike cvspamcmd, the exit status is 1, with\n"
      "the reason, when the value was not written: the host folder is missing and\n"
      "cannot be made, or cannot be written, or on Windows access to the\n"
      "machine's settings is denied.\n",
      1,
      1,
      {},
      runNotify,
  };
  return spec;
}

}  // namespace util
