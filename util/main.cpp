#include "util/utility.h"

int main(int argc, char** argv) { return runUtility(argc, argv); }
