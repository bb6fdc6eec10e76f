// Standard input and output as bytes: a message piped in is read, and
// written out again, exactly as it came, with no line-end translation on
// any platform.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Reads the whole of standard input into *bytes. False when it cannot be
// read to its end.
bool readStandardInput(std::string* bytes);

// Writes length bytes to standard output as they are, after whatever the
// program has printed before them. False when they cannot all be written.
bool writeStandardOutput(const char* data, size_t length);

}  // namespace platform
