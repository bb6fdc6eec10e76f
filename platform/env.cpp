// The environment in force: the operating system's, or a substitute a test
// put in its place.
#include "platform/env.h"

namespace platform {

namespace {

Env* substituteEnv = nullptr;

}  // namespace

Env& env() { return substituteEnv != nullptr ? *substituteEnv : *Env::Default(); }

ScopedEnv::ScopedEnv(Env* substitute) : previous_(substituteEnv) { substituteEnv = substitute; }

ScopedEnv::~ScopedEnv() { substituteEnv = previous_; }

}  // namespace platform
