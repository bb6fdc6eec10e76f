// The layer between the XML dictionary format and the DOM document
// component: creating a document (the component's version comes from the
// registry), loading one with a reported parse-error report, building an
// element with up to two attributes and a text, reporting a
// COM error, and converting text between the ANSI code page and the wide
// strings the component takes.
#pragma once

#include <cstdint>
#include <string>

#include "base/reporter.h"
#include "host/host_services.h"
#include "winservices/xml_dom.h"

enum class SettingOrigin;

// The component version the "XML Version" setting selects: 4 or 6 when its
// text begins with that digit, 3 otherwise and when it cannot be read.
int readXmlVersion(winservices::Registry& registry, SettingOrigin* origin = nullptr);

// A new document, or null when none can be created: the failure goes to the
// event log and failureMessage (unless empty) is reported as an error line.
// xmlVersion is the component version: 0 until the first document is
// created, which reads it (readXmlVersion); 3, 4 or 6 from then on, kept by
// the caller for the rest of its run. Only version 3 can be created. The
// document reads and writes files through env; the version is read from,
// and a failure reported to, services.
winservices::xml::ComPtr<winservices::xml::DomDocument> createXmlDocument(
    platform::Env& env, const HostServices& services, int32_t& xmlVersion,
    const char* failureMessage, base::Reporter& reporter);

// Reads the file at path (ANSI text) into document and returns its root
// element; null on any failure, after reporting the parse-error report or
// the COM error report (error lines). *why, when given, gets the reason in
// a few words.
winservices::xml::ComPtr<winservices::xml::DomNode> loadXmlDocument(
    const winservices::xml::ComPtr<winservices::xml::DomDocument>& document, const char* path,
    base::Reporter& reporter, std::string* why = nullptr);

// Creates an element named name with the attributes attribute1 and
// attribute2 in that order (a null name leaves one out) and the text (null:
// none), appends it as parent's last child and returns it. Null on any
// failure, after reporting the COM error report.
winservices::xml::ComPtr<winservices::xml::DomNode> appendElement(
    const winservices::xml::ComPtr<winservices::xml::DomDocument>& document,
    const winservices::xml::ComPtr<winservices::xml::DomNode>& parent, const char* name,
    const char* attribute1Name, const char* attribute1Value, const char* attribute2Name,
    const char* attribute2Value, const char* text, base::Reporter& reporter);

// Reports a caught COM error as error lines: its code, the system's meaning
// of the code, and the source and description of its error information
// (empty when the error carries none). Returns the meaning.
std::string reportComError(const winservices::xml::ComError& error, base::Reporter& reporter);

// Converts text to the ANSI code page into buffer (size bytes, terminator
// included) and returns buffer. When the text does not fit, buffer holds
// the empty string and the result is null.
char* toNarrow(const winservices::xml::WideString& text, char* buffer, int size);

// The whole of text in the ANSI code page; empty when it cannot be
// converted.
std::string toNarrowString(const winservices::xml::WideString& text);

// Converts narrow text in codePage into *out. S_OK; E_UNEXPECTED when the
// text cannot be converted; E_OUTOFMEMORY when the result cannot be
// allocated.
winservices::xml::HRESULT toWide(const char* text, unsigned codePage, winservices::xml::WideString* out);
