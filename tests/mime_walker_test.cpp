/*
 * Tests that reading a message file keeps only the text of its text parts. Each case builds a
 * multipart/mixed message, writes it to a temporary file, reads it back through setMessagePath and
 * readMessageFile, and compares the kept text with the subject line plus the expected part bodies.
 * The tables cover delimiter and content-type matching, transfer decoding, nested multipart parts,
 * HTML tag removal and the nesting limit kMimeNestingLimit. The HTML tests change the global
 * filterSettings.processHtml, and a fixture restores it after each test.
 */
#include "message/mime_walker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/filter_settings.h"
#include "message/message_reader.h"
#include "tests/test_support.h"

namespace {

// Reads a message file and returns the text the reader and the walker keep.
std::string readPath(const std::string& path) {
  auto message = std::make_unique<MessageTokens>();
  EXPECT_TRUE(setMessagePath(*message, path.c_str()));
  // The third argument passes true only when processHtml is 1, so a test's change to that setting
  // reaches the walker; every read here is expected to return 1.
  EXPECT_EQ(readMessageFile(testsupport::env(), *message, filterSettings.processHtml == 1), 1);
  // textLength must equal the length up to the first zero byte of text, so kept text never holds
  // an embedded zero and the count stays in step with the buffer.
  EXPECT_EQ(static_cast<size_t>(message->textLength), std::string(message->text).size());
  return message->text;
}

// Each call gets its own temporary directory, so one case's file never reaches another case.
std::string readContent(const std::string& content) {
  testsupport::ScopedTempDir dir;
  const std::string path = dir.file("message.eml");
  testsupport::writeFile(path, content);
  return readPath(path);
}

// A multipart/mixed message with boundary "outer" around the given body.
std::string mixed(const std::string& body) {
  // Expected text always begins with "test\n" because the Subject value is kept as a line, while
  // the preamble sentence before the first delimiter never appears in any expected result.
  return "Subject: test\nContent-Type: multipart/mixed; boundary=\"outer\"\n\n"
         "This is a multi-part message in MIME format.\n\n" +
         body;
}

// name labels a failing row, body goes inside mixed(), and expected is the kept text after the
// subject line.
struct WalkerCase {
  const char* name;
  std::string body;  // inside mixed()
  std::string expected;
};

TEST(MimeWalkerTest, SelectsAndDecodesTextParts) {
  // In the row where the encoding does not carry over, the base64 line yields "one" with no
  // newline, while the same letters in the next, unencoded part are kept as written, giving
  // "oneb25l\n".
  const WalkerCase cases[] = {
      {"text part kept, base64 image skipped",
       "--outer\nContent-Type: text/plain; charset=us-ascii\n\nsee attached\n"
       "--outer\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\n"
       "iVBORw0KGgoAAAANSUhEUg==\n--outer--\n",
       "see attached\n"},
      {"delimiter in other letter case",
       "--OUTER\nContent-Type: text/plain\n\none\n--Outer\nContent-Type: text/plain\n\ntwo\n"
       "--OUTER--\n",
       "one\ntwo\n"},
      {"trailing blank in the content type skips the part",
       "--outer\nContent-Type: text/plain \n\nlost\n--outer--\n", ""},
      {"content type without the blank after the colon skips the part",
       "--outer\nContent-Type:text/plain\n\nlost\n--outer--\n", ""},
      {"content type in capitals",
       "--outer\ncontent-type: TEXT/PLAIN\n\nkept\n--outer--\n", "kept\n"},
      {"encoding does not carry over to the next part",
       "--outer\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nb25l\n"
       "--outer\nContent-Type: text/plain\n\nb25l\n--outer--\n",
       "oneb25l\n"},
      {"quoted-printable part",
       "--outer\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
       "price =3D 5=\n--outer--\n",
       "price = 5\n"},
      {"a base64 line the decoder rejects adds nothing",
       "--outer\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
       "b25l\nbad-line\nIHR3bw==\n--outer--\n",
       "one two"},
      {"preamble without a delimiter yields nothing",
       "no delimiter here\nContent-Type: text/plain\n\ntext\n", ""},
      {"multipart/related is skipped whole",
       "--outer\nContent-Type: multipart/related; boundary=\"rel\"\n\n--rel\n"
       "Content-Type: text/html\n\n<p>lost</p>\n--rel--\n\n"
       "--outer\nContent-Type: text/plain\n\nafter\n--outer--\n",
       "after\n"},
      {"lines after the closing delimiter are not read",
       "--outer\nContent-Type: text/plain\n\nin\n--outer--\nContent-Type: text/plain\n\nout\n",
       "in\n"},
  };
  for (const WalkerCase& c : cases) {
    // The row name is streamed into the failure message so a failing row can be told apart from
    // the others.
    EXPECT_EQ(readContent(mixed(c.body)), "test\n" + c.expected) << c.name;
  }
}

TEST(MimeWalkerTest, NestedAlternativeParts) {
  // The first row keeps both the plain and the html alternative, not just one of them.
  const WalkerCase cases[] = {
      {"alternative with a quoted boundary, then a third text part",
       "--outer\nContent-Type: multipart/alternative;\n boundary=\"alt\"\n\n"
       "--alt\nContent-Type: text/plain\n\nplain words\n"
       "--alt\nContent-Type: text/html\n\n<html><body>\n<p>html words</p>\n</body></html>\n"
       "--alt--\n\n"
       "--outer\nContent-Type: text/plain\n\nthird part\n--outer--\n",
       "plain words\n\nhtml words\n\nthird part\n"},
      // An unquoted boundary gives the nested delimiter "--", which every
      // line starting with two hyphens matches: the nested call reads on to
      // the end of the message and keeps the outer part's text too.
      {"unquoted nested boundary",
       "--outer\nContent-Type: multipart/alternative; boundary=alt\n\n"
       "--alt\nContent-Type: text/plain\n\nfirst\n"
       "--alt\nContent-Type: text/plain\n\nsecond\n--alt--\n\n"
       "--outer\nContent-Type: text/plain\n\nthird\n--outer--\n",
       "first\nsecond\nthird\n"},
      // Without a boundary the nested delimiter is empty: every line is a
      // delimiter and no part has a body.
      {"alternative without a boundary",
       "--outer\nContent-Type: multipart/alternative\n\n"
       "--alt\nContent-Type: text/plain\n\nlost\n--alt--\n",
       ""},
      // The closing delimiter is followed directly by the walker's own
      // delimiter: both are read as header lines of the next part.
      {"own delimiter right after a nested closing delimiter",
       "--outer\nContent-Type: multipart/alternative; boundary=\"alt\"\n\n"
       "--alt\nContent-Type: text/plain\n\nnested\n--alt--\n"
       "--outer\nContent-Type: text/plain\n\nnext\n--outer--\n",
       "nested\nnext\n"},
  };
  for (const WalkerCase& c : cases) {
    EXPECT_EQ(readContent(mixed(c.body)), "test\n" + c.expected) << c.name;
  }
}

TEST(MimeWalkerTest, NestedBoundaryTooLongSkipsThePart) {
  // 251 characters is the longest nested boundary still walked; at 252 the nested part is skipped
  // whole and only the outer part after it is kept.
  const std::string fits(251, 'n');
  const std::string tooLong(252, 'n');
  for (const std::string& boundary : {fits, tooLong}) {
    const std::string body = "--outer\nContent-Type: multipart/alternative; boundary=\"" +
                             boundary + "\"\n\n--" + boundary +
                             "\nContent-Type: text/plain\n\nnested\n--" + boundary +
                             "--\n\n--outer\nContent-Type: text/plain\n\nafter\n--outer--\n";
    const std::string expected = boundary.size() <= 251 ? "nested\nafter\n" : "after\n";
    EXPECT_EQ(readContent(mixed(body)), "test\n" + expected) << boundary.size();
  }
}

// Saves processHtml before each test and restores it afterwards, so a test that changes the global
// setting does not change it for later tests.
class HtmlPartTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = filterSettings.processHtml; }
  void TearDown() override { filterSettings.processHtml = saved_; }

 private:
  int32_t saved_ = 1;
};

TEST_F(HtmlPartTest, TagsAreRemovedAcrossLinesAndParts) {
  filterSettings.processHtml = 1;
  // Tag state carries across parts: "<b>one</b> <i" leaves an open tag, the newline is inside it,
  // and "two>" in the next part closes it, so "one " and " three\n" join as "one  three\n";
  // likewise an HTML part's first line with no tag is dropped whole.
  const WalkerCase cases[] = {
      {"tags removed, words joined where a tag stood",
       "--outer\nContent-Type: text/html\n\n<p>Hello\nworld <b>bold</b></p>\n--outer--\n",
       "Hello\nworld bold\n"},
      {"the call starts inside a tag",
       "--outer\nContent-Type: text/html\n\nno tag on this line\n<p>after\n--outer--\n",
       "after\n"},
      {"a tag spanning lines",
       "--outer\nContent-Type: text/html\n\n<p>one <a\nhref=\"x\">two</a>\n--outer--\n",
       "one two\n"},
      {"the tag state carries into the next part",
       "--outer\nContent-Type: text/html\n\n<b>one</b> <i\n"
       "--outer\nContent-Type: text/html\n\ntwo> three\n--outer--\n",
       "one  three\n"},
      {"a piece starting at a closing bracket loses it",
       "--outer\nContent-Type: text/html\n\n<p>x\n> quoted\n--outer--\n", "x\n quoted\n"},
      {"text/plain keeps its angle brackets",
       "--outer\nContent-Type: text/plain\n\n<not a tag>\n--outer--\n", "<not a tag>\n"},
  };
  for (const WalkerCase& c : cases) {
    EXPECT_EQ(readContent(mixed(c.body)), "test\n" + c.expected) << c.name;
  }
}

TEST_F(HtmlPartTest, TagsAreKeptWhenHtmlProcessingIsOff) {
  // With processing off, an HTML part is kept verbatim, tags included.
  filterSettings.processHtml = 0;
  EXPECT_EQ(readContent(mixed("--outer\nContent-Type: text/html\n\n<p>Hello\n--outer--\n")),
            "test\n<p>Hello\n");
}

// A message whose text sits inside levels nested multipart/alternative
// parts, with a text part after them at the top level. Boundaries have a
// fixed width so that no delimiter is a prefix of another.
void writeNestedMessage(const std::string& path, int levels) {
  FILE* file = std::fopen(path.c_str(), "w");
  // A fatal assertion in this helper returns only from the helper, so the test then reads whatever
  // file is left at path.
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "Subject: deep\nContent-Type: multipart/mixed; boundary=\"L000000\"\n\n");
  // Level n opens with the delimiter of level n-1 and declares boundary Ln, so each alternative
  // part sits inside the one before it.
  for (int level = 1; level <= levels; ++level) {
    std::fprintf(file, "--L%06d\nContent-Type: multipart/alternative; boundary=\"L%06d\"\n\n",
                 level - 1, level);
  }
  // The single text part sits under the deepest boundary, which is closed right after it.
  std::fprintf(file, "--L%06d\nContent-Type: text/plain\n\ninnermost\n--L%06d--\n\n", levels,
               levels);
  // The remaining levels are closed from the inside out; the top boundary L000000 stays open for
  // the final text part.
  for (int level = levels - 1; level >= 1; --level) std::fprintf(file, "--L%06d--\n\n", level);
  std::fprintf(file, "--L000000\nContent-Type: text/plain\n\noutermost\n--L000000--\n");
  std::fclose(file);
}

// Up to kMimeNestingLimit levels the innermost text is kept; one level more loses all text inside
// the first alternative part, yet the top-level part after it is still found, and 100000 levels
// give the same result.
TEST(MimeWalkerNestingTest, NestingIsWalkedUpToTheLimit) {
  testsupport::ScopedTempDir dir;
  const std::string path = dir.file("nested.eml");
  const struct {
    int levels;
    const char* expected;
  } cases[] = {
      {1, "deep\ninnermost\noutermost\n"},
      {kMimeNestingLimit, "deep\ninnermost\noutermost\n"},
      {kMimeNestingLimit + 1, "deep\noutermost\n"},
      {100000, "deep\noutermost\n"},
  };
  for (const auto& c : cases) {
    // The same path is reused; opening with "w" truncates the previous case's file.
    writeNestedMessage(path, c.levels);
    EXPECT_EQ(readPath(path), c.expected) << c.levels << " levels";
  }
}

TEST(MimeWalkerFixtureTest, NewsletterWithAlternativeAndAttachment) {
  const std::string path =
      testsupport::sourceDir() + "/tests/fixtures/messages/newsletter-alternative.eml";
  // The greeting appears twice because both alternatives of the newsletter text are kept.
  EXPECT_EQ(readPath(path),
            "Spring garden club news\n"
            "Hello members,\n"
            "The seed swap is on Saturday at ten.\n"
            "\n"
            "Hello members,\n"
            "The seed swap is on Saturday at ten.\n"
            "\n"
            "Bring labels for your jars.\n");
}

}  // namespace
