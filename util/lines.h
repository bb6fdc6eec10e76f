// The one line splitter of cvspamutil: the lines of a text read whole, such
// as a digest record or what a procedure printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace util {

// The lines of text, each without its line end ("\n" or "\r\n"). A last
// line without a line end is a line; a text that ends in one has no empty
// line after it, and an empty text has no lines.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace util
