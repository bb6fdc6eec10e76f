// A dictionary kept by the remote dictionary service, which is not part of
// this tool: a load and a save only start and stop Windows Sockets around
// their messages, and no rows move.
#pragma once

#include "dictionary/format.h"

// The row of the format table for this file: a path with "HTTP://"
// anywhere in it, in any case.
extern const DictionaryFormat kRemoteFormat;

// Both return 0.
int openRemoteDictionary(base::Reporter& reporter);
int closeRemoteDictionary(base::Reporter& reporter);
