// Reading back what cvspamutil prints with --json: a strict UTF-8 check and
// a small JSON reader that refuses what a JSON reader must refuse (a raw
// control character in a string, an unknown escape, text after the value).
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/text.h"

namespace testsupport {

// Whether text is well-formed UTF-8 as the Unicode standard defines it: no
// overlong form, no surrogate, nothing beyond U+10FFFF, no stray or missing
// continuation byte. Written here from the standard's table of well-formed
// byte sequences, apart from the converters the program uses. Each code
// point goes to codePoints when given.
inline bool isStrictUtf8(const std::string& text, std::vector<char32_t>* codePoints = nullptr) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 <= 0x7F) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return false;
      c = (c << 6) | (b & 0x3F);
    }
    if (codePoints != nullptr) codePoints->push_back(c);
    i += length;
  }
  return true;
}

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0;
  bool flag = false;
  std::string text;  // a string's characters, in UTF-8
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json& operator[](const std::string& name) const {
    const auto found = members.find(name);
    if (found == members.end()) throw std::runtime_error("no member " + name);
    return found->second;
  }
  const Json& operator[](size_t index) const { return items.at(index); }
  int integer() const { return static_cast<int>(number); }
  std::vector<int> integers() const {
    std::vector<int> values;
    for (const Json& item : items) values.push_back(item.integer());
    return values;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}
  Json document() {
    Json value = parse();
    skip();
    if (at_ != text_.size()) fail();
    return value;
  }

 private:
  [[noreturn]] void fail() const {
    throw std::runtime_error("not JSON at " + std::to_string(at_));
  }
  void skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool take(char c) {
    skip();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  unsigned hex4() {
    if (at_ + 4 > text_.size()) fail();
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      if (!std::isxdigit(static_cast<unsigned char>(c))) fail();
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::tolower(c) - 'a' + 10);
    }
    return value;
  }
  std::string string() {
    if (!take('"')) fail();
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) fail();  // must be escaped
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) fail();
      const char escape = text_[at_++];
      switch (escape) {
        case '"': case '\\': case '/': out += escape; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // One character, or a surrogate pair, in the program's own
          // UTF-16 to UTF-8 conversion: the tree has one encoder.
          std::u16string units(1, static_cast<char16_t>(hex4()));
          if (units[0] >= 0xDC00 && units[0] <= 0xDFFF) fail();
          if (units[0] >= 0xD800 && units[0] <= 0xDBFF) {
            if (text_.compare(at_, 2, "\\u") != 0) fail();
            at_ += 2;
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail();
            units += static_cast<char16_t>(low);
          }
          out += util::utf8Of(units);
          break;
        }
        default:
          fail();
      }
    }
    if (!take('"')) fail();
    return out;
  }
  Json parse() {
    skip();
    Json value;
    if (at_ >= text_.size()) fail();
    const char c = text_[at_];
    if (c == '{') {
      value.kind = Json::Object;
      ++at_;
      if (take('}')) return value;
      do {
        skip();
        const std::string name = string();
        if (!take(':')) fail();
        value.members[name] = parse();
      } while (take(','));
      if (!take('}')) fail();
    } else if (c == '[') {
      value.kind = Json::Array;
      ++at_;
      if (take(']')) return value;
      do value.items.push_back(parse());
      while (take(','));
      if (!take(']')) fail();
    } else if (c == '"') {
      value.kind = Json::String;
      value.text = string();
    } else if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
      value.kind = Json::Bool;
      value.flag = c == 't';
      at_ += value.flag ? 4 : 5;
    } else if (text_.compare(at_, 4, "null") == 0) {
      at_ += 4;
    } else {
      if (c != '-' && !std::isdigit(static_cast<unsigned char>(c))) fail();
      value.kind = Json::Number;
      char* end = nullptr;
      value.number = std::strtod(text_.c_str() + at_, &end);
      if (end == text_.c_str() + at_) fail();
      at_ = static_cast<size_t>(end - text_.c_str());
    }
    return value;
  }

  const std::string& text_;
  size_t at_ = 0;
};

// The JSON document text holds; throws std::runtime_error when it is not
// one.
inline Json parseJson(const std::string& text) { return JsonReader(text).document(); }

}  // namespace testsupport
