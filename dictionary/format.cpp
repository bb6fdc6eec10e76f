#include "dictionary/format.h"

#include "dictionary/remote_dictionary.h"
#include "dictionary/text_dictionary.h"
#include "dictionary/xml/xml_dictionary.h"

namespace {

// In the order the path tests are tried: a path that holds both ".XML" and
// "HTTP://" is XML. Text takes every path, so it comes last.
const DictionaryFormat* const kFormats[] = {&kXmlFormat, &kRemoteFormat, &kTextFormat};

}  // namespace

const DictionaryFormat& dictionaryFormatOf(const char* path) {
  for (const DictionaryFormat* format : kFormats) {
    if (format->selects(path)) return *format;
  }
  return kTextFormat;
}
