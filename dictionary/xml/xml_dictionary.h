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
// saves it to target, or to dictionaryPath when target is null. OK when
// the document was built whole and saved; a failure otherwise (a document
// that lost rows on the way is saved all the same, and still fails).
base::SaveResult saveXmlDictionary(TokenDictionary& dictionary, const char* target,
                                   base::Reporter& reporter);

// Reads source, or dictionaryPath when source is null. OK when the document
// was read whole; NotFound when there is no file; another failure when the
// component cannot be created, or the file is there but is not well-formed,
// has no ENTRIES element under ELEMENTS, or fails part way through (each
// of these last marked in unreadableFile).
base::LoadResult loadXmlDictionary(TokenDictionary& dictionary, const char* source,
                                   base::Reporter& reporter);

// Appends the "ELEMENTS" element to a new document and returns it; null on
// failure.
winservices::xml::ComPtr<winservices::xml::DomNode> appendRootElement(
    const winservices::xml::ComPtr<winservices::xml::DomDocument>& document, base::Reporter& reporter);

// visitRowsLeftOut for an XML dictionary.
bool visitXmlRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context,
                         base::Reporter& reporter);
