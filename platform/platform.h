// The operating-system services the tool uses, behind one narrow interface.
//
// The tool is a Windows console program: it reads the registry, writes the
// event log, searches directories, reads and writes text files in the C
// run-time's text mode, reads the millisecond clock, starts COM and Windows
// Sockets, converts code pages and waits on kernel mutexes. Every such call
// goes through this header: the services a command's work can fail in
// through the environment in force (env.h), the rest as functions here.
// platform/win32 implements them over the real APIs; platform/posix with a
// stand-in that keeps the machine-wide state (registry, event log) in one
// host folder. No other code includes an operating-system header.
//
// Functions keep the shape and the result conventions of the Windows calls
// they stand for (error numbers, attribute bits, wait results), so that the
// code above reads the same on both platforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/platform_types.h"

namespace platform {

// Returns the calling thread's last-error code as the platform layer last
// set it (GetLastError).
uint32_t getLastError();

// Where the registry the settings come from is kept, for a person to read:
// the host folder's registry.reg on POSIX, the machine's registry on
// Windows.
std::string registryLocation();

// What became of the registry the settings are read from, for a report of
// where each setting came from: whether the values it holds could be read
// at all. The registry is read for the answer if no call has read it yet.
struct RegistryCondition {
  enum class State {
    Read,          // read; a value it lacks is missing indeed
    NoFolder,      // the folder that would hold it does not exist
    Damaged,       // it cannot be understood and is ignored as a whole
    Unreadable,    // it cannot be read (access denied, not a regular file)
  };
  State state = State::Read;
  // Damaged: the 1-based line of the fault (0 when it is the file as a
  // whole, as for one that is too large).
  int line = 0;
  // Damaged and Unreadable: why, for a person to read.
  std::string reason;
  // The folder was named by the person running the tool rather than
  // taken by default (CVSPAM_HOST_DIR on POSIX), so its absence is a
  // fault; a default folder that does not exist only means nothing was
  // ever set.
  bool chosen = false;
};
RegistryCondition registryCondition();
// Sets the calling thread's last-error code (SetLastError).
void setLastError(uint32_t code);

// ---------------------------------------------------------------------------
// Text files, as the C run-time's buffered streams in text mode, over the
// files of the environment in force.
//
// Reading turns CR LF into LF, so a file gives the same lines on every
// platform; writing turns LF into the platform's line end (CR LF on Windows,
// LF elsewhere). Opening a folder fails.

struct TextFileRecord;
using TextFile = TextFileRecord*;

// Opens a file for reading ("r"). Null when it cannot be opened. A file
// beside a dictionary (sideFile) is never read through a symbolic link, nor
// when it has another name too (Env::openSideFileForReading).
TextFile openTextFileForReading(const char* path, bool sideFile = false);

// Reads one line as fgets does: at most size - 1 characters, up to and
// including a line feed, NUL-terminated. Returns buffer, or null when the
// end of the file (or a read error) comes before any character. When
// length is given, it receives the number of characters read, NUL bytes
// of the file among them.
char* readTextLine(TextFile file, char* buffer, int size, int* length = nullptr);

// True once a read has met the end of the file (feof).
bool atEndOfFile(TextFile file);

// Opens a new, exclusively created temporary file in the folder of path for
// writing; closeTextFile then puts it in place of path in one step. A
// reader of path sees the old file or the new one, never a part of either.
// Null when the temporary file cannot be created or path names something a
// save may not replace (see Env::openReplacingFile). With sideFileOf, path
// is a file beside that dictionary: a link there is refused, and the file
// takes the dictionary's owner and permissions (Env::openReplacingSideFile).
TextFile openTextFileForReplacing(const char* path, const char* sideFileOf = nullptr);

// Writes length bytes. False on a write error.
bool writeText(TextFile file, const char* data, size_t length);

// Closes a file. For a replacing file: makes it durable and renames it over
// its target, keeping the target's permissions (see
// ReplacingFile::commit); on any failure the
// temporary file is removed and the target left as it was. Returns true
// when everything written reached the file.
bool closeTextFile(TextFile file);

// Closes a replacing file without putting it in place, removing the
// temporary file. For a file being read the same as closeTextFile.
void abandonTextFile(TextFile file);

}  // namespace platform
