// cvspamutil's main: hands the command line to the dispatcher.
#include "util/dispatcher.h"

#include "platform/env.h"

int main(int argc, char** argv) {
  return runUtility(argc, argv, *platform::Env::Default(), HostServices::Default());
}
