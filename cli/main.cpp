/*
 * Runs the command line with the default environment and host services.
 */
#include "cli/entry_point.h"

#include "platform/env.h"

int main(int argc, char** argv) {
  return runCommandLine(argc, argv, *platform::Env::Default(), HostServices::Default());
}
