// cvspamutil, the companion of cvspamcmd: subcommands that explain a
// score, look inside a dictionary, convert it and show the settings in
// force, built on the same procedures as the tool itself. This is its
// dispatcher's entry; util/main.cpp calls it.
#pragma once

#include "host/host_services.h"
#include "platform/env.h"

// Runs the subcommand the arguments name with the environment and the
// machine's services given and returns the exit status: 0 done, 1 failed, 2
// the command line was wrong.
int runUtility(int argc, char** argv, platform::Env& env, const HostServices& services);
