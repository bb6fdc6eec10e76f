/*
 * Writes JSON by streaming straight to a FILE. first_ is a stack with one flag per open object or
 * array, true until that container gets its first member. From it and from afterKey_, separate
 * decides whether a comma, a line break and indentation go before the next item. A key sets
 * afterKey_, so its value follows on the same line after ": ". Each begin must be matched by the
 * end of the same kind, innermost first.
 */
#include "util/json_writer.h"

#include <charconv>
#include <cmath>

#include "util/text.h"

namespace util {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // Runs of characters that need no escape gather in plain and are turned to UTF-8 in one call,
  // just before an escape or at the end. For "a\tb", "a" is flushed, then \t is written, and "b"
  // goes out after the loop.
  std::u16string plain;  // characters written as they are, not yet in out
  for (const char16_t c : textCharacters(text)) {
    const char* escape = nullptr;
    switch (c) {
      case u'"': escape = "\\\""; break;
      case u'\\': escape = "\\\\"; break;
      case u'\n': escape = "\\n"; break;
      case u'\r': escape = "\\r"; break;
      case u'\t': escape = "\\t"; break;
      default: break;
    }
    if (escape == nullptr && !isControlCharacter(c)) {
      plain += c;
      continue;
    }
    out += utf8Of(plain);
    plain.clear();
    if (escape != nullptr) {
      out += escape;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
      out += code;
    }
  }
  out += utf8Of(plain);
  out += '"';
  return out;
}

JsonWriter::~JsonWriter() {
  if (out_ != nullptr) std::fflush(out_);
}

void JsonWriter::newline() {
  std::fputc('\n', out_);
  for (size_t i = 0; i < first_.size(); ++i) std::fputs("  ", out_);
}

// Nothing goes before a value that follows its key, nor before a top-level item. Otherwise a comma
// goes before every member except a container's first, then a new line indented two spaces per
// open container.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) std::fputc(',', out_);
  first_.back() = false;
  newline();
}

JsonWriter& JsonWriter::key(const char* name) {
  separate();
  std::fputs(jsonString(name).c_str(), out_);
  std::fputs(": ", out_);
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::open(char bracket) {
  separate();
  std::fputc(bracket, out_);
  first_.push_back(true);
  return *this;
}

// A container closed with no members stays on one line as {} or []. Closing the outermost
// container ends the line.
JsonWriter& JsonWriter::close(char bracket) {
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) newline();
  std::fputc(bracket, out_);
  if (first_.empty()) std::fputc('\n', out_);
  return *this;
}

JsonWriter& JsonWriter::beginObject() { return open('{'); }
JsonWriter& JsonWriter::endObject() { return close('}'); }
JsonWriter& JsonWriter::beginArray() { return open('['); }
JsonWriter& JsonWriter::endArray() { return close(']'); }

JsonWriter& JsonWriter::value(const std::string& text) {
  separate();
  std::fputs(jsonString(text).c_str(), out_);
  return *this;
}

JsonWriter& JsonWriter::value(const char* text) {
  if (text == nullptr) return null();
  return value(std::string(text));
}

JsonWriter& JsonWriter::value(int64_t number) {
  separate();
  std::fprintf(out_, "%lld", static_cast<long long>(number));
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  // JSON has no NaN or infinity, so those become null.
  if (!std::isfinite(number)) return null();
  separate();
  // The shortest text that reads back as the same double.
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, number);
  std::fwrite(text, 1, static_cast<size_t>(written.ptr - text), out_);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  separate();
  std::fputs(flag ? "true" : "false", out_);
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  std::fputs("null", out_);
  return *this;
}

}  // namespace util
