// The operating system: the environment (env.h), the thread's last-error
// code and the C run-time's text streams. The Windows services are built on
// it in winservices/. No other code includes an operating-system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include "platform/env.h"
#include "platform/platform_types.h"

namespace platform {

// The calling thread's last-error code as the platform layer last set it
// (GetLastError), and its setting (SetLastError).
uint32_t getLastError();
void setLastError(uint32_t code);

// ---- Text files, as the C run-time's buffered streams in text mode, over
// the files of the environment given. Reading turns CR LF into LF, so a
// file gives the same lines everywhere; writing turns LF into the platform's
// line end (CR LF on Windows, LF elsewhere). Opening a folder fails.

struct TextFileRecord;
using TextFile = TextFileRecord*;

// Opens a file for reading ("r"). Null when it cannot be opened. A file
// beside a dictionary (sideFile) is never read through a symbolic link, nor
// when it has another name too (Env::openSideFileForReading).
TextFile openTextFileForReading(Env& env, const char* path, bool sideFile = false);

// Reads one line as fgets does: at most size - 1 characters, up to and
// including a line feed, NUL-terminated. Returns buffer, or null when the
// end of the file (or a read error) comes before any character. When
// length is given, it receives the number of characters read, NUL bytes
// of the file among them.
char* readTextLine(TextFile file, char* buffer, int size, int* length = nullptr);

// The same line as readTextLine would give, without copying it when it
// lies whole in the file's read buffer: *line then points there, and stays
// valid until the next call on the file. Otherwise the line is read into
// buffer (size bytes) as readTextLine reads it, and *line points at buffer.
// *length is the number of characters, the line feed included when there
// is one; the line is not NUL-terminated in place. False where readTextLine
// would give null.
bool nextTextLine(TextFile file, char* buffer, int size, const char** line, int* length);

// The lines that lie whole in the file's read buffer from the next one on,
// when the bytes read ahead hold no CR: *block points at them, *length
// bytes up to and including the last line feed there, valid until the next
// call on the file. They are taken as read. Cut at each line feed, and a
// line of more than size - 1 characters further into pieces of size - 1
// (the last one the rest), they are the lines readTextLine would give with
// a line of size bytes. False when there is no such line (a CR read ahead,
// the next line ends beyond the buffer, the end of the file): the next line
// is then read with readTextLine or nextTextLine.
bool nextTextLines(TextFile file, const char** block, size_t* length);

// True once a read has met the end of the file (feof).
bool atEndOfFile(TextFile file);

// Opens a replacing file for writing (Env::openReplacingFile, or with
// sideFileOf, Env::openReplacingSideFile for a file beside that
// dictionary); closeTextFile puts it in place of path. Null when it cannot
// be opened.
TextFile openTextFileForReplacing(Env& env, const char* path, const char* sideFileOf = nullptr);

// Writes length bytes. False on a write error.
bool writeText(TextFile file, const char* data, size_t length);

// Closes a file; a replacing file is committed (ReplacingFile::commit).
// True when everything written reached the file.
bool closeTextFile(TextFile file);

// Closes a replacing file without putting it in place, removing the
// temporary file. For a file being read the same as closeTextFile.
void abandonTextFile(TextFile file);

#ifndef _WIN32
// The Windows error number that stands for an errno value, for the POSIX
// side of the Windows services (winservices/*_posix.cpp) as for this layer.
uint32_t windowsErrorFromErrno(int error);
#endif

}  // namespace platform
