// Standard input and output as bytes: a message piped in is read, and
// written out again, exactly as it came, with no line-end translation on
// any platform; and a stream that writes nowhere.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Reads the whole of standard input into *bytes. False when it cannot be
// read to its end.
bool readStandardInput(std::string* bytes);

// Writes length bytes to standard output as they are, after whatever the
// program has printed before them. False when they cannot all be written.
bool writeStandardOutput(const char* data, size_t length);

// A stream that discards what is written to it (the null device), opened
// on first use and kept until the process ends; null when it cannot be had.
FILE* discardStream();

}  // namespace platform
