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

// ---------------------------------------------------------------------------
// COM.

constexpr uint32_t kCoInitMultithreaded = 0;
constexpr int32_t kSOk = 0;
constexpr int32_t kSFalse = 1;

// Joins the calling thread to the multithreaded apartment (CoInitializeEx).
// Each successful call must be matched by coUninitialize.
int32_t coInitializeEx(void* reserved, uint32_t concurrencyModel);
// Leaves COM on the calling thread (CoUninitialize).
void coUninitialize();
// True while COM is initialised on the calling thread.
bool comInitialized();

// ---------------------------------------------------------------------------
// Windows Sockets.

struct WsaData {
  uint16_t version;
  uint16_t highVersion;
  char description[257];
  char systemStatus[129];
};

// Starts Windows Sockets (WSAStartup). 0 on success.
int wsaStartup(uint16_t versionRequested, WsaData* data);
// Ends Windows Sockets (WSACleanup). 0 on success.
int wsaCleanup();

// ---------------------------------------------------------------------------
// Code pages. Wide text is UTF-16, as COM strings are.

constexpr unsigned kCodePageAnsi = 0;  // CP_ACP
constexpr unsigned kCodePageUtf8 = 65001;
// MB_ERR_INVALID_CHARS: a byte sequence that is not well-formed in the code
// page makes the conversion fail (last-error 1113) instead of turning into
// U+FFFD. For UTF-8, overlong forms, surrogates and code points beyond
// U+10FFFF are not well-formed.
constexpr uint32_t kMbErrInvalidChars = 0x08;

// MultiByteToWideChar: converts sourceLength bytes (-1: the whole text and its
// terminator). With destinationSize 0 returns the number of UTF-16 units
// needed. Returns 0 on failure (destination too small: last-error 122).
int multiByteToWideChar(unsigned codePage, uint32_t flags, const char* source,
                        int sourceLength, char16_t* destination, int destinationSize);

// WideCharToMultiByte: the reverse. With destinationSize 0 returns the bytes
// needed. Returns 0 on failure (destination too small: last-error 122).
int wideCharToMultiByte(unsigned codePage, uint32_t flags, const char16_t* source,
                        int sourceLength, char* destination, int destinationSize);

// ---------------------------------------------------------------------------
// Kernel mutexes: owned by a thread, re-entrant for their owner.

struct MutexRecord;
using MutexHandle = MutexRecord*;

constexpr uint32_t kInfinite = 0xFFFFFFFF;
constexpr uint32_t kWaitObject0 = 0x00000000;
constexpr uint32_t kWaitAbandoned = 0x00000080;
constexpr uint32_t kWaitTimeout = 0x00000102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

// Opens an existing named mutex (OpenMutexA). Null when there is none
// (last-error 2) or name is null.
MutexHandle openMutex(uint32_t desiredAccess, bool inheritHandle, const char* name);

// Creates a mutex (CreateMutexA) with default security; a null name gives a
// mutex private to the process, a name one shared by every process that uses
// it (an existing one is opened). Null on failure.
MutexHandle createMutex(bool initialOwner, const char* name);

// Waits for the mutex at most timeout milliseconds (kInfinite: no limit).
// Returns kWaitObject0 when acquired, kWaitAbandoned when acquired from an
// owner thread that ended without releasing it, kWaitTimeout, or kWaitFailed
// (with the last-error code set).
uint32_t waitForSingleObject(MutexHandle handle, uint32_t timeout);

// Releases a mutex held by the calling thread (ReleaseMutex). False when the
// thread does not own it (last-error 288).
bool releaseMutex(MutexHandle handle);

// Closes a handle (CloseHandle).
bool closeHandle(MutexHandle handle);

}  // namespace platform
