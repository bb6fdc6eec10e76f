/*
 * Wraps the XML DOM component for the dictionary format: it creates a document of the configured
 * version, loads a file and returns its root, and builds elements with up to two attributes and a
 * text. Every call into the component sits inside a try block, and a caught ComError is turned
 * into error lines by reportComError. Text crosses between the narrow ANSI code page and the
 * component's wide strings through toWide, toNarrow and toNarrowString. wideOf and addAttribute
 * throw instead of returning codes, so they are called only from inside appendElement's try block.
 */
#include "dictionary/xml/xml_document.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/event_log.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "winservices/code_page.h"

using winservices::xml::ComError;
using winservices::xml::ComPtr;
using winservices::xml::DomDocument;
using winservices::xml::DomNamedNodeMap;
using winservices::xml::DomNode;
using winservices::xml::DomParseError;
using winservices::xml::HRESULT;
using winservices::xml::WideString;

namespace {

constexpr uint32_t kDomCreationEventId = 0x40000001;
constexpr uint16_t kEventInformation = 4;

// A narrow name, value or text as the component takes it; a failed
// conversion raises, as converting to a COM string does.
WideString wideOf(const char* text) {
  // A null text becomes an empty wide string without any conversion; a null attribute value
  // therefore puts an empty text.
  if (text == nullptr) return WideString();
  WideString wide;
  HRESULT result = toWide(text, winservices::kCodePageAnsi, &wide);
  if (winservices::xml::failed(result)) throw ComError(result);
  return wide;
}

// Adds one attribute named name with value to the element's attribute map.
void addAttribute(const ComPtr<DomDocument>& document, const ComPtr<DomNamedNodeMap>& attributes,
                  const char* name, const char* value) {
  // A failure here or in setNamedItem throws out to appendElement, which reports it.
  ComPtr<DomNode> attribute =
      document->createNode(winservices::xml::kNodeAttribute, wideOf(name), WideString());
  attribute->putText(wideOf(value));
  attributes->setNamedItem(attribute.get());
}

}  // namespace

int readXmlVersion(winservices::Registry& registry, SettingOrigin* origin) {
  char version[64];
  if (!readSettingString(registry, kStoreKey, kXmlVersionName, version, sizeof version, origin)) {
    return 3;
  }
  // Only the first character counts: "4.0" gives 4, "6" gives 6, while "5" or an empty text gives
  // 3.
  return version[0] == '4' ? 4 : version[0] == '6' ? 6 : 3;
}

ComPtr<DomDocument> createXmlDocument(platform::Env& env, const HostServices& services,
                                      int32_t& xmlVersion, const char* failureMessage,
                                      base::Reporter& reporter) {
  // The registry is read only while the caller's value is still 0; from then on the kept value is
  // reused.
  if (xmlVersion == 0) xmlVersion = readXmlVersion(*services.registry);

  ComPtr<DomDocument> document;
  // For versions 4 and 6 no creation is tried, so the event-log line reads "[-1] Error creating
  // DOM instance".
  HRESULT result = -1;  // versions 4 and 6 have no component here
  if (xmlVersion == 3) result = winservices::xml::createDomDocument30(env, &document);
  if (document) return document;

  char text[512];
  std::snprintf(text, sizeof text, "[%d] Error creating DOM instance", static_cast<int>(result));
  reportToEventLog(*services.eventLog, kEventInformation, kDefaultEventSource, kDomCreationEventId,
                   text);
  if (failureMessage != nullptr && failureMessage[0] != '\0') reporter.error(failureMessage);
  return nullptr;
}

ComPtr<DomNode> loadXmlDocument(const ComPtr<DomDocument>& document, const char* path,
                                base::Reporter& reporter, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  WideString widePath;
  // The conversion's result is ignored; on failure toWide leaves widePath empty.
  toWide(path, winservices::kCodePageAnsi, &widePath);  // an empty path simply fails to load
  try {
    if (document->load(widePath)) return document->documentElement();
    ComPtr<DomParseError> error = document->parseError();
    HRESULT code = error->errorCode();
    long line = error->line();
    long position = error->linepos();
    std::string reason = toNarrowString(error->reason());
    // snprintf truncates the location line to 127 characters rather than overflowing.
    char text[128];
    reporter.error("Error:");
    std::snprintf(text, sizeof text, "Code = 0x%x", static_cast<unsigned>(code));
    reporter.error(text);
    std::snprintf(text, sizeof text, "Source = Line : %ld; Char : %ld", line, position);
    reporter.error(text);
    reporter.error("Error Description = " + reason);
    *why = reason;
    return nullptr;
  } catch (const ComError& error) {
    *why = reportComError(error, reporter);
    return nullptr;
  } catch (const std::bad_alloc&) {
    // Memory that ran out outside the component (the parse error's texts,
    // for one) is reported as the component reports its own lack of it.
    *why = reportComError(ComError(winservices::xml::kEOutOfMemory), reporter);
    return nullptr;
  } catch (...) {
    reporter.error("Error: Unknown Error");
    *why = "Unknown Error";
    return nullptr;
  }
}

// The element is appended to parent only after its attributes and text are set, so a failure part
// way leaves parent without a half-built child.
ComPtr<DomNode> appendElement(const ComPtr<DomDocument>& document, const ComPtr<DomNode>& parent,
                              const char* name, const char* attribute1Name,
                              const char* attribute1Value, const char* attribute2Name,
                              const char* attribute2Value, const char* text,
                              base::Reporter& reporter) {
  try {
    ComPtr<DomNode> element =
        document->createNode(winservices::xml::kNodeElement, wideOf(name), WideString());
    ComPtr<DomNamedNodeMap> attributes = element->attributes();
    if (attribute1Name != nullptr) addAttribute(document, attributes, attribute1Name, attribute1Value);
    if (attribute2Name != nullptr) addAttribute(document, attributes, attribute2Name, attribute2Value);
    if (text != nullptr) element->putText(wideOf(text));
    parent->appendChild(element.get());
    return element;
  } catch (const ComError& error) {
    reportComError(error, reporter);
    return nullptr;
  } catch (...) {
    // Without a line end, as the component's own report has it.
    reporter.partial("Unknown error!");
    return nullptr;
  }
}

// The meaning returned here becomes loadXmlDocument's *why.
std::string reportComError(const ComError& error, base::Reporter& reporter) {
  const uint32_t code = static_cast<uint32_t>(error.error());
  std::string meaning;
  if (winservices::xml::formatSystemMessage(error.error(), &meaning)) {
    while (!meaning.empty() && (meaning.back() == '\n' || meaning.back() == '\r')) meaning.pop_back();
  } else {
    char text[64];
    // Codes in this range without a system message are numbered from its base: 0x80040205 gives
    // "IDispatch error #5".
    if (code > 0x80040200u && code <= 0x8004FFFFu) {
      std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
    } else {
      std::snprintf(text, sizeof text, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    }
    meaning = text;
  }
  // Without an error-information object both texts are empty.
  std::string source = toNarrowString(error.source());
  std::string description = toNarrowString(error.description());
  char text[64];
  std::snprintf(text, sizeof text, "Code = %08lx", static_cast<unsigned long>(code));
  reporter.error("Error:");
  reporter.error(text);
  reporter.error("Code meaning = " + meaning);
  reporter.error("Source = " + source);
  reporter.error("Error Description = " + description);
  return meaning;
}

char* toNarrow(const WideString& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  // The -1 length converts through the terminator, so a text longer than size - 1 bytes fails
  // instead of being cut.
  int written = winservices::wideCharToMultiByte(winservices::kCodePageAnsi, 0, text.c_str(), -1, buffer, size);
  if (written <= 0) {
    // Never hand back a text without its terminator.
    buffer[0] = '\0';
    return nullptr;
  }
  // This keeps the last byte a terminator whatever the conversion wrote.
  buffer[size - 1] = '\0';
  return buffer;
}

std::string toNarrowString(const WideString& text) {
  // With no buffer the call returns the bytes needed, terminator included: "abc" needs 4.
  int size = winservices::wideCharToMultiByte(winservices::kCodePageAnsi, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  if (winservices::wideCharToMultiByte(winservices::kCodePageAnsi, 0, text.c_str(), -1, &narrow[0], size) <= 0)
    return std::string();
  // This drops the converted terminator: "abc" goes from 4 bytes to 3.
  narrow.resize(std::strlen(narrow.c_str()));
  return narrow;
}

HRESULT toWide(const char* text, unsigned codePage, WideString* out) {
  if (out == nullptr) return winservices::xml::kEPointer;
  out->clear();
  // A null text leaves *out empty and fails, unlike wideOf, which maps null to an empty string.
  if (text == nullptr) return winservices::xml::kEUnexpected;
  // The length counts the terminator, so it is at least 1 for any text that converts.
  int length = winservices::multiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (length < 1) return winservices::xml::kEUnexpected;
  try {
    out->assign(static_cast<size_t>(length), u'\0');
  } catch (const std::bad_alloc&) {
    return winservices::xml::kEOutOfMemory;
  }
  if (winservices::multiByteToWideChar(codePage, 0, text, -1, &(*out)[0], length) < 1) {
    out->clear();
    return winservices::xml::kEUnexpected;
  }
  // "ab" converts to 3 wide characters and is cut to 2 here.
  out->resize(static_cast<size_t>(length) - 1);  // the terminator
  return winservices::xml::kSOk;
}
