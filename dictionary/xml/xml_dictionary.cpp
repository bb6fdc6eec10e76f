// The XML dictionary: ELEMENTS holds one ENTRIES element whose attributes W
// and B give the ham and spam message totals, and ENTRIES holds one E
// element per row, W and B its ham and spam counts and its text the token.
#include "dictionary/xml/xml_dictionary.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "dictionary/purge_rules.h"
#include "dictionary/xml/xml_document.h"
#include "base/text_search.h"
#include "platform/platform.h"
#include "winservices/code_page.h"

using winservices::xml::ComError;
using winservices::xml::ComPtr;
using winservices::xml::DomDocument;
using winservices::xml::DomNamedNodeMap;
using winservices::xml::DomNode;
using winservices::xml::DomNodeList;
using winservices::xml::WideString;

namespace {

constexpr const char* kLibraryFailure = "Unable to load MSXML Library";
// The loader converts a token into this many bytes, terminator included.
constexpr int kXmlTokenBufferSize = 31;

// A token XML cannot hold as element text: the control characters are not
// allowed at all, and white space at either end of an element's text or a
// carriage return does not survive reading back.
bool hasControlByte(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x20) return true;
  }
  return false;
}

// Reads text as atol does (leading blanks, optional sign, digits; anything
// else gives 0), held to the 32-bit range.
int32_t numberOf(const std::string& text) {
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The number held by the attribute name of attributes; false when the
// element has no such attribute.
bool readAttributeNumber(const ComPtr<DomNamedNodeMap>& attributes, const char16_t* name,
                         int32_t* value) {
  ComPtr<DomNode> attribute = attributes->getNamedItem(name);
  if (!attribute) return false;
  *value = numberOf(toNarrowString(attribute->getText()));
  return true;
}

// Sets the message totals from the first ENTRIES element under ELEMENTS.
// A missing element or attribute leaves that total at 0, and says so.
// False when there is no such element: the document is not a dictionary.
bool readTotals(const ComPtr<DomDocument>& document, TokenDictionary& dictionary,
                base::Reporter& reporter) {
  ComPtr<DomNode> entries = document->selectSingleNode(u"//ELEMENTS/ENTRIES");
  if (!entries) {
    reporter.error("Dictionary has no ENTRIES element: message totals taken as 0");
    return false;
  }
  ComPtr<DomNamedNodeMap> attributes = entries->attributes();
  int32_t total = 0;
  if (readAttributeNumber(attributes, u"W", &total)) {
    dictionary.hamMessageTotal = total;
  } else {
    reporter.info("Dictionary ENTRIES element has no W attribute: ham message total taken as 0");
  }
  if (readAttributeNumber(attributes, u"B", &total)) {
    dictionary.spamMessageTotal = total;
  } else {
    reporter.info("Dictionary ENTRIES element has no B attribute: spam message total taken as 0");
  }
  return true;
}

// What the loader makes of one E element.
enum class EntryRead {
  Taken,       // a row for the dictionary
  Ignored,     // seen fewer than three times, or a token of one or two bytes
  Incomplete,  // no W or no B attribute
  TooLong,     // a token longer than the buffer holds
};

// Reads an E element into loaded as the loader takes it: its B and W
// values must add up to more than 2, and its token, converted into 31
// bytes, must be longer than 2 bytes.
EntryRead readEntry(const ComPtr<DomNode>& node, LoadedEntry* loaded) {
  ComPtr<DomNamedNodeMap> attributes = node->attributes();
  int32_t spamCount = 0;
  int32_t hamCount = 0;
  if (!readAttributeNumber(attributes, u"B", &spamCount) ||
      !readAttributeNumber(attributes, u"W", &hamCount)) {
    return EntryRead::Incomplete;
  }
  if (saturatingAdd(spamCount, hamCount) <= 2) return EntryRead::Ignored;
  char token[kXmlTokenBufferSize];
  if (toNarrow(node->getText(), token, sizeof token) == nullptr) return EntryRead::TooLong;
  const size_t length = std::strlen(token);
  if (length <= 2) return EntryRead::Ignored;
  std::memcpy(loaded->tokenText, token, length + 1);
  loaded->tokenLength = static_cast<int32_t>(length);
  loaded->hamCount = hamCount;
  loaded->spamCount = spamCount;
  return EntryRead::Taken;
}

// A row the save writes as an E element when it may: a live row of three
// bytes or more, without a control character.
bool writesToXml(const char* token) {
  return token != nullptr && std::strlen(token) > 2 && !hasControlByte(token);
}

// Where a save appends the rows left out of the table.
struct RowsLeftOutAppender {
  const TokenDictionary* dictionary;
  const ComPtr<DomDocument>* document;
  const ComPtr<DomNode>* entries;
  base::Reporter* reporter;
  long notAppended;
};

bool appendRowLeftOut(const LoadedEntry& row, void* context) {
  auto* appender = static_cast<RowsLeftOutAppender*>(context);
  if (!keepsRowLeftOut(*appender->dictionary, row) || !writesToXml(row.tokenText)) return true;
  char ham[16];
  char spam[16];
  std::snprintf(ham, sizeof ham, "%ld", static_cast<long>(row.hamCount));
  std::snprintf(spam, sizeof spam, "%ld", static_cast<long>(row.spamCount));
  if (!appendElement(*appender->document, *appender->entries, "E", "W", ham, "B", spam,
                     row.tokenText, *appender->reporter)) {
    ++appender->notAppended;
  }
  return true;
}

// True when path names no file at all, as a dictionary that a merge is to
// create; false when a file is there, readable or not.
// Why the XML format cannot hold a row: its loader passes over tokens of
// two bytes or less and rows whose counts add up to two or less, and its
// saver leaves out tokens with control bytes.
const char* xmlRefusal(const DictionaryEntry& row) {
  const size_t length = std::strlen(row.tokenText);
  if (length <= 2) return "tokens of 2 bytes or less";
  if (saturatingAdd(row.hamCount, row.spamCount) <= 2) return "counts adding up to 2 or less";
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(row.tokenText[i]);
    if (byte < 0x20 || byte == 0x7F) return "tokens with control bytes";
  }
  return nullptr;
}

bool selectsXmlPath(const char* path) { return findNoCase(path, ".XML", -1, -1) != nullptr; }

bool fileIsMissing(platform::Env& env, const char* path) {
  std::unique_ptr<platform::SequentialFile> file;
  if (env.openSequentialFile(path, &file).ok()) return false;
  return isMissingFileError(platform::getLastError());
}

}  // namespace

ComPtr<DomNode> appendRootElement(const ComPtr<DomDocument>& document, base::Reporter& reporter) {
  ComPtr<DomNode> documentNode = document;
  ComPtr<DomNode> root;
  try {
    root = document->createNode(winservices::xml::kNodeElement, u"ELEMENTS", WideString());
  } catch (...) {
    return nullptr;  // no document: the caller reports it
  }
  try {
    documentNode->appendChild(root.get());
  } catch (const ComError& error) {
    reportComError(error, reporter);
    return nullptr;
  }
  return root;
}

namespace {

base::SaveResult xmlSaveFailed(const TokenDictionary& dictionary, const std::string& why) {
  return base::SaveResult{
      base::Status::IOError("cannot write " + std::string(dictionary.dictionaryPath) + " (" + why + ")")};
}

}  // namespace

base::SaveResult saveXmlDictionary(TokenDictionary& dictionary, const char* target,
                                   base::Reporter& reporter) {
  ComPtr<DomDocument> document = createXmlDocument(
      *dictionary.env, *dictionary.services, dictionary.xmlVersion, kLibraryFailure, reporter);
  ComPtr<DomNode> root = appendRootElement(document, reporter);
  if (!document) {
    reporter.error("XML Lib error or COM not Init");
    return xmlSaveFailed(dictionary, "the XML component cannot be created");
  }

  char ham[16];
  char spam[16];
  std::snprintf(ham, sizeof ham, "%ld", static_cast<long>(dictionary.hamMessageTotal));
  std::snprintf(spam, sizeof spam, "%ld", static_cast<long>(dictionary.spamMessageTotal));
  appendElement(document, root, "ENTRIES", "W", ham, "B", spam, nullptr, reporter);

  // Rows the component would not take: the document is saved without them,
  // as it always was, but the save does not count as whole.
  long notAppended = 0;
  try {
    // Without its ENTRIES element the file would lose the totals and every
    // row: nothing is written.
    ComPtr<DomNode> entries = document->selectSingleNode(u"//ELEMENTS//ENTRIES");
    if (!entries) throw ComError(winservices::xml::kEPointer);

    for (int32_t i = 0; i < dictionary.entryCount; ++i) {
      const DictionaryEntry& row = dictionary.entries[i];
      // A row with a control character would make a file that cannot be
      // read back as written.
      if (row.live != 1 || !writesToXml(row.tokenText)) continue;
      std::snprintf(ham, sizeof ham, "%ld", static_cast<long>(row.hamCount));
      std::snprintf(spam, sizeof spam, "%ld", static_cast<long>(row.spamCount));
      if (!appendElement(document, entries, "E", "W", ham, "B", spam, row.tokenText, reporter)) {
        ++notAppended;
      }
    }
    if (dictionary.rowsLeftOut != 0) {
      RowsLeftOutAppender appender{&dictionary, &document, &entries, &reporter, 0};
      if (!visitXmlRowsLeftOut(dictionary, appendRowLeftOut, &appender, reporter)) {
        const std::string reason = std::string("cannot read ") + dictionary.dictionaryPath +
                                   " again for the entries left out";
        reporter.error("Saving Dictionary Failed: " + reason);
        return base::SaveResult{base::Status::IOError(reason)};
      }
      notAppended += appender.notAppended;
    }

    WideString path;
    winservices::xml::HRESULT result = toWide(target != nullptr ? target : dictionary.dictionaryPath,
                                           winservices::kCodePageAnsi, &path);
    if (winservices::xml::failed(result)) throw ComError(result);
    // A target of its own is the cleanse's private copy beside the
    // dictionary, whose rows left out were read above. What is at its name
    // goes first, so that the component's save makes a new file there and
    // never writes through a link someone planted in its place.
    if (target != nullptr) dictionary.env->removeFile(target);
    document->save(path);
  } catch (const ComError& error) {
    return xmlSaveFailed(dictionary, reportComError(error, reporter));
  } catch (const std::bad_alloc&) {
    return xmlSaveFailed(dictionary,
                         reportComError(ComError(winservices::xml::kEOutOfMemory), reporter));
  }
  if (notAppended > 0) {
    return xmlSaveFailed(dictionary,
                         std::to_string(notAppended) + " rows could not be added to the document");
  }
  return base::SaveResult{};
}

bool visitXmlRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context,
                         base::Reporter& reporter) {
  ComPtr<DomDocument> document = createXmlDocument(
      *dictionary.env, *dictionary.services, dictionary.xmlVersion, kLibraryFailure, reporter);
  if (!loadXmlDocument(document, dictionary.loadedFrom, reporter)) return false;
  try {
    ComPtr<DomNodeList> list = document->selectNodes(u"//ELEMENTS/ENTRIES//E");
    const long n = list->length();
    for (long i = 0; i < n; ++i) {
      LoadedEntry row;
      if (readEntry(list->item(i), &row) != EntryRead::Taken) continue;
      // Every row the load took, or passed over as a later row of a token
      // it had, has its token in the index.
      if (findTokenEntry(&dictionary.indexRoot, row.tokenText) >= 0) continue;
      if (!visit(row, context)) break;
    }
  } catch (const ComError& error) {
    reportComError(error, reporter);
    return false;
  }
  return true;
}

namespace {

// The dots of a load, one per entry taken, held back and written in one
// piece before anything else is reported: a call per row would cost the
// load of a large dictionary a reporter call per row.
class PendingDots {
 public:
  explicit PendingDots(base::Reporter& reporter) : reporter_(reporter) {}
  void add() { ++count_; }
  void flush() {
    if (count_ == 0) return;
    reporter_.partial(std::string(count_, '.'));
    count_ = 0;
  }

 private:
  base::Reporter& reporter_;
  size_t count_ = 0;
};

}  // namespace

base::LoadResult loadXmlDictionary(TokenDictionary& dictionary, const char* source,
                                   base::Reporter& reporter) {
  const char* const path = source != nullptr ? source : dictionary.dictionaryPath;
  base::LoadResult result;
  result.format = kXmlFormat.name;
  auto finish = [&](base::Status status) {
    result.status = std::move(status);
    result.rows = dictionary.entryCount;
    result.spamMessages = dictionary.spamMessageTotal;
    result.hamMessages = dictionary.hamMessageTotal;
    reporter.loadFinished(result);
    return result;
  };
  // The entries this load leaves out for want of room are read again from it.
  std::snprintf(dictionary.loadedFrom, sizeof dictionary.loadedFrom, "%s", path);
  reporter.info("Loading Dictionary..");
  ComPtr<DomDocument> document = createXmlDocument(
      *dictionary.env, *dictionary.services, dictionary.xmlVersion, kLibraryFailure, reporter);
  // The document and its entry list are held in the dictionary while the
  // load runs; the local pointers own them.
  dictionary.xmlDocument = document.get();
  dictionary.phrase = PhraseState{1, 0};

  // The cleanse's private copy is never read through a link, nor when it
  // has another name too.
  if (source != nullptr) {
    std::unique_ptr<platform::SequentialFile> copy;
    const uint32_t refusal = dictionary.env->openSideFileForReading(source, &copy).ok()
                                 ? platform::kErrorSuccess
                                 : platform::getLastError();
    if (refusal == platform::kErrorStoppedOnSymlink || refusal == platform::kErrorHardLinked) {
      const std::string why =
          std::string(source) + " is " +
          (refusal == platform::kErrorHardLinked
               ? "a file with another name too (a hard link), which is not read"
               : "a symbolic link, which is not followed");
      reporter.warning(why);
      dictionary.xmlDocument = nullptr;
      return finish(base::Status::AccessDenied(why));
    }
  }
  std::string why;
  if (!loadXmlDocument(document, path, reporter, &why)) {
    dictionary.xmlDocument = nullptr;
    if (!document) return finish(base::Status::NotSupported("the XML component cannot be created"));
    if (fileIsMissing(*dictionary.env, path)) {
      return finish(base::Status::NotFound(std::string("no such file ") + path));
    }
    // A file that is there but is not well-formed (cut short, a stray byte
    // after the document, a prefix never declared) is not replaced by the
    // saves that follow. Without the component nothing is read or written.
    dictionary.unreadableFile = 1;
    return finish(base::Status::Corruption(std::string(path) + " is not an XML dictionary (" +
                                           why + ")"));
  }

  long leftOut = 0;     // refused by a full table
  long incomplete = 0;  // an E without W or B
  long tooLong = 0;     // a token longer than the buffer holds
  base::Status status;
  PendingDots dots(reporter);
  ComPtr<DomNodeList> list;
  try {
    // A document without the element (its names in a namespace, for one)
    // is not replaced either.
    if (!readTotals(document, dictionary, reporter)) {
      dictionary.unreadableFile = 1;
      status = base::Status::Corruption(std::string(path) +
                                        " is not an XML dictionary (no ENTRIES element)");
    }
    list = document->selectNodes(u"//ELEMENTS/ENTRIES//E");
    dictionary.xmlEntryList = list.get();
    const long n = list->length();
    for (long i = 0; i < n; ++i) {
      LoadedEntry loaded;
      switch (readEntry(list->item(i), &loaded)) {
        case EntryRead::Taken:
          break;
        case EntryRead::Ignored:
          continue;
        case EntryRead::Incomplete:
          ++incomplete;
          continue;
        case EntryRead::TooLong:
          ++tooLong;
          continue;
      }
      const int added = addLoadedEntry(dictionary, loaded);
      if (added == kTableFull) {
        ++leftOut;
        continue;
      }
      if (added == kAddNoMemory) {
        dots.flush();
        reporter.error(kNoMemoryLine);
      }
      dots.add();
    }
    dots.flush();
  } catch (const ComError& error) {
    // What was read before the failure stays loaded, but the file is not
    // replaced by what is only a part of it.
    dots.flush();
    status = base::Status::IOError(std::string("cannot read ") + path + " (" +
                                   reportComError(error, reporter) + ")");
    dictionary.unreadableFile = 1;
  } catch (const std::bad_alloc&) {
    // Memory that ran out outside the component: reported as the component
    // reports its own lack of memory, and the file is not replaced by what
    // is only a part of it.
    dots.flush();
    status = base::Status::NoMemory(
        std::string("cannot read ") + path + " (" +
        reportComError(ComError(winservices::xml::kEOutOfMemory), reporter) + ")");
    dictionary.unreadableFile = 1;
  }
  list.reset();
  dictionary.xmlEntryList = nullptr;
  document.reset();
  dictionary.xmlDocument = nullptr;

  if (leftOut > 0) dictionary.rowsLeftOut = 1;
  result.entriesRead = true;
  result.leftOutFull = leftOut;
  result.leftOutIncomplete = incomplete;
  result.leftOutTooLong = tooLong;
  return finish(std::move(status));
}

const DictionaryFormat kXmlFormat = {
    "xml",
    selectsXmlPath,
    /*hasLocalFile=*/true,
    loadXmlDictionary,
    saveXmlDictionary,
    visitXmlRowsLeftOut,
    xmlRefusal,
};
