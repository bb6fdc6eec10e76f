// A small writer of JSON text for the records the subcommands print with
// --json: objects and arrays nested as they are opened, strings escaped,
// numbers written so that they read back as the same value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace util {

class JsonWriter {
 public:
  explicit JsonWriter(FILE* out) : out_(out) {}
  ~JsonWriter();

  // A member name, inside an object; the value comes next.
  JsonWriter& key(const char* name);
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& value(const std::string& text);
  JsonWriter& value(const char* text);  // null writes null
  JsonWriter& value(int64_t number);
  JsonWriter& value(int32_t number) { return value(static_cast<int64_t>(number)); }
  JsonWriter& value(double number);  // not finite: null
  JsonWriter& value(bool flag);
  JsonWriter& null();

  // Shorthands for a member.
  template <typename T>
  JsonWriter& field(const char* name, T v) {
    key(name);
    return value(v);
  }

 private:
  // A container's opening and closing bracket.
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  void separate();
  void newline();

  FILE* out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

// text as a JSON string literal, quotes included, always well-formed UTF-8:
// the characters of textCharacters (util/text.h), so a byte that is not part
// of well-formed UTF-8 is the Windows-1252 character it stands for, which is
// how the tool's tokens are held. Control characters (C0, DEL, C1) are
// escaped as \u00XX.
std::string jsonString(const std::string& text);

}  // namespace util
