// The command line of cvspamcmd: banner, usage, dispatch of one command.
#pragma once

#include "host/host_services.h"
#include "platform/env.h"

// Runs one command line with the environment and the machine's services
// given. Always returns 1, the process exit status.
int runCommandLine(int argc, char** argv, platform::Env& env, const HostServices& services);

// The two banner lines every run prints first.
constexpr const char* kBannerLine1 = "Spam Training Command Line Utility. Version 3.5\n";
constexpr const char* kBannerLine2 =
    "Builds, merges, prunes and tests Bayesian token dictionaries.\n\n";
