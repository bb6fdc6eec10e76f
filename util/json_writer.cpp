#include "util/json_writer.h"

#include <charconv>
#include <cmath>

#include "platform/platform.h"

namespace util {

namespace {

// Whether text[at...] begins a well-formed UTF-8 sequence; its length.
size_t utf8Length(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5) length = 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// One byte of ANSI text as the UTF-8 of the character it stands for.
std::string ansiByteAsUtf8(char byte) {
  char16_t wide[2] = {0, 0};
  if (platform::multiByteToWideChar(platform::kCodePageAnsi, 0, &byte, 1, wide, 2) != 1) {
    return "\xef\xbf\xbd";  // U+FFFD
  }
  const unsigned code = wide[0];
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (const size_t length = utf8Length(text, i)) {
      out.append(text, i, length);
      i += length - 1;
    } else {
      out += ansiByteAsUtf8(static_cast<char>(byte));
    }
  }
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
