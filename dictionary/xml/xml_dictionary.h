// The XML dictionary file, written and read through the XML DOM component.
#pragma once

#include "dictionary/format.h"
#include "dictionary/token_dictionary.h"
#include "winservices/xml_dom.h"

// The row of the format table for this file: a path with ".XML" anywhere in
// it, in any case.
extern const DictionaryFormat kXmlFormat;

// Builds the document of the live rows, then of the rows that the load left
// out for want of room, read again from the file they were loaded from (only
// those that pass the purge's tests, once a purge has put them to them), and
// saves it to target, or to dictionaryPath when target is null. 1 when the
// document was built and saved, 0 otherwise.
int saveXmlDictionary(TokenDictionary& dictionary, const char* target = nullptr);

// Reads source, or dictionaryPath when source is null. 1 when the document
// was read, 0 when it cannot be created or loaded. A file that is there but
// is not well-formed, has no ENTRIES element under ELEMENTS, or fails part
// way through is marked in unreadableFile.
int loadXmlDictionary(TokenDictionary& dictionary, const char* source = nullptr);

// Appends the "ELEMENTS" element to a new document and returns it; null on
// failure.
winservices::xml::ComPtr<winservices::xml::DomNode> appendRootElement(
    const winservices::xml::ComPtr<winservices::xml::DomDocument>& document);

// visitRowsLeftOut for an XML dictionary.
bool visitXmlRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context);
