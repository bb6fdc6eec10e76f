// The XML DOM document component of the POSIX stand-in, over pugixml.
//
// A document keeps its tree in one pugixml document. Nodes made by
// createNode but not yet appended anywhere live under a hidden element of
// that same document (its name is empty, which no parsed or created element
// can have), so that appending moves them inside one pugixml document and
// every wrapper handed out keeps pointing at a live node. Nodes are never
// freed while the document lives: a node displaced by putText is moved to
// the hidden element, and the tree a load replaces is kept until the
// document goes.
//
// Selection patterns are XPath expressions, evaluated by pugixml. Every walk
// over the tree is iterative, so a deeply nested document costs memory but
// never the stack.
//
// Memory: a file is read into one buffer of its size and parsed in place,
// so names, values and texts stay where the file put them. The first text
// of an element read from a file is kept in the element itself rather than
// in a node of its own, so a selection step text() finds only the texts
// that follow a child element (and a pattern that selects a text node
// raises only for those). What the tree may take while a file is parsed is
// bounded in proportion to the file (see treeBudget), and a selection
// holds one reference per node it found. Every failure to get memory, here
// or in pugixml, is raised as E_OUTOFMEMORY or fails the load with that
// code; none escapes as a C++ exception.
#include "winservices/xml_dom.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"
#include "winservices/unicode.h"
#include "winservices/code_page.h"
#include "winservices/com.h"

namespace winservices::xml {

using namespace platform;  // last-error codes and the files of the environment

namespace {

const char16_t kComponentSource[] = u"XML DOM document";

// Parse error codes of the stand-in: a file that cannot be opened gives the
// code of a resource that cannot be found; a text that is not well formed
// gives kParseErrorBase plus the parser's status.
constexpr HRESULT kResourceNotFound = static_cast<HRESULT>(0x800C0005u);
constexpr HRESULT kParseErrorBase = static_cast<HRESULT>(0xC00CE500u);
constexpr HRESULT kInvalidCharacter = static_cast<HRESULT>(0xC00CE5F0u);
constexpr HRESULT kDtdProhibited = static_cast<HRESULT>(0xC00CE5F1u);
constexpr HRESULT kOneTopLevelElement = static_cast<HRESULT>(0xC00CE5F2u);
constexpr HRESULT kTextOutsideElement = static_cast<HRESULT>(0xC00CE5F3u);
constexpr HRESULT kNestedTooDeeply = static_cast<HRESULT>(0xC00CE5F4u);

// The deepest nesting of elements a document may have. Reading the text of
// an element walks everything below it, so a reader that asks each of n
// nested elements for its text does n * n / 2 steps: without a bound a
// one-megabyte file of nested elements kept a load busy for minutes. A
// dictionary needs three levels.
constexpr int kDeepestElementNesting = 256;

constexpr std::int32_t kNodeDocument = 9;

// What a document's tree may take while a file is parsed, beyond the file:
// see treeBudget.
constexpr size_t kTreeBytesBeyondTheFile = size_t{24} << 20;

// pugixml parses with these options: the defaults (character and entity
// references, end-of-line handling, CDATA), document type declarations so
// that they can be refused, more than one top-level node so that the
// mistakes of such a document can be reported, and an element's only text
// kept in the element.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_doctype | pugi::parse_fragment | pugi::parse_embed_pcdata;

// ---------------------------------------------------------------------------
// pugixml's memory.
//
// pugixml takes all its memory through these two functions, which keep
// count of what it holds so that a parse can be held to a budget: a request
// beyond it fails, pugixml stops with status_out_of_memory, and the load
// fails with E_OUTOFMEMORY instead of taking the machine's memory.

struct PugiAccount {
  std::atomic<size_t> held{0};
  std::atomic<size_t> limit{SIZE_MAX};  // SIZE_MAX: no budget
};

PugiAccount& pugiAccount() {
  static PugiAccount account;
  return account;
}

// Each block starts with its size, in a header that keeps the block's
// alignment.
constexpr size_t kPugiHeader = alignof(std::max_align_t);

void* pugiAllocate(size_t size) {
  PugiAccount& account = pugiAccount();
  const size_t held = account.held.load(std::memory_order_relaxed);
  const size_t limit = account.limit.load(std::memory_order_relaxed);
  if (size > SIZE_MAX - kPugiHeader || held > limit || size > limit - held) return nullptr;
  void* block = std::malloc(size + kPugiHeader);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = size;
  account.held.fetch_add(size, std::memory_order_relaxed);
  return static_cast<char*>(block) + kPugiHeader;
}

void pugiDeallocate(void* memory) {
  if (memory == nullptr) return;
  void* block = static_cast<char*>(memory) - kPugiHeader;
  pugiAccount().held.fetch_sub(*static_cast<size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

// Installs the two functions before pugixml's first allocation: every
// pugixml object lives in a document, and every document is made by
// createDomDocument30, which calls this first.
void usePugiAccount() {
  static const bool installed = [] {
    pugi::set_memory_management_functions(pugiAllocate, pugiDeallocate);
    return true;
  }();
  (void)installed;
}

// Holds pugixml to at most budget more bytes than it holds now, for the
// life of the object.
class PugiBudget {
 public:
  explicit PugiBudget(size_t budget) {
    PugiAccount& account = pugiAccount();
    const size_t held = account.held.load(std::memory_order_relaxed);
    account.limit.store(held + std::min(budget, SIZE_MAX - held), std::memory_order_relaxed);
  }
  ~PugiBudget() { pugiAccount().limit.store(SIZE_MAX, std::memory_order_relaxed); }
  PugiBudget(const PugiBudget&) = delete;
  PugiBudget& operator=(const PugiBudget&) = delete;
};

// The most memory the tree parsed from a file of size bytes may take: one
// and a half times the file's size and kTreeBytesBeyondTheFile more. That
// lets every dictionary the tool can write load whole (up to 199,999
// entries of a few bytes, 144 bytes of tree each); with the file itself
// and a selection of its elements a load then takes less than three times
// the file's size and 32 MiB. A file that would need more, such as
// millions of entries or of four-byte elements (64 bytes of tree each), is
// refused as too large for memory: it would otherwise take ten times its
// size and more.
size_t treeBudget(size_t size) {
  const size_t half = size / 2;
  if (size > SIZE_MAX - half - kTreeBytesBeyondTheFile) return SIZE_MAX;
  return size + half + kTreeBytesBeyondTheFile;
}

// Runs one DOM operation and raises what it fails with as the component
// does: a lack of memory (std::bad_alloc, or std::length_error for a text
// too long to be held) as E_OUTOFMEMORY, an exception of pugixml as E_FAIL.
// A ComError passes as it is.
template <typename Operation>
auto guarded(Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const ComError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw ComError(kEOutOfMemory);
  } catch (const std::length_error&) {
    throw ComError(kEOutOfMemory);
#ifndef PUGIXML_NO_EXCEPTIONS
  } catch (const pugi::xpath_exception&) {
    throw ComError(kEFail);
#endif
  }
}

// Text crosses the interface as UTF-16 and lives in the tree as UTF-8.
std::string toUtf8(const WideString& text) {
  return utf16ToUtf8(text.data(), text.size());
}
WideString fromUtf8(const char* text) { return utf8ToUtf16(text, std::strlen(text)); }

[[noreturn]] void raise(HRESULT code, const char* description) {
  throw ComError(code, kComponentSource, fromUtf8(description));
}

// Characters XML 1.0 cannot carry, not even as a character reference.
bool isForbiddenControl(char32_t c) {
  return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name the serialiser can write back as a name.
bool isAcceptableName(const WideString& name) {
  if (name.empty()) return false;
  static const char16_t kRefused[] = u" \t\r\n<>&\"'/=!?;,()[]{}@#$%^*+|\\`~";
  char16_t first = name[0];
  if ((first >= u'0' && first <= u'9') || first == u'-' || first == u'.') return false;
  for (char16_t c : name) {
    if (c < 0x20 || std::char_traits<char16_t>::find(kRefused, sizeof kRefused / 2 - 1, c))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The document's storage.

struct Store {
  // The files trees were parsed from in place, which their names, values
  // and texts point into; they go with the document.
  std::vector<std::unique_ptr<char[]>> texts;
  std::unique_ptr<pugi::xml_document> doc;
  pugi::xml_node orphanage;  // parent of nodes created and not yet appended
  std::vector<std::unique_ptr<pugi::xml_document>> retired;  // trees replaced by a load
  HRESULT errorCode = kSOk;
  WideString reason;
  long line = 0;
  long linepos = 0;

  // Starts an empty tree, keeping the old one alive for wrappers that
  // still point into it.
  void renew() {
    if (doc) retired.push_back(std::move(doc));
    doc = std::make_unique<pugi::xml_document>();
    makeOrphanage();
  }
  void makeOrphanage() {
    orphanage = doc->append_child(pugi::node_element);
    if (!orphanage) throw std::bad_alloc();
  }
};

using StorePtr = std::shared_ptr<Store>;

// The holder of unattached nodes is the one element without a name.
bool isHidden(const pugi::xml_node& node) {
  return node.type() == pugi::node_element && node.name()[0] == '\0';
}

pugi::xml_node firstVisibleChild(const pugi::xml_node& node) {
  pugi::xml_node child = node.first_child();
  while (child && isHidden(child)) child = child.next_sibling();
  return child;
}

pugi::xml_node nextVisibleSibling(const pugi::xml_node& node) {
  pugi::xml_node next = node.next_sibling();
  while (next && isHidden(next)) next = next.next_sibling();
  return next;
}

// The next node of root's subtree in document order after node. Empty at
// the end of the subtree.
pugi::xml_node nextInSubtree(const pugi::xml_node& root, pugi::xml_node node) {
  pugi::xml_node child = firstVisibleChild(node);
  if (child) return child;
  while (node != root) {
    pugi::xml_node next = nextVisibleSibling(node);
    if (next) return next;
    node = node.parent();
  }
  return pugi::xml_node();
}

// The text of node: the concatenated text of the text nodes below it,
// trimmed of white space at both ends (the text nodes between elements are
// not kept, so the white space of an indented file does not reach the
// caller). The text of an element that holds nothing but its own text, as
// every entry of a dictionary does, is converted straight from the tree,
// without a copy.
WideString textOf(const pugi::xml_node& node) {
  std::string gathered;
  const char* text = node.value();
  size_t end = std::strlen(text);
  if (node.first_child()) {
    for (pugi::xml_node n = node; n; n = nextInSubtree(node, n)) {
      // An element read from a file keeps its first text in itself.
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata ||
          n.type() == pugi::node_element) {
        gathered += n.value();
      }
    }
    text = gathered.data();
    end = gathered.size();
  }
  size_t begin = 0;
  while (begin < end && isXmlSpace(text[begin])) ++begin;
  while (end > begin && isXmlSpace(text[end - 1])) --end;
  return utf8ToUtf16(text + begin, end - begin);
}

// ---------------------------------------------------------------------------
// Selection patterns: XPath expressions that select nodes.

// The unattached tree that node lies in: the child of the holder of
// unattached nodes on node's way up, or the holder itself. Empty for a node
// of the document's tree.
pugi::xml_node unattachedTree(pugi::xml_node node) {
  for (pugi::xml_node below; node; below = node, node = node.parent()) {
    if (isHidden(node)) return below ? below : node;
  }
  return pugi::xml_node();
}

// The element a selected node is or belongs to.
pugi::xml_node owningNode(const pugi::xpath_node& node) {
  return node.attribute() ? node.parent() : node.node();
}

[[noreturn]] void raiseBadPattern(const pugi::xpath_parse_result& result) {
  const std::string description =
      std::string("The selection pattern is not valid: ") + result.description() + ".";
  raise(kEFail, description.c_str());
}

// Compiles a selection pattern. Raises E_FAIL when it is not an expression
// that selects nodes. (pugixml reports a malformed expression by throwing
// when it is built with exceptions, through the query's result otherwise.)
pugi::xpath_query compilePattern(const WideString& pattern) {
  if (pattern.find(u'\0') != WideString::npos)
    raise(kEFail, "The selection pattern is not valid: it holds a null character.");
  const std::string expression = toUtf8(pattern);
  try {
    pugi::xpath_query query(expression.c_str());
    if (!query) raiseBadPattern(query.result());
    if (query.return_type() != pugi::xpath_type_node_set)
      raise(kEFail, "The selection pattern does not select nodes.");
    return query;
#ifndef PUGIXML_NO_EXCEPTIONS
  } catch (const pugi::xpath_exception& error) {
    raiseBadPattern(error.result());
#endif
  } catch (const std::bad_alloc&) {
    throw ComError(kEOutOfMemory);
  }
}

// The nodes a pattern selected, each once and in document order.
class Selection {
 public:
  Selection() = default;
  Selection(pugi::xpath_node_set found, std::vector<size_t> kept, bool leftSomeOut)
      : found_(std::move(found)), kept_(std::move(kept)), leftSomeOut_(leftSomeOut) {}

  size_t size() const { return leftSomeOut_ ? kept_.size() : found_.size(); }
  const pugi::xpath_node& operator[](size_t index) const {
    return found_[leftSomeOut_ ? kept_[index] : index];
  }

 private:
  pugi::xpath_node_set found_;
  // When nodes were left out, the positions in found_ of those kept; a
  // selection that keeps every node (the common case, and the one of
  // millions of nodes) needs no second list.
  std::vector<size_t> kept_;
  bool leftSomeOut_ = false;
};

// The nodes the pattern selects from context, each once and in document
// order. Nodes made by createNode and not yet appended are not part of the
// document: the holder of unattached nodes and the trees below it are left
// out, except the tree that context itself lies in. Elements and attributes
// are all the component offers; a pattern that selects anything else
// raises E_FAIL.
Selection select(const pugi::xpath_node& context, const WideString& pattern) {
  const pugi::xpath_query query = compilePattern(pattern);
  pugi::xpath_node_set found = query.evaluate_node_set(context);
  found.sort();
  const pugi::xml_node contextTree = unattachedTree(owningNode(context));
  std::vector<size_t> kept;
  bool leftSomeOut = false;
  for (size_t i = 0; i < found.size(); ++i) {
    const pugi::xpath_node& node = found[i];
    const pugi::xml_node tree = unattachedTree(owningNode(node));
    const bool keep = !tree || tree == contextTree;
    if (keep && !node.attribute() && node.node().type() != pugi::node_element) {
      raise(kEFail,
            "The selection pattern selects a node that is neither an element nor an attribute.");
    }
    if (!keep && !leftSomeOut) {
      leftSomeOut = true;
      for (size_t before = 0; before < i; ++before) kept.push_back(before);
    }
    if (keep && leftSomeOut) kept.push_back(i);
  }
  return Selection(std::move(found), std::move(kept), leftSomeOut);
}

// ---------------------------------------------------------------------------
// The objects.

class PosixNodeList;
ComPtr<DomNode> wrapNode(const StorePtr& store, const pugi::xml_node& node);
ComPtr<DomNode> wrapSelected(const StorePtr& store, const pugi::xpath_node& node);

// Operations shared by elements and the document.
class TreeNode {
 public:
  virtual ~TreeNode() = default;
  virtual pugi::xml_node treeNode() const = 0;
  virtual const StorePtr& store() const = 0;
};

class PosixAttribute : public DomNode {
 public:
  PosixAttribute(StorePtr store, WideString name) : store_(std::move(store)), name_(std::move(name)) {}
  PosixAttribute(StorePtr store, pugi::xml_node element, pugi::xml_attribute attribute)
      : store_(std::move(store)), element_(element), attribute_(attribute) {}

  std::int32_t nodeType() override { return kNodeAttribute; }
  WideString nodeName() override {
    return guarded([&] { return attribute_ ? fromUtf8(attribute_.name()) : name_; });
  }
  ComPtr<DomNode> appendChild(DomNode*) override {
    raise(kEFail, "This operation cannot be performed with a node of type ATTRIBUTE.");
  }
  ComPtr<DomNamedNodeMap> attributes() override { return nullptr; }
  WideString getText() override {
    return guarded([&] { return attribute_ ? fromUtf8(attribute_.value()) : value_; });
  }
  void putText(const WideString& text) override {
    guarded([&] {
      for (char16_t c : text) {
        if (isForbiddenControl(c)) raise(kEInvalidArg, "The text holds a character that XML cannot carry.");
      }
      if (attribute_) {
        if (!attribute_.set_value(toUtf8(text).c_str())) throw ComError(kEOutOfMemory);
      } else {
        value_ = text;
      }
    });
  }
  ComPtr<DomNode> selectSingleNode(const WideString& pattern) override;
  ComPtr<DomNodeList> selectNodes(const WideString& pattern) override;

  bool attached() const { return static_cast<bool>(attribute_); }
  pugi::xml_node element() const { return element_; }
  const StorePtr& store() const { return store_; }
  void attach(pugi::xml_node element, pugi::xml_attribute attribute) {
    element_ = element;
    attribute_ = attribute;
    name_.clear();
    value_.clear();
  }

 private:
  StorePtr store_;
  // Unattached: the name and value. Attached: the element and attribute.
  WideString name_;
  WideString value_;
  pugi::xml_node element_;
  pugi::xml_attribute attribute_;
};

class PosixNamedNodeMap : public DomNamedNodeMap {
 public:
  PosixNamedNodeMap(StorePtr store, pugi::xml_node element)
      : store_(std::move(store)), element_(element) {}

  ComPtr<DomNode> getNamedItem(const WideString& name) override {
    return guarded([&]() -> ComPtr<DomNode> {
      pugi::xml_attribute attribute = element_.attribute(toUtf8(name).c_str());
      if (!attribute) return nullptr;
      return ComPtr<DomNode>(new PosixAttribute(store_, element_, attribute));
    });
  }

  ComPtr<DomNode> setNamedItem(DomNode* node) override {
    return guarded([&] { return setNamedItemOf(node); });
  }

 private:
  ComPtr<DomNode> setNamedItemOf(DomNode* node) {
    if (node == nullptr) throw ComError(kEPointer);
    auto* attribute = dynamic_cast<PosixAttribute*>(node);
    if (attribute == nullptr || attribute->store() != store_)
      raise(kEInvalidArg, "The node is not an attribute of this document.");
    if (attribute->attached()) {
      if (attribute->element() == element_) return ComPtr<DomNode>(node);
      raise(kEFail, "The attribute already belongs to another element.");
    }
    std::string name = toUtf8(attribute->nodeName());
    std::string value = toUtf8(attribute->getText());
    pugi::xml_attribute target = element_.attribute(name.c_str());
    if (!target) target = element_.append_attribute(name.c_str());
    if (!target || !target.set_value(value.c_str())) throw ComError(kEOutOfMemory);
    attribute->attach(element_, target);
    return ComPtr<DomNode>(node);
  }

  StorePtr store_;
  pugi::xml_node element_;
};

// A node list wraps a node of its selection only when asked for it.
class PosixNodeList : public DomNodeList {
 public:
  PosixNodeList(StorePtr store, Selection nodes)
      : store_(std::move(store)), nodes_(std::move(nodes)) {}
  long length() override { return static_cast<long>(nodes_.size()); }
  ComPtr<DomNode> item(long index) override {
    return guarded([&]() -> ComPtr<DomNode> {
      if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return nullptr;
      return wrapSelected(store_, nodes_[static_cast<size_t>(index)]);
    });
  }

 private:
  StorePtr store_;
  Selection nodes_;
};

ComPtr<DomNode> selectFirst(const StorePtr& store, const pugi::xpath_node& context,
                            const WideString& pattern) {
  return guarded([&]() -> ComPtr<DomNode> {
    const Selection nodes = select(context, pattern);
    if (nodes.size() == 0) return nullptr;
    return wrapSelected(store, nodes[0]);
  });
}

ComPtr<DomNodeList> selectAll(const StorePtr& store, const pugi::xpath_node& context,
                              const WideString& pattern) {
  return guarded([&] {
    return ComPtr<DomNodeList>(new PosixNodeList(store, select(context, pattern)));
  });
}

// An attribute not yet added to an element stands in no tree: a valid
// pattern selects nothing from it.
ComPtr<DomNode> PosixAttribute::selectSingleNode(const WideString& pattern) {
  if (!attribute_) {
    guarded([&] { compilePattern(pattern); });
    return nullptr;
  }
  return selectFirst(store_, pugi::xpath_node(attribute_, element_), pattern);
}

ComPtr<DomNodeList> PosixAttribute::selectNodes(const WideString& pattern) {
  if (!attribute_) {
    return guarded([&] {
      compilePattern(pattern);
      return ComPtr<DomNodeList>(new PosixNodeList(store_, {}));
    });
  }
  return selectAll(store_, pugi::xpath_node(attribute_, element_), pattern);
}

// Shared code of the element and the document, which differ only in where
// their pugixml node comes from.
ComPtr<DomNode> appendChildTo(const StorePtr& store, pugi::xml_node parent, DomNode* child) {
  if (child == nullptr) throw ComError(kEPointer);
  auto* tree = dynamic_cast<TreeNode*>(child);
  if (tree == nullptr || child->nodeType() != kNodeElement)
    raise(kEFail, "This operation cannot be performed with a node of that type.");
  if (tree->store() != store) raise(kEInvalidArg, "The node belongs to another document.");
  pugi::xml_node node = tree->treeNode();
  if (parent.type() == pugi::node_document) {
    for (pugi::xml_node n = firstVisibleChild(parent); n; n = nextVisibleSibling(n)) {
      if (n.type() == pugi::node_element && n != node)
        raise(kEFail, "Only one top level element is allowed in an XML document.");
    }
  }
  if (!parent.append_move(node))
    raise(kEFail, "The node cannot be inserted below itself or into another tree.");
  return ComPtr<DomNode>(child);
}

void putElementText(const StorePtr& store, pugi::xml_node element, const WideString& text) {
  for (char16_t c : text) {
    if (isForbiddenControl(c)) raise(kEInvalidArg, "The text holds a character that XML cannot carry.");
  }
  // The text an element read from a file keeps in itself goes first.
  if (element.value()[0] != '\0' && !element.text().set("")) throw ComError(kEOutOfMemory);
  // Text nodes are never handed out and can go; elements may still be held
  // by a caller and are moved aside instead.
  while (pugi::xml_node child = element.first_child()) {
    if (child.type() == pugi::node_element) {
      if (!store->orphanage.append_move(child)) throw ComError(kEUnexpected);
    } else {
      element.remove_child(child);
    }
  }
  if (!text.empty()) {
    pugi::xml_node pcdata = element.append_child(pugi::node_pcdata);
    if (!pcdata || !pcdata.set_value(toUtf8(text).c_str())) throw ComError(kEOutOfMemory);
  }
}

class PosixElement : public DomNode, public TreeNode {
 public:
  PosixElement(StorePtr store, pugi::xml_node node) : store_(std::move(store)), node_(node) {}

  std::int32_t nodeType() override { return kNodeElement; }
  WideString nodeName() override { return guarded([&] { return fromUtf8(node_.name()); }); }
  ComPtr<DomNode> appendChild(DomNode* child) override {
    return guarded([&] { return appendChildTo(store_, node_, child); });
  }
  ComPtr<DomNamedNodeMap> attributes() override {
    return guarded([&] { return ComPtr<DomNamedNodeMap>(new PosixNamedNodeMap(store_, node_)); });
  }
  WideString getText() override {
    return guarded([&] { return textOf(node_); });
  }
  void putText(const WideString& text) override {
    guarded([&] { putElementText(store_, node_, text); });
  }
  ComPtr<DomNode> selectSingleNode(const WideString& pattern) override {
    return selectFirst(store_, node_, pattern);
  }
  ComPtr<DomNodeList> selectNodes(const WideString& pattern) override {
    return selectAll(store_, node_, pattern);
  }

  pugi::xml_node treeNode() const override { return node_; }
  const StorePtr& store() const override { return store_; }

 private:
  StorePtr store_;
  pugi::xml_node node_;
};

ComPtr<DomNode> wrapNode(const StorePtr& store, const pugi::xml_node& node) {
  return ComPtr<DomNode>(new PosixElement(store, node));
}

ComPtr<DomNode> wrapSelected(const StorePtr& store, const pugi::xpath_node& node) {
  if (node.attribute())
    return ComPtr<DomNode>(new PosixAttribute(store, node.parent(), node.attribute()));
  return wrapNode(store, node.node());
}

class PosixParseError : public DomParseError {
 public:
  explicit PosixParseError(const Store& store)
      : code_(store.errorCode), reason_(store.reason), line_(store.line), linepos_(store.linepos) {}
  HRESULT errorCode() override { return code_; }
  WideString reason() override { return guarded([&] { return reason_; }); }
  long line() override { return line_; }
  long linepos() override { return linepos_; }

 private:
  HRESULT code_;
  WideString reason_;
  long line_;
  long linepos_;
};

// Collects what pugixml writes.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
  std::string text;
};

// The path as the platform's file functions take it: in the ANSI code page,
// the code page the caller made it from.
std::string toAnsiPath(const WideString& path) {
  WideString terminated = path;
  int size = winservices::wideCharToMultiByte(kCodePageAnsi, 0, terminated.c_str(), -1, nullptr, 0);
  if (size <= 0) raise(kEInvalidArg, "The path cannot be converted.");
  std::string narrow(static_cast<size_t>(size), '\0');
  if (winservices::wideCharToMultiByte(kCodePageAnsi, 0, terminated.c_str(), -1, &narrow[0], size) <= 0)
    raise(kEInvalidArg, "The path cannot be converted.");
  narrow.resize(std::strlen(narrow.c_str()));
  return narrow;
}

// A file's bytes in one buffer of exactly its size.
// Where text outside every element of a document in 8-bit text stands:
// before its first "<" (after a UTF-8 byte-order mark and blanks), or after
// the last ">" and the blanks after it; -1 when there is none.
ptrdiff_t textOutsideOffset(const char* bytes, size_t size) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t first = 0;
  if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) first = 3;
  while (first < size && blank(bytes[first])) ++first;
  if (first == size) return -1;
  if (bytes[first] != '<') return static_cast<ptrdiff_t>(first);
  size_t end = size;
  while (end > first && bytes[end - 1] != '>') --end;
  size_t after = end;
  while (after < size && blank(bytes[after])) ++after;
  return after < size ? static_cast<ptrdiff_t>(after) : -1;
}

struct FileText {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

// Reads the whole file through env. False when it
// cannot be opened or a read fails. The file is read in pieces and then put
// into one buffer of its size, piece by piece, so that reading takes little
// more than the file itself: a buffer that grew by doubling would hold up
// to twice the file, and three times while it moved.
bool readWholeFile(platform::Env& env, const std::string& path, FileText* text) {
  std::unique_ptr<SequentialFile> file;
  if (!env.openSequentialFile(path.c_str(), &file).ok()) return false;
  struct Piece {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  std::vector<Piece> pieces;
  size_t total = 0;
  size_t pieceSize = 64 * 1024;
  for (bool more = true; more;) {
    Piece piece{std::unique_ptr<char[]>(new char[pieceSize]), 0};
    while (piece.size < pieceSize) {
      size_t got = 0;
      if (!file->read(piece.bytes.get() + piece.size, pieceSize - piece.size, &got).ok()) {
        return false;
      }
      if (got == 0) {
        more = false;
        break;
      }
      piece.size += got;
    }
    total += piece.size;
    if (piece.size > 0) pieces.push_back(std::move(piece));
    if (pieceSize < (size_t{1} << 20)) pieceSize *= 2;
  }
  text->bytes.reset(new char[total > 0 ? total : 1]);
  text->size = total;
  size_t at = 0;
  for (Piece& piece : pieces) {
    std::memcpy(text->bytes.get() + at, piece.bytes.get(), piece.size);
    at += piece.size;
    piece.bytes.reset();
  }
  return true;
}

bool hasWideBom(const char* data, size_t size) {
  auto byte = [&](size_t i) { return i < size ? static_cast<unsigned char>(data[i]) : 0x100u; };
  return (byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) ||
         (byte(0) == 0 && byte(1) == 0) || (byte(0) == 0x3C && byte(1) == 0) ||
         (byte(0) == 0 && byte(1) == 0x3C);
}

class PosixDocument : public DomDocument, public TreeNode {
 public:
  explicit PosixDocument(platform::Env& env) : store_(std::make_shared<Store>()), env_(env) {
    store_->renew();
  }

  std::int32_t nodeType() override { return kNodeDocument; }
  WideString nodeName() override { return guarded([] { return WideString(u"#document"); }); }
  ComPtr<DomNode> appendChild(DomNode* child) override {
    return guarded([&] { return appendChildTo(store_, root(), child); });
  }
  ComPtr<DomNamedNodeMap> attributes() override { return nullptr; }
  WideString getText() override {
    return guarded([&] { return textOf(root()); });
  }
  void putText(const WideString&) override {
    raise(kEFail, "The text of a document cannot be set.");
  }
  ComPtr<DomNode> selectSingleNode(const WideString& pattern) override {
    return selectFirst(store_, root(), pattern);
  }
  ComPtr<DomNodeList> selectNodes(const WideString& pattern) override {
    return selectAll(store_, root(), pattern);
  }

  bool load(const WideString& path) override;
  void save(const WideString& path) override {
    guarded([&] { saveTo(path); });
  }

  ComPtr<DomParseError> parseError() override {
    return guarded([&] { return ComPtr<DomParseError>(new PosixParseError(*store_)); });
  }

  ComPtr<DomNode> documentElement() override {
    return guarded([&]() -> ComPtr<DomNode> {
      for (pugi::xml_node n = firstVisibleChild(root()); n; n = nextVisibleSibling(n)) {
        if (n.type() == pugi::node_element) return wrapNode(store_, n);
      }
      return nullptr;
    });
  }

  ComPtr<DomNode> createNode(std::int32_t type, const WideString& name,
                             const WideString& namespaceUri) override {
    return guarded([&] { return createNodeOf(type, name, namespaceUri); });
  }

  pugi::xml_node treeNode() const override { return root(); }
  const StorePtr& store() const override { return store_; }

 private:
  ComPtr<DomNode> createNodeOf(std::int32_t type, const WideString& name,
                               const WideString& namespaceUri) {
    if (!namespaceUri.empty()) raise(kEInvalidArg, "Namespaces are not supported by this component.");
    if (type != kNodeElement && type != kNodeAttribute)
      raise(kEInvalidArg, "The node type is not supported by this component.");
    if (!isAcceptableName(name)) raise(kEFail, "The name is not a valid XML name.");
    if (type == kNodeAttribute) return ComPtr<DomNode>(new PosixAttribute(store_, name));
    pugi::xml_node element = store_->orphanage.append_child(pugi::node_element);
    if (!element || !element.set_name(toUtf8(name).c_str())) throw ComError(kEOutOfMemory);
    return wrapNode(store_, element);
  }

  pugi::xml_node root() const { return store_->doc->root(); }
  bool loadFrom(const WideString& path);
  void saveTo(const WideString& path);
  bool fail(HRESULT code, const char* reason, const char* data, size_t size, ptrdiff_t offset);

  StorePtr store_;
  platform::Env& env_;
};

// Records a parse error at byte offset of data (negative: no position) and
// leaves the document empty, as a failed load does.
bool PosixDocument::fail(HRESULT code, const char* reason, const char* data, size_t size,
                         ptrdiff_t offset) {
  store_->renew();
  store_->errorCode = code;
  store_->reason = fromUtf8(reason);
  store_->line = 0;
  store_->linepos = 0;
  if (offset >= 0) {
    size_t end = std::min(static_cast<size_t>(offset), size);
    long line = 1;
    long position = 1;
    for (size_t i = 0; i < end; ++i) {
      auto byte = static_cast<unsigned char>(data[i]);
      if (byte == '\n') {
        ++line;
        position = 1;
      } else if ((byte & 0xC0) != 0x80) {
        ++position;  // one character per UTF-8 lead byte
      }
    }
    store_->line = line;
    store_->linepos = position;
  }
  return false;
}

bool PosixDocument::load(const WideString& path) {
  try {
    return loadFrom(path);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return fail(kEOutOfMemory, "Not enough memory to load the document.", nullptr, 0, -1);
}

bool PosixDocument::loadFrom(const WideString& path) {
  const std::string narrowPath = toAnsiPath(path);
  FileText text;
  if (!readWholeFile(env_, narrowPath, &text)) {
    return fail(kResourceNotFound, "The system cannot locate the resource specified.", nullptr, 0,
                -1);
  }
  const char* data = text.bytes.get();
  const size_t size = text.size;
  // XML 1.0 has no place for these characters; the parser would take them.
  if (!hasWideBom(data, size)) {
    for (size_t i = 0; i < size; ++i) {
      if (isForbiddenControl(static_cast<unsigned char>(data[i])))
        return fail(kInvalidCharacter, "An invalid character was found in text content.", data,
                    size, static_cast<ptrdiff_t>(i));
    }
  }
  // With an element's only text kept in the element, the parser keeps no
  // node for text outside every element, so a stray byte before or after
  // the top level element is looked for in the file itself, before the
  // parse changes it; it counts only where the parse finds no other fault.
  const ptrdiff_t stray = hasWideBom(data, size) ? -1 : textOutsideOffset(data, size);
  auto parsed = std::make_unique<pugi::xml_document>();
  pugi::xml_parse_result result;
  {
    PugiBudget budget(treeBudget(size));
    result = parsed->load_buffer_inplace(text.bytes.get(), size, kParseOptions);
  }
  // The parse resolves references, line ends and terminators in the
  // buffer itself, so that it no longer holds the file as it was: the line
  // and position of a fault found in it are counted in the file read
  // again, once the tree and the buffer have gone.
  const auto failParsed = [&](HRESULT code, const char* reason, ptrdiff_t offset) {
    parsed.reset();
    text.bytes.reset();
    FileText original;
    if (!readWholeFile(env_, narrowPath, &original)) return fail(code, reason, nullptr, 0, -1);
    return fail(code, reason, original.bytes.get(), original.size, offset);
  };
  if (!result) {
    if (result.status == pugi::status_out_of_memory) {
      return fail(kEOutOfMemory, "Not enough memory to load the document.", nullptr, 0, -1);
    }
    return failParsed(kParseErrorBase + result.status, result.description(), result.offset);
  }
  if (stray >= 0) {
    return failParsed(kTextOutsideElement, "Text is not allowed outside the top level element.",
                      stray);
  }
  int elements = 0;
  for (pugi::xml_node n = parsed->first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_doctype:
        // Refused outright: entity declarations are never expanded and no
        // external entity is ever read.
        return failParsed(kDtdProhibited, "A document type declaration is not allowed.",
                          n.offset_debug() >= 0 ? n.offset_debug() : 0);
      case pugi::node_element:
        if (++elements > 1)
          return failParsed(kOneTopLevelElement,
                            "Only one top level element is allowed in an XML document.",
                            n.offset_debug() >= 1 ? n.offset_debug() - 1 : 0);  // at its '<'
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        return failParsed(kTextOutsideElement,
                          "Text is not allowed outside the top level element.",
                          n.offset_debug() >= 0 ? n.offset_debug() : 0);
      default:
        break;
    }
  }
  // One walk over the tree, in document order, counting element levels.
  int depth = 0;
  for (pugi::xml_node n = parsed->first_child(); n;) {
    if (n.type() == pugi::node_element && ++depth > kDeepestElementNesting) {
      return failParsed(kNestedTooDeeply, "Elements are nested too deeply.",
                        n.offset_debug() >= 1 ? n.offset_debug() - 1 : 0);  // at its '<'
    }
    if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      continue;
    }
    if (n.type() == pugi::node_element) --depth;
    while (n && !n.next_sibling()) {
      n = n.parent();
      if (n.type() == pugi::node_element) --depth;
    }
    if (n) n = n.next_sibling();
  }
  if (elements == 0) {
    return failParsed(kParseErrorBase + pugi::status_no_document_element,
                      "XML document must have a top level element.", static_cast<ptrdiff_t>(size));
  }
  // The tree points into the buffer unless the parser had to convert the
  // file to UTF-8 (a UTF-16 file, or a declared 8-bit encoding) and made a
  // buffer of its own.
  const auto rootName = reinterpret_cast<uintptr_t>(parsed->document_element().name());
  const auto start = reinterpret_cast<uintptr_t>(data);
  if (rootName >= start && rootName - start < size) store_->texts.push_back(std::move(text.bytes));
  store_->retired.push_back(std::move(store_->doc));
  store_->doc = std::move(parsed);
  store_->makeOrphanage();
  store_->errorCode = kSOk;
  store_->reason.clear();
  store_->line = 0;
  store_->linepos = 0;
  return true;
}

void PosixDocument::saveTo(const WideString& path) {
  StringWriter writer;
  for (pugi::xml_node n = firstVisibleChild(root()); n; n = nextVisibleSibling(n)) {
    n.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  }
  std::string narrowPath = toAnsiPath(path);
  platform::TextFile file = platform::openTextFileForReplacing(env_, narrowPath.c_str());
  if (file == nullptr) {
    uint32_t error = platform::getLastError();
    HRESULT code = error != 0 ? static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu)) : kEFail;
    raise(code, "The file cannot be created.");
  }
  if (!platform::writeText(file, writer.text.data(), writer.text.size())) {
    platform::abandonTextFile(file);
    raise(kEFail, "The file cannot be written.");
  }
  if (!platform::closeTextFile(file)) raise(kEFail, "The file cannot be written.");
}

}  // namespace

bool formatSystemMessage(HRESULT code, std::string* text) {
  static const struct {
    uint32_t code;
    const char* text;
  } kMessages[] = {
      {0x80004001u, "Not implemented\r\n"},
      {0x80004003u, "Invalid pointer\r\n"},
      {0x80004005u, "Unspecified error\r\n"},
      {0x8000FFFFu, "Catastrophic failure\r\n"},
      {0x8007000Eu, "Not enough memory resources are available to complete this operation.\r\n"},
      {0x80070057u, "The parameter is incorrect.\r\n"},
      {0x80070002u, "The system cannot find the file specified.\r\n"},
      {0x80070003u, "The system cannot find the path specified.\r\n"},
      {0x80070005u, "Access is denied.\r\n"},
      {0x800401F0u, "CoInitialize has not been called.\r\n"},
      {0x80040154u, "Class not registered\r\n"},
  };
  if (text == nullptr) return false;
  text->clear();
  for (const auto& message : kMessages) {
    if (message.code == static_cast<uint32_t>(code)) {
      *text = message.text;
      return true;
    }
  }
  return false;
}

HRESULT createDomDocument30(platform::Env& env, ComPtr<DomDocument>* out) {
  if (out == nullptr) return kEPointer;
  out->reset();
  if (!winservices::comInitialized()) return kCoENotInitialized;
  usePugiAccount();
  try {
    *out = ComPtr<DomDocument>(new PosixDocument(env));
  } catch (const std::bad_alloc&) {
    return kEOutOfMemory;
  }
  return kSOk;
}

}  // namespace winservices::xml
