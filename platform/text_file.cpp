// Text files over the files of an environment, the same on every
// platform. Reading never takes a Ctrl-Z byte (0x1A) for the end of the
// file, as the Windows run-time's text mode would: that would cut a message
// with binary content short, and a dictionary after a token holding it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace platform {

struct TextFileRecord {
  std::unique_ptr<SequentialFile> input;   // reading
  std::unique_ptr<ReplacingFile> output;   // writing
  // Left uninitialised: only bytes read or written into it are ever used.
  std::unique_ptr<char[]> buffer;
  size_t position = 0;  // reading: next byte of the buffer
  size_t filled = 0;    // bytes read ahead (reading) or waiting (writing)
  bool endOfFile = false;
  bool failed = false;
  // Reading: where the next CR at or after position lies in the buffer
  // (filled when none does), or SIZE_MAX until it is looked for.
  size_t carriageReturn = SIZE_MAX;
};

namespace {

// Below the size whose release makes the C library's allocator tidy its
// lists of small blocks, which a run that reads thousands of messages one
// after another would pay for every file.
constexpr size_t kBufferSize = 32 * 1024;

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

// Refills an exhausted read buffer. False at the end of the file or on an
// error, which are remembered.
bool refill(TextFileRecord* file) {
  if (file->position < file->filled) return true;
  if (file->endOfFile || file->failed) return false;
  size_t got = 0;
  if (!file->input->read(file->buffer.get(), kBufferSize, &got).ok()) {
    file->failed = true;
  } else if (got == 0) {
    file->endOfFile = true;
  } else {
    file->position = 0;
    file->filled = got;
    file->carriageReturn = SIZE_MAX;
  }
  return got > 0;
}

bool flush(TextFileRecord* file) {
  if (file->failed) return false;
  if (file->filled > 0 && !file->output->append(file->buffer.get(), file->filled).ok()) {
    file->failed = true;
  }
  file->filled = 0;
  return !file->failed;
}

// Buffers length bytes for writing as they are.
bool put(TextFileRecord* file, const char* data, size_t length) {
  if (file->filled + length > kBufferSize) {
    if (!flush(file)) return false;
    if (length >= kBufferSize) {
      if (!file->output->append(data, length).ok()) file->failed = true;
      return !file->failed;
    }
  }
  std::memcpy(file->buffer.get() + file->filled, data, length);
  file->filled += length;
  return true;
}

// Where the next CR at or after the read position lies in the buffer, or
// filled when none does. It is looked for again only once the position has
// passed it, so that each byte read ahead is searched once, not once a line.
size_t nextCarriageReturn(TextFileRecord* file) {
  if (file->carriageReturn == SIZE_MAX || file->carriageReturn < file->position) {
    const char* from = file->buffer.get() + file->position;
    const void* found = std::memchr(from, '\r', file->filled - file->position);
    file->carriageReturn = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) -
                                                                  file->buffer.get())
                                            : file->filled;
  }
  return file->carriageReturn;
}

// Whether the bytes read ahead hold no CR.
bool noCarriageReturnAhead(TextFileRecord* file) { return nextCarriageReturn(file) == file->filled; }

}  // namespace

TextFile openTextFileForReading(Env& env, const char* path, bool sideFile) {
  if (path == nullptr) {
    setLastError(kErrorFileNotFound);
    return nullptr;
  }
  std::unique_ptr<SequentialFile> input;
  const base::Status opened =
      sideFile ? env.openSideFileForReading(path, &input) : env.openSequentialFile(path, &input);
  if (!opened.ok()) return nullptr;
  auto* file = new TextFileRecord;
  file->input = std::move(input);
  file->buffer.reset(new char[kBufferSize]);
  return file;
}

char* readTextLine(TextFile file, char* buffer, int size, int* length) {
  if (file == nullptr || buffer == nullptr || size <= 0 || file->input == nullptr) {
    return nullptr;
  }
  int count = 0;
  while (count < size - 1) {
    if (!refill(file)) break;
    // Copies the run of buffered bytes up to the line end, a CR or the
    // space left in the caller's line, whichever comes first.
    const char* data = file->buffer.get() + file->position;
    const size_t span = std::min(file->filled - file->position,
                                 static_cast<size_t>(size - 1 - count));
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', span));
    size_t take = lineFeed != nullptr ? static_cast<size_t>(lineFeed - data) + 1 : span;
    const size_t nextReturn = nextCarriageReturn(file);
    const char* carriageReturn =
        nextReturn < file->position + take ? file->buffer.get() + nextReturn : nullptr;
    if (carriageReturn != nullptr) take = static_cast<size_t>(carriageReturn - data);
    std::memcpy(buffer + count, data, take);
    count += static_cast<int>(take);
    file->position += take;
    if (carriageReturn != nullptr) {
      char c = file->buffer[file->position++];
      // A CR directly followed by LF is one line end, even when the LF lies
      // beyond the buffer or beyond the space left in the caller's line.
      if (refill(file) && file->buffer[file->position] == '\n') {
        ++file->position;
        c = '\n';
      }
      buffer[count++] = c;
      if (c == '\n') break;
    } else if (lineFeed != nullptr) {
      break;
    }
  }
  if (file->failed || (count == 0 && size > 1)) return nullptr;
  buffer[count] = '\0';
  if (length != nullptr) *length = count;
  return buffer;
}

bool nextTextLine(TextFile file, char* buffer, int size, const char** line, int* length) {
  if (file != nullptr && buffer != nullptr && size > 1 && file->input != nullptr &&
      refill(file)) {
    // A line whose line feed is in the buffer, within the characters the
    // caller's line could take, and that has no CR before it reads the same
    // in place.
    const char* data = file->buffer.get() + file->position;
    const size_t span = std::min(file->filled - file->position, static_cast<size_t>(size - 1));
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', span));
    if (lineFeed != nullptr &&
        nextCarriageReturn(file) > static_cast<size_t>(lineFeed - file->buffer.get())) {
      const size_t taken = static_cast<size_t>(lineFeed - data) + 1;
      file->position += taken;
      *line = data;
      *length = static_cast<int>(taken);
      return true;
    }
  }
  if (readTextLine(file, buffer, size, length) == nullptr) return false;
  *line = buffer;
  return true;
}

bool nextTextLines(TextFile file, const char** block, size_t* length) {
  if (file == nullptr || file->input == nullptr || !refill(file) ||
      !noCarriageReturnAhead(file)) {
    return false;
  }
  const char* const data = file->buffer.get() + file->position;
  const char* end = file->buffer.get() + file->filled;
  while (end > data && end[-1] != '\n') --end;
  if (end == data) return false;
  *block = data;
  *length = static_cast<size_t>(end - data);
  file->position += *length;
  return true;
}

bool atEndOfFile(TextFile file) { return file == nullptr || file->endOfFile; }

TextFile openTextFileForReplacing(Env& env, const char* path, const char* sideFileOf) {
  if (path == nullptr || path[0] == '\0') {
    setLastError(kErrorFileNotFound);
    return nullptr;
  }
  std::unique_ptr<ReplacingFile> output;
  const base::Status opened = sideFileOf != nullptr
                                  ? env.openReplacingSideFile(path, sideFileOf, &output)
                                  : env.openReplacingFile(path, &output);
  if (!opened.ok()) return nullptr;
  auto* file = new TextFileRecord;
  file->output = std::move(output);
  file->buffer.reset(new char[kBufferSize]);
  return file;
}

bool writeText(TextFile file, const char* data, size_t length) {
  if (file == nullptr || file->output == nullptr || file->failed) return false;
  if (length == 0) return true;
  if (data == nullptr) return false;
  if (sizeof kLineEnd == 2) return put(file, data, length);
  // Each LF goes out as the platform's line end.
  const char* end = data + length;
  while (data < end) {
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = lineFeed != nullptr ? lineFeed : end;
    if (!put(file, data, static_cast<size_t>(stop - data))) return false;
    if (lineFeed == nullptr) break;
    if (!put(file, kLineEnd, sizeof kLineEnd - 1)) return false;
    data = lineFeed + 1;
  }
  return true;
}

bool closeTextFile(TextFile file) {
  if (file == nullptr) return false;
  bool ok = true;
  if (file->output != nullptr) ok = flush(file) && file->output->commit().ok();
  delete file;
  return ok;
}

void abandonTextFile(TextFile file) {
  // A replacing file destroyed without its commit leaves its target alone.
  delete file;
}

}  // namespace platform
