// The XML DOM document component of the platform layer.
#include "winservices/xml_dom.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_support.h"
#include "winservices/code_page.h"
#include "winservices/com.h"

namespace {

using winservices::xml::ComError;
using winservices::xml::ComPtr;
using winservices::xml::DomDocument;
using winservices::xml::DomNode;
using winservices::xml::DomNodeList;
using winservices::xml::HRESULT;
using winservices::xml::WideString;

// Each byte becomes one code unit, so only ASCII text comes out as the same characters; paths and
// names given to it here are ASCII.
WideString wide(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

std::string narrow(const WideString& text) {
  std::string out;
  // Code units of 0x80 and above become '?', so the result is only for trace labels and for
  // comparing with ASCII lists such as "a,b,c,d".
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class XmlDomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM must be set up on the thread before a document is created; without it creation returns
    // kCoENotInitialized, as the first create test shows.
    winservices::coInitializeEx(nullptr, winservices::kCoInitMultithreaded);
    ASSERT_EQ(winservices::xml::createDomDocument30(testsupport::env(), &document),
              winservices::xml::kSOk);
    ASSERT_TRUE(document);
  }
  void TearDown() override {
    // The document is released while the thread is still initialized, before coUninitialize ends
    // COM for it.
    document.reset();
    winservices::coUninitialize();
  }

  // Every call overwrites the same doc.xml in the temporary folder and returns what load returned,
  // so a failed load leaves the fixture's document to be inspected through parseError.
  bool loadText(const std::string& content) {
    testsupport::writeFile(dir.file("doc.xml"), content);
    return document->load(wide(dir.file("doc.xml")));
  }

  ComPtr<DomNode> element(const std::string& name) {
    // The namespace is left empty: a non-empty namespace makes createNode raise, as
    // StructuralMistakesRaise checks.
    return document->createNode(winservices::xml::kNodeElement, wide(name), u"");
  }

  // An attribute is made as a node of its own, given its value, then attached through the
  // element's attribute map; saving writes attributes in the order they were set.
  void setAttribute(const ComPtr<DomNode>& node, const std::string& name, const std::string& value) {
    ComPtr<DomNode> attribute = document->createNode(winservices::xml::kNodeAttribute, wide(name), u"");
    attribute->putText(wide(value));
    node->attributes()->setNamedItem(attribute.get());
  }

  // Joins the text of each listed node with commas, in list order, so an expected string such as
  // "a,c,d" checks both membership and order.
  std::string names(const ComPtr<DomNodeList>& list) {
    std::string out;
    for (long i = 0; i < list->length(); ++i) {
      if (!out.empty()) out += ",";
      out += narrow(list->item(i)->getText());
    }
    return out;
  }

  testsupport::ScopedTempDir dir;
  ComPtr<DomDocument> document;
};

// This test has no fixture, so COM is not set up on the thread and creation must fail, leaving the
// out-pointer empty.
TEST(XmlDomCreateTest, FailsWithoutComOnTheThread) {
  ComPtr<DomDocument> document;
  EXPECT_EQ(winservices::xml::createDomDocument30(testsupport::env(), &document),
            winservices::xml::kCoENotInitialized);
  EXPECT_FALSE(document);
  // A null out-pointer is refused with kEPointer even though COM is not set up on the thread.
  EXPECT_EQ(winservices::xml::createDomDocument30(testsupport::env(), nullptr),
            winservices::xml::kEPointer);
}

// A call through an empty ComPtr raises ComError carrying kEPointer and no error info, instead of
// dereferencing null.
TEST(XmlDomCreateTest, CallThroughNullPointerRaisesEPointerWithoutErrorInfo) {
  ComPtr<DomDocument> document;
  try {
    document->documentElement();
    FAIL() << "no exception";
  } catch (const ComError& error) {
    EXPECT_EQ(error.error(), winservices::xml::kEPointer);
    EXPECT_FALSE(error.hasErrorInfo());
  }
}

// Messages come back with a trailing CRLF; a code with no system message returns false and leaves
// the text empty.
TEST(XmlDomCreateTest, SystemMessagesOfTheRaisedCodes) {
  std::string text;
  EXPECT_TRUE(winservices::xml::formatSystemMessage(winservices::xml::kEPointer, &text));
  EXPECT_EQ(text, "Invalid pointer\r\n");
  EXPECT_TRUE(winservices::xml::formatSystemMessage(winservices::xml::kCoENotInitialized, &text));
  EXPECT_EQ(text, "CoInitialize has not been called.\r\n");
  EXPECT_FALSE(winservices::xml::formatSystemMessage(static_cast<HRESULT>(0x80040201u), &text));
  EXPECT_EQ(text, "");
}

// The saved file has no declaration and no whitespace, keeps attributes in the order they were
// set, escapes < and & in text, and writes é as its two UTF-8 bytes.
TEST_F(XmlDomTest, SavesBuiltTreeWithoutDeclarationOrWhiteSpaceAndLoadsItBack) {
  ComPtr<DomNode> root = element("ELEMENTS");
  document->appendChild(root.get());
  ComPtr<DomNode> entries = element("ENTRIES");
  setAttribute(entries, "W", "800");
  setAttribute(entries, "B", "1200");
  root->appendChild(entries.get());
  ComPtr<DomNode> e = element("E");
  setAttribute(e, "W", "1");
  setAttribute(e, "B", "57");
  e->putText(u"a<b&c\u00e9");
  entries->appendChild(e.get());

  document->save(wide(dir.file("out.xml")));
  EXPECT_EQ(testsupport::readFile(dir.file("out.xml")),
            "<ELEMENTS><ENTRIES W=\"800\" B=\"1200\"><E W=\"1\" B=\"57\">a&lt;b&amp;c\xc3\xa9</E>"
            "</ENTRIES></ELEMENTS>");

  ComPtr<DomDocument> again;
  ASSERT_EQ(winservices::xml::createDomDocument30(testsupport::env(), &again),
            winservices::xml::kSOk);
  ASSERT_TRUE(again->load(wide(dir.file("out.xml"))));
  ComPtr<DomNode> first = again->selectSingleNode(u"//ELEMENTS/ENTRIES//E");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getText(), u"a<b&c\u00e9");
  EXPECT_EQ(first->attributes()->getNamedItem(u"B")->getText(), u"57");
  // An attribute that is not there yields an empty ComPtr, not an exception.
  EXPECT_FALSE(first->attributes()->getNamedItem(u"X"));
  EXPECT_EQ(again->documentElement()->nodeName(), u"ELEMENTS");
  // A document read from a file is written back as it was read.
  again->save(wide(dir.file("again.xml")));
  EXPECT_EQ(testsupport::readFile(dir.file("again.xml")),
            testsupport::readFile(dir.file("out.xml")));
}

// A node that was made but never appended is not part of the document, so a document with no root
// saves as a file of zero bytes.
TEST_F(XmlDomTest, AnEmptyDocumentSavesAsAnEmptyFile) {
  ComPtr<DomNode> unattached = element("ELEMENTS");  // made, never appended
  document->save(wide(dir.file("empty.xml")));
  EXPECT_TRUE(testsupport::fileExists(dir.file("empty.xml")));
  EXPECT_EQ(testsupport::readFile(dir.file("empty.xml")), "");
}

TEST_F(XmlDomTest, SaveIntoMissingFolderRaisesAndWritesNothing) {
  document->appendChild(element("ELEMENTS").get());
  EXPECT_THROW(document->save(wide(dir.file("missing/out.xml"))), ComError);
}

// In the loaded tree, a and c and d sit directly in an ENTRIES under an ELEMENTS, b sits one level
// deeper under X, and "outside" sits in an ENTRIES whose parent is R.
TEST_F(XmlDomTest, PatternsSelectInDocumentOrderWithoutDuplicates) {
  ASSERT_TRUE(loadText(
      "<R><ELEMENTS><ENTRIES W='1'><E>a</E><X><E>b</E></X></ENTRIES>"
      "<ELEMENTS><ENTRIES W='2'><E>c</E></ENTRIES></ELEMENTS></ELEMENTS>"
      "<ENTRIES><E>outside</E></ENTRIES><ELEMENTS><ENTRIES W='3'><E>d</E></ENTRIES></ELEMENTS></R>"));
  // "outside" is left out because its ENTRIES has R, not ELEMENTS, as parent; b is included
  // because // allows the X between.
  EXPECT_EQ(names(document->selectNodes(u"//ELEMENTS/ENTRIES//E")), "a,b,c,d");
  EXPECT_EQ(names(document->selectNodes(u"//ELEMENTS/ENTRIES/E")), "a,c,d");
  // Only the ENTRIES with W 1, 2 and 3 have an ELEMENTS ancestor; W='2' has two such ancestors but
  // is counted once.
  EXPECT_EQ(document->selectNodes(u"//ELEMENTS//ENTRIES")->length(), 3);
  EXPECT_EQ(document->selectSingleNode(u"//ELEMENTS/ENTRIES")->attributes()->getNamedItem(u"W")->getText(),
            u"1");
  EXPECT_EQ(names(document->selectNodes(u"/R/ENTRIES/E")), "outside");
  EXPECT_FALSE(document->selectSingleNode(u"//NOTHERE"));
  EXPECT_EQ(document->selectNodes(u"//NOTHERE")->length(), 0);
  // An index past the end of the list gives an empty ComPtr.
  EXPECT_FALSE(document->selectNodes(u"//E")->item(99));
  // Patterns are XPath: predicates, relative paths from an element and
  // attributes select as XPath defines.
  EXPECT_EQ(names(document->selectNodes(u"//ENTRIES[@W='2' or @W='3']/E")), "c,d");
  // [1] picks the first child element of each ENTRIES, listed in document order: W='1', W='2', the
  // one under R, then W='3'.
  EXPECT_EQ(names(document->selectNodes(u"//ENTRIES/*[1]")), "a,c,outside,d");
  // The union drops the repeated d and lists a, b, d in document order, not in the order the parts
  // are written.
  EXPECT_EQ(names(document->selectNodes(u"//E[.='d'] | //E[.='a'] | //X/E | //E[.='d']")), "a,b,d");
  // The ancestor axis is listed in document order, so item 0 is the outermost ancestor, R.
  EXPECT_EQ(document->selectNodes(u"//E[.='c']/ancestor::*")->item(0)->nodeName(), u"R");
  ComPtr<DomNode> inner = document->selectSingleNode(u"/R/ELEMENTS/ELEMENTS");
  ASSERT_TRUE(inner);
  EXPECT_EQ(names(inner->selectNodes(u"ENTRIES/E")), "c");
  // A pattern starting with // searches from the document root even when the context is an
  // element.
  EXPECT_EQ(names(inner->selectNodes(u"//ENTRIES/E")), "a,c,outside,d");
  // Attribute nodes can be selected; item 2 is W='3', the last in document order.
  ComPtr<DomNodeList> weights = document->selectNodes(u"//ENTRIES/@W");
  ASSERT_EQ(weights->length(), 3);
  EXPECT_EQ(weights->item(2)->nodeType(), winservices::xml::kNodeAttribute);
  EXPECT_EQ(weights->item(2)->getText(), u"3");
}

TEST_F(XmlDomTest, NodesNotInTheTreeAreNotSelected) {
  ASSERT_TRUE(loadText("<R><E>in</E><E>displaced<E>below</E></E></R>"));
  // putText replaces all children of the second E, so the nested E holding "below" leaves the
  // tree.
  document->selectNodes(u"//E")->item(1)->putText(u"replaced");  // moves <E>below</E> aside
  ComPtr<DomNode> made = element("E");
  made->putText(u"made");
  ComPtr<DomNode> child = element("C");
  made->appendChild(child.get());
  EXPECT_EQ(names(document->selectNodes(u"//E")), "in,replaced");
  EXPECT_EQ(document->selectNodes(u"/*")->length(), 1);
  // Counts R and the two E elements left in the tree; the detached E and the made one are not
  // counted.
  EXPECT_EQ(document->selectNodes(u"//*")->length(), 3);
  // A tree not yet appended is searched from inside it, and sees the
  // document but no other such tree.
  EXPECT_EQ(made->selectNodes(u"C")->length(), 1);
  // The made element is listed after the document's elements.
  EXPECT_EQ(names(made->selectNodes(u"//E")), "in,replaced,made");
  // The made element has no parent yet, so ".." selects nothing.
  EXPECT_FALSE(made->selectSingleNode(u".."));
  document->documentElement()->appendChild(made.get());
  EXPECT_EQ(document->selectNodes(u"//C")->length(), 1);
}

TEST_F(XmlDomTest, PatternsThatSelectNoElementsOrAttributesRaise) {
  // The first text of an element read from a file is part of the element;
  // the text after its child is a text node of its own.
  ASSERT_TRUE(loadText("<R><E W='1'>a<b/>c</E></R>"));
  ComPtr<DomNode> e = document->selectSingleNode(u"//E");
  ComPtr<DomNode> attached = e->attributes()->getNamedItem(u"W");
  ComPtr<DomNode> unattached = document->createNode(winservices::xml::kNodeAttribute, u"X", u"");
  // Both selectNodes and selectSingleNode must refuse each of these, whether the context is the
  // document or an element.
  const WideString patterns[] = {
      u"//E[",          // not well formed
      u"",              // empty
      u"E/",            // a step missing
      u"$x",            // a variable nobody defined
      u"count(//E)",    // a number, not nodes
      u"//E/text()",    // a text node
      u"/",             // the document node
      WideString(u"E\0[", 3),  // a null character
  };
  for (const WideString& pattern : patterns) {
    SCOPED_TRACE(narrow(pattern));
    // The document is used as a node context beside the element e.
    for (const ComPtr<DomNode>& context : {ComPtr<DomNode>(document), e}) {
      try {
        context->selectNodes(pattern);
        ADD_FAILURE() << "selectNodes accepted it";
      } catch (const ComError& error) {
        // A rejected pattern is reported as kEFail with error info carrying a non-empty
        // description.
        EXPECT_EQ(error.error(), winservices::xml::kEFail);
        EXPECT_TRUE(error.hasErrorInfo());
        EXPECT_FALSE(error.description().empty());
      }
      EXPECT_THROW(context->selectSingleNode(pattern), ComError);
    }
  }
  EXPECT_THROW(attached->selectNodes(u"//E["), ComError);
  EXPECT_THROW(unattached->selectSingleNode(u"//E["), ComError);
  // An attribute read from the tree has its element as parent.
  EXPECT_EQ(attached->selectSingleNode(u"..")->nodeName(), u"E");
  // An attribute never attached finds no E from //, unlike the unattached element in
  // NodesNotInTheTreeAreNotSelected, which sees the document.
  EXPECT_EQ(unattached->selectNodes(u"//E")->length(), 0);
}

TEST_F(XmlDomTest, ElementTextIsTheTrimmedTextOfItsDescendants) {
  ASSERT_TRUE(loadText("<R>\n  <E W=' 7 '>\n   tok<b>en</b>  \n</E>\n</R>\n"));
  ComPtr<DomNode> e = document->selectSingleNode(u"//E");
  // The descendant texts "\n   tok", "en" and "  \n" are joined and trimmed at both ends, giving
  // "token".
  EXPECT_EQ(e->getText(), u"token");
  // An attribute value is not trimmed.
  EXPECT_EQ(e->attributes()->getNamedItem(u"W")->getText(), u" 7 ");
  e->putText(u"new");
  EXPECT_EQ(e->getText(), u"new");
  // putText replaces the element's children, so the <b> child is gone from the tree.
  EXPECT_EQ(document->selectNodes(u"//b")->length(), 0);
}

TEST_F(XmlDomTest, MalformedUtf8InTextReadsAsTheCodePageConversionReadsIt) {
  // Truncated sequences, a stray continuation byte and an encoded surrogate.
  const std::string text = "a\xE2\x82" "b\x80" "c\xF0\x9F" "d\xED\xA0\x80" "e";
  ASSERT_TRUE(loadText("<E>" + text + "</E>"));
  // The first call, with a null buffer and zero size, returns the number of code units needed; the
  // second fills a string of that size.
  const int size = winservices::multiByteToWideChar(winservices::kCodePageUtf8, 0, text.data(),
                                                 static_cast<int>(text.size()), nullptr, 0);
  WideString converted(static_cast<size_t>(size), u'\0');
  winservices::multiByteToWideChar(winservices::kCodePageUtf8, 0, text.data(),
                                static_cast<int>(text.size()), converted.data(), size);
  EXPECT_EQ(document->documentElement()->getText(), converted);
  // Each truncated sequence and the stray byte give one U+FFFD; the three bytes of the encoded
  // surrogate give three.
  EXPECT_EQ(converted, (WideString{u'a', 0xFFFD, u'b', 0xFFFD, u'c', 0xFFFD, u'd', 0xFFFD, 0xFFFD,
                                   0xFFFD, u'e'}));
}

// A file that must fail to load, with the line and column where the parse error is expected; a
// column of 0 skips the exact column check.
struct BadDocument {
  const char* name;
  std::string content;
  long line;
  long linepos;
};

// Every case must fail, set a non-zero code, a reason and a line, a column of at least 1, and
// leave no document element.
TEST_F(XmlDomTest, LoadFailuresLeaveAParseErrorWithPosition) {
  const BadDocument cases[] = {
      {"mismatched end tag", "<a>\n  <b></a>", 2, 0},
      {"unclosed element", "<a><b>", 1, 0},
      {"empty file", "", 1, 1},
      {"two top level elements", "<a/>\n<b/>", 2, 1},
      {"text outside the element", "<a/>text", 1, 0},
      {"control character", "<a>\n x\x01y</a>", 2, 3},
      {"document type with entity",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n<a>&e;</a>", 1, 0},
      {"internal entity bomb",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;\">]><a>&y;</a>",
       2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(loadText(c.content));
    auto error = document->parseError();
    EXPECT_NE(error->errorCode(), 0);
    EXPECT_FALSE(error->reason().empty());
    EXPECT_EQ(error->line(), c.line);
    if (c.linepos != 0) {
      EXPECT_EQ(error->linepos(), c.linepos);
    }
    EXPECT_GE(error->linepos(), 1);
    EXPECT_FALSE(document->documentElement());
  }
}

// The large dictionary is about 4.4 MB in 22-byte entries; the second file is about 4 MB of 4-byte
// elements. The refusal follows from nodes per byte, not from the file's size.
TEST_F(XmlDomTest, ADocumentIsReadInMemoryInProportionToItsSize) {
  // Every dictionary the tool can write loads whole: 199,999 entries of
  // three-byte tokens, the most tree for the fewest bytes.
  std::string largest = "<ELEMENTS><ENTRIES W=\"1\" B=\"2\">";
  for (int i = 0; i < 199999; ++i) largest += "<E W=\"0\" B=\"1\">abc</E>";
  largest += "</ENTRIES></ELEMENTS>";
  ASSERT_TRUE(loadText(largest));
  EXPECT_EQ(document->selectNodes(u"//ELEMENTS/ENTRIES//E")->length(), 199999);
  // A million empty elements would take sixteen times the file's size in
  // tree: refused as too large for memory.
  std::string tiny = "<R>";
  for (int i = 0; i < 1000000; ++i) tiny += "<a/>";
  tiny += "</R>";
  EXPECT_FALSE(loadText(tiny));
  auto error = document->parseError();
  EXPECT_EQ(static_cast<uint32_t>(error->errorCode()), 0x8007000Eu);
  EXPECT_EQ(error->reason(), u"Not enough memory to load the document.");
  EXPECT_FALSE(document->documentElement());
}

// A missing file has no parse position, so its line is 0.
TEST_F(XmlDomTest, MissingFileFailsWithResourceNotFound) {
  EXPECT_FALSE(document->load(wide(dir.file("absent.xml"))));
  auto error = document->parseError();
  EXPECT_EQ(static_cast<uint32_t>(error->errorCode()), 0x800C0005u);
  EXPECT_FALSE(error->reason().empty());
  EXPECT_EQ(error->line(), 0);
}

// An environment whose files fail to open, or fail to read after their
// first bytes.
class FailingFilesEnv : public platform::EnvWrapper {
 public:
  // With opens false every open fails with access denied; with it true files open but their reads
  // fail after the first bytes.
  explicit FailingFilesEnv(bool opens) : EnvWrapper(platform::Env::Default()), opens_(opens) {}

  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<platform::SequentialFile>* result) override {
    // Each requested path is recorded, including opens that fail, so the test can check that load
    // asks for the file exactly once.
    opened.emplace_back(path);
    if (!opens_) {
      platform::setLastError(platform::kErrorAccessDenied);
      return platform::lastErrorStatus(path);
    }
    std::unique_ptr<platform::SequentialFile> file;
    const base::Status status = EnvWrapper::openSequentialFile(path, &file);
    // On success the opened file is wrapped so that its reads fail as below.
    if (status.ok()) result->reset(new FailingRead(file.release()));
    return status;
  }

  std::vector<std::string> opened;

 private:
  class FailingRead : public platform::SequentialFile {
   public:
    explicit FailingRead(platform::SequentialFile* file) : file_(file) {}
    // The first read returns at most 4 bytes of the file; every later read fails, reporting no
    // bytes.
    base::Status read(char* buffer, size_t size, size_t* got) override {
      *got = 0;
      if (failed_) {
        platform::setLastError(30);  // ERROR_READ_FAULT
        return platform::lastErrorStatus("read");
      }
      failed_ = true;
      return file_->read(buffer, size < 4 ? size : 4, got);
    }

   private:
    std::unique_ptr<platform::SequentialFile> file_;
    bool failed_ = false;
  };

  bool opens_;
};

TEST_F(XmlDomTest, AFileThatCannotBeOpenedOrReadFailsWithResourceNotFound) {
  const std::string path = dir.file("doc.xml");
  testsupport::writeFile(path, "<ELEMENTS><ENTRIES W='1' B='2'/></ELEMENTS>");
  for (const bool opens : {false, true}) {
    SCOPED_TRACE(opens ? "read fails" : "open fails");
    FailingFilesEnv failing(opens);
    ComPtr<DomDocument> reading;
    ASSERT_EQ(winservices::xml::createDomDocument30(failing, &reading), winservices::xml::kSOk);
    EXPECT_FALSE(reading->load(wide(path)));
    EXPECT_EQ(failing.opened, std::vector<std::string>{path});
    EXPECT_EQ(static_cast<uint32_t>(reading->parseError()->errorCode()), 0x800C0005u);
    EXPECT_EQ(reading->parseError()->line(), 0);
    EXPECT_FALSE(reading->documentElement());
  }
  // The same file loads through the default environment, so the failures above come from the
  // environment alone.
  EXPECT_TRUE(document->load(wide(path)));
}

// Control characters other than tab and newline are refused with kEInvalidArg for element text and
// raise for attribute values too.
TEST_F(XmlDomTest, RefusesTextsXmlCannotCarry) {
  ComPtr<DomNode> e = element("E");
  ComPtr<DomNode> attribute = document->createNode(winservices::xml::kNodeAttribute, u"W", u"");
  for (char16_t c : {u'\x01', u'\x08', u'\x0b', u'\x0c', u'\x1f'}) {
    WideString text = u"ab";
    text += c;
    try {
      e->putText(text);
      ADD_FAILURE() << "accepted " << static_cast<int>(c);
    } catch (const ComError& error) {
      EXPECT_EQ(error.error(), winservices::xml::kEInvalidArg);
      EXPECT_TRUE(error.hasErrorInfo());
      EXPECT_FALSE(error.description().empty());
    }
    EXPECT_THROW(attribute->putText(text), ComError);
  }
  e->putText(u"tab\tand\nline");
  EXPECT_EQ(e->getText(), u"tab\tand\nline");
}

// A cycle, a null child, a second root, a name with a space and a non-empty namespace each raise;
// the document itself has no attribute map.
TEST_F(XmlDomTest, StructuralMistakesRaise) {
  ComPtr<DomNode> a = element("A");
  ComPtr<DomNode> b = element("B");
  a->appendChild(b.get());
  EXPECT_THROW(b->appendChild(a.get()), ComError);  // its own descendant
  EXPECT_THROW(a->appendChild(nullptr), ComError);
  document->appendChild(a.get());
  EXPECT_THROW(document->appendChild(element("C").get()), ComError);  // second root
  EXPECT_THROW(element("bad name"), ComError);
  EXPECT_THROW(document->createNode(winservices::xml::kNodeElement, u"E", u"urn:x"), ComError);
  EXPECT_FALSE(document->attributes());
}

// ELEMENTS and ENTRIES take levels 1 and 2, so depth 254 makes exactly 256 levels and loads, while
// 255 and 200,000 reach a 257th level and are refused.
TEST_F(XmlDomTest, DeeplyNestedDocumentsDoNotExhaustTheStack) {
  // Up to 256 levels of elements load; deeper documents are refused, also
  // 200,000 levels, which must not exhaust the stack on the way.
  for (int depth : {254, 255, 200000}) {
    SCOPED_TRACE(depth);
    std::string content;
    // Each level adds 7 bytes for its two tags; the 64 spare bytes cover the 55 bytes of outer
    // tags and text.
    content.reserve(depth * 8 + 64);
    content += "<ELEMENTS><ENTRIES W='1' B='2'>";
    for (int i = 0; i < depth; ++i) content += "<E>";
    content += "tok";
    for (int i = 0; i < depth; ++i) content += "</E>";
    content += "</ENTRIES></ELEMENTS>";
    if (depth + 2 > 256) {
      EXPECT_FALSE(loadText(content));
      EXPECT_EQ(static_cast<uint32_t>(document->parseError()->errorCode()), 0xC00CE5F4u);
      // The outer start tags take 31 columns and each <E> 3, so the 255th <E>, the 257th level,
      // starts at column 31 + 762 + 1 = 794 in both refused cases.
      EXPECT_EQ(document->parseError()->linepos(), 31 + 3 * 254 + 1);  // at the 257th level
      continue;
    }
    ASSERT_TRUE(loadText(content));
    EXPECT_EQ(document->selectNodes(u"//ELEMENTS/ENTRIES//E")->length(), depth);
    EXPECT_EQ(document->documentElement()->getText(), u"tok");
    document->save(wide(dir.file("deep.xml")));
    // The input has no declaration or whitespace, so the saved file has the same byte count as the
    // input; turning single quotes into double ones keeps the length.
    EXPECT_EQ(testsupport::readFile(dir.file("deep.xml")).size(), content.size());
  }
}

}  // namespace
