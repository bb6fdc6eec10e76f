/*
 * Tests that read a message file into the text the record keeps. Each case writes its content to a
 * temporary file, reads it with readMessageFile and compares the text, covering the header phase,
 * transfer encodings, multipart boundaries, the text limit and unreadable paths. The last test
 * counts file reads through an env wrapper, so that reading only the scanned text can be checked
 * for giving the same tokens with fewer reads. It sets the shared tokenDictionary.phrase state for
 * its reads and puts it back to zero at the end.
 */
#include "dictionary/token_dictionary.h"
#include "message/message_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "message/tokenizers.h"
#include "platform/env.h"
#include "tests/test_support.h"

namespace {

// What one read gives: the return value of readMessageFile, 1 for every readable file here, and
// the text left in the record.
struct ReadOutcome {
  int result;
  std::string text;
};

// Writes content to a message file and reads it.
ReadOutcome readMessage(const std::string& content) {
  // Each call gets its own folder and record, so no text or path carries over from an earlier
  // case.
  testsupport::ScopedTempDir dir;
  const std::string path = dir.file("message.eml");
  testsupport::writeFile(path, content);
  auto message = std::make_unique<MessageTokens>();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(setMessagePath(*message, path.c_str()));
  ReadOutcome outcome;
  outcome.result = readMessageFile(testsupport::env(), *message, filterSettings.processHtml == 1);
  outcome.text = message->text;
  // The record's text is read as a C string, so this also checks that no NUL sits before
  // textLength and that the stored length agrees with the text.
  EXPECT_EQ(static_cast<size_t>(message->textLength), outcome.text.size());
  return outcome;
}

// The name only labels a failing case in the test output.
struct ReaderCase {
  const char* name;
  std::string content;
  std::string expected;
};

// Reads each case's message and expects its text.
template <size_t N>
void expectTexts(const ReaderCase (&cases)[N]) {
  for (const ReaderCase& c : cases) {
    const ReadOutcome outcome = readMessage(c.content);
    EXPECT_EQ(outcome.result, 1) << c.name;
    EXPECT_EQ(outcome.text, c.expected) << c.name;
  }
}

TEST(MessageReaderTest, HeaderPhase) {
  // Only the subject's value, with a line feed, is kept from the headers. A line without a line
  // end at the end of the headers is never examined, so that case gives no text at all. In the
  // long-line case, "X-Long: " is 8 characters and 2039 more make 2047; that line's line feed ends
  // the headers, and the following lines are kept as body.
  const ReaderCase cases[] = {
      {"headers only, no blank line", "From: a@example.com\nSubject: hi there\nTo: b\n",
       "hi there\n"},
      {"last line without line end is not examined", "From: a\nSubject: hi", ""},
      {"subject without the blank after the colon", "Subject:hi\n\nbody\n", "body\n"},
      {"subject name in capitals", "SUBJECT: Hi\n\nbody\n", "Hi\nbody\n"},
      {"later subject replaces the earlier", "Subject: one\nSubject: two\n\nbody\n",
       "two\nbody\n"},
      {"folded subject continuation is not taken", "Subject: one\n two\n\nbody\n",
       "one\nbody\n"},
      {"a header line of 2047 characters ends the headers at its line feed",
       "X-Long: " + std::string(2047 - 8, 'x') + "\nSubject: late\n\nbody\n",
       "Subject: late\n\nbody\n"},
      {"CR LF line ends", "Subject: hi\r\n\r\nbody line\r\n", "hi\nbody line\n"},
  };
  expectTexts(cases);
}

TEST(MessageReaderTest, SinglePartBody) {
  // In the rejected base64 case, "SGVsbG8" has 7 characters, not a multiple of 4, so it adds
  // nothing, while "SGVsbA==" adds "Hell". The NUL case passes its length, 23, because a
  // std::string built from a char pointer would stop at the NUL.
  const ReaderCase cases[] = {
      {"quoted-printable soft break keeps its line feed",
       "Content-Transfer-Encoding: quoted-printable\n\nCaf=C3=A9 =\nnext\n",
       "Caf\xc3\xa9 \nnext\n"},
      {"base64 lines, blank line adds nothing",
       "Content-Transfer-Encoding: base64\n\nSGVsbG8g\nd29ybGQh\n\n", "Hello world!"},
      {"a base64 line the decoder rejects adds nothing",
       "Content-Transfer-Encoding: BASE64\n\nSGVsbG8\nSGVsbA==\n", "Hell"},
      {"later transfer encoding line wins",
       "Content-Transfer-Encoding: base64\nContent-Transfer-Encoding: 7bit\n\nSGVsbA==\n",
       "SGVsbA==\n"},
      {"HTML keeps its tags",
       "Content-Type: text/html\n\n<p>Hello <b>there</b></p>\n",
       "<p>Hello <b>there</b></p>\n"},
      {"last body line without line end is taken", "Subject: s\n\nend", "s\nend"},
      {"a NUL cuts its line short, the next line is whole",
       std::string("Subject: s\n\nab\0cd\nnext\n", 23), "s\nabnext\n"},
      {"a CR alone stays in its line, a CR LF ends it",
       "Subject: s\n\none\rtwo\r\nthree\n", "s\none\rtwo\nthree\n"},
      {"a line longer than the line buffer is taken whole, in pieces",
       "Subject: s\n\n" + std::string(5000, 'w') + "\nafter\n",
       "s\n" + std::string(5000, 'w') + "\nafter\n"},
      // Headers fill most of the first read, so that body lines, one of them
      // with a CR LF, cross from one buffer of the file to the next.
      {"body lines across the end of a read buffer",
       std::string() + [] {
         std::string headers;
         while (headers.size() < 32 * 1024 - 40) headers += "X-Filler: " + std::string(60, 'f') + "\n";
         return headers;
       }() + "Subject: s\n\n" + "first body line\n" + "second line, CR LF\r\n" +
           "third line of the body\n" + "fourth\n",
       "s\nfirst body line\nsecond line, CR LF\nthird line of the body\nfourth\n"},
      {"multipart without boundary is one part",
       "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nhello\n--x--\n",
       "--x\nContent-Type: text/plain\n\nhello\n--x--\n"},
      {"boundary before the multipart line is ignored",
       "X-Note: boundary=\"x\"\nContent-Type: multipart/mixed\n\n--x\n\nhello\n--x--\n",
       "--x\n\nhello\n--x--\n"},
  };
  expectTexts(cases);
}

TEST(MessageReaderTest, MultipartBoundaryLines) {
  // The leading "\n\n" ends the content-type header that each case puts before it and then gives
  // the blank line that closes the headers.
  const std::string body = "\n\n--b1\nContent-Type: text/plain\n\nkept\n--b1--\n";
  const ReaderCase cases[] = {
      {"quoted boundary on the content-type line",
       "Content-Type: multipart/mixed; boundary=\"b1\"" + body, "kept\n"},
      {"bare boundary on a folded line",
       "Content-Type: multipart/mixed;\n\tboundary=b1" + body, "kept\n"},
      {"header name and parameter in other case",
       "content-type: MULTIPART/mixed; BOUNDARY=\"b1\"" + body, "kept\n"},
      // The trailing blank is part of the bare value, so --b2 alone never
      // matches and the preamble runs to the end of the file.
      {"bare value keeps a trailing blank",
       "Content-Type: multipart/alternative;\n\tboundary=b2 \n\n--b2\n"
       "Content-Type: text/plain\n\nlost\n--b2--\n",
       ""},
  };
  expectTexts(cases);
}

TEST(MessageReaderTest, LinesOfPartsAndHeadersKeepWhatACopiedLineKeeps) {
  // The preamble line comes before the first delimiter and is never kept, so each expected text
  // holds only what the part adds.
  const std::string parts = "Content-Type: multipart/mixed; boundary=\"b1\"\n\npreamble\n--b1\n";
  const ReaderCase cases[] = {
      {"a NUL cuts the subject short", std::string("Subject: a\0b\n\nbody\n", 20), "abody\n"},
      {"a NUL cuts a plain part's line short",
       parts + "Content-Type: text/plain\n\nab" + std::string(1, '\0') + "cd\nnext\n--b1--\n",
       "abnext\n"},
      {"quoted-printable part", parts +
       "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
       "Caf=C3=A9 =\nnext\n--b1--\n",
       "Caf\xc3\xa9 \nnext\n"},
      {"HTML part loses its tags across lines", parts +
       "Content-Type: text/html\n\n<p class=\"a\nb\">Hello</p>\nthere\n--b1--\n",
       "Hello\nthere\n"},
      {"skipped part, then a text part", parts +
       "Content-Type: image/png\n\niVBORw0KGgo\n--b1\nContent-Type: text/plain\n\nkept\n--b1--\n",
       "kept\n"},
      // An unclosed quoted boundary ends at the line feed: the delimiter holds
      // it, and the closing delimiter, that line feed and "--", must never
      // match a delimiter line with the next line's start.
      {"a nested boundary that holds a line feed", parts +
       "Content-Type: multipart/alternative;\n boundary=\"in\n\n--in\n"
       "Content-Type: text/plain\n\nfirst\n--in\n--x\nContent-Type: text/plain\n\nsecond\n"
       "--b1--\n",
       "first\nsecond\n--b1--\n"},
  };
  expectTexts(cases);
}

TEST(MessageReaderTest, BoundaryTooLongForTheDelimiterIsReadAsOnePart) {
  // A boundary of 251 characters still selects the part; at 252 and above the whole body is kept.
  for (size_t length : {251u, 252u, 300u}) {
    const std::string boundary(length, 'q');
    const std::string content = "Content-Type: multipart/mixed; boundary=\"" + boundary +
                                "\"\n\n--" + boundary + "\nContent-Type: text/plain\n\nkept\n--" +
                                boundary + "--\n";
    const ReadOutcome outcome = readMessage(content);
    EXPECT_EQ(outcome.result, 1);
    if (length <= 251) {
      EXPECT_EQ(outcome.text, "kept\n") << length;
    } else {
      // No usable boundary: every body line is kept as it is.
      EXPECT_EQ(outcome.text.size(), content.size() - content.find("\n\n") - 2) << length;
    }
  }
}

TEST(MessageReaderTest, LinesThatWouldReachTheLimitAreLeftOut) {
  // The message starts with a blank line, so there are no headers. The first line takes 15950
  // bytes with its line feed. The next would add 60 and is left out, while the last adds only 40
  // and is kept.
  const std::string first(15949, 'a');
  const std::string tooLong(59, 'b');
  const std::string fits(39, 'c');
  const ReadOutcome outcome =
      readMessage("\n" + first + "\n" + tooLong + "\n" + fits + "\n");
  EXPECT_EQ(outcome.text, first + "\n" + fits + "\n");
}

TEST(MessageReaderTest, HugeMessageStaysUnderTheLimit) {
  // A line of a megabyte without a line end, then many short lines.
  std::string content = "Subject: big\n\n" + std::string(1 << 20, 'z');
  for (int i = 0; i < 20000; ++i) content += "\nline of body text";
  const ReadOutcome outcome = readMessage(content);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_LT(outcome.text.size(), static_cast<size_t>(kMessageTextLimit));
  // Even when cut down to the limit, the text starts with the subject's line and then the start of
  // the long line.
  EXPECT_EQ(outcome.text.compare(0, 6, "big\nzz"), 0);
}

TEST(MessageReaderTest, UnreadableFileGivesNothing) {
  testsupport::ScopedTempDir dir;
  // A missing file and a folder: neither can be read as a message.
  for (const std::string& path : {dir.file("missing.eml"), dir.path()}) {
    auto message = std::make_unique<MessageTokens>();
    ASSERT_TRUE(setMessagePath(*message, path.c_str()));
    // Text and length are set first, so that the expectations below show the failed read cleared
    // them.
    message->text[0] = 'x';
    message->textLength = 1;
    EXPECT_EQ(readMessageFile(testsupport::env(), *message, filterSettings.processHtml == 1), 0)
        << path;
    EXPECT_STREQ(message->text, "");
    EXPECT_EQ(message->textLength, 0);
  }
}

// Counts the reads of the files it opens.
class ReadCountingEnv : public platform::EnvWrapper {
 public:
  // Forwards everything to the default environment and wraps only the files it opens for
  // sequential reading.
  ReadCountingEnv() : EnvWrapper(platform::Env::Default()) {}
  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<platform::SequentialFile>* result) override {
    std::unique_ptr<platform::SequentialFile> file;
    const base::Status opened = target()->openSequentialFile(path, &file);
    // Only an opened file is wrapped. On failure result is left as it was, and the status goes
    // back unchanged.
    if (opened.ok()) result->reset(new Counted(file.release(), &reads));
    return opened;
  }
  int reads = 0;

 private:
  class Counted : public platform::SequentialFile {
   public:
    // Takes ownership of the wrapped file. reads_ points into the env, which must outlive this
    // file.
    Counted(platform::SequentialFile* file, int* reads) : file_(file), reads_(reads) {}
    base::Status read(char* buffer, size_t size, size_t* got) override {
      ++*reads_;
      return file_->read(buffer, size, got);
    }

   private:
    std::unique_ptr<platform::SequentialFile> file_;
    int* reads_;
  };
};

// The tokens of a message read with the given extent, in list order, and
// how many reads its file took.
std::string tokensOf(const std::string& path, ReadExtent extent, int* reads) {
  // A fresh env for each call, so the count covers this one message only.
  ReadCountingEnv counting;
  auto message = std::make_unique<MessageTokens>();
  EXPECT_TRUE(setMessagePath(*message, path.c_str()));
  // An empty list in which every token counts into hamCount, the figure written after each token
  // below.
  message->tokenCount = 0;
  message->countAsHam = 1;
  EXPECT_EQ(readMessageFile(counting, *message, filterSettings.processHtml == 1, extent), 1);
  std::string tokens;
  // The phrase state starts from the dictionary's and is written back, so both reads of a case
  // start from what the caller set.
  PhraseState phrase{tokenDictionary.phrase.wordLimit, tokenDictionary.phrase.wordCount};
  tokenizeForTraining(counting, *message, phrase);
  tokenDictionary.phrase.wordCount = phrase.wordCount;
  // Tokens are listed in list order as text/hamCount, so any difference in order or count shows in
  // the string compared.
  for (int32_t i = 0; i < message->tokenCount; ++i) {
    tokens += std::string(message->tokens[i].tokenText) + "/" +
              std::to_string(message->tokens[i].hamCount) + " ";
  }
  // The texts are released before the record goes out of scope.
  freeMessageTokens(*message);
  *reads = counting.reads;
  return tokens;
}

TEST(MessageReaderTest, ReadingOnlyTheScannedTextGivesTheSameTokens) {
  // Long bodies, single-part and nested, that end well past what the token
  // scan looks at; and short ones, which are read whole either way.
  std::string words;
  // Numbers 4000 words over 97 distinct texts, with a line feed after every ninth (whenever i % 9
  // is 0).
  for (int i = 0; i < 4000; ++i) words += "word" + std::to_string(i % 97) + (i % 9 ? " " : "\n");
  // "word1 word2 word3 " in base64, line after line.
  std::string base64Lines;
  // 5000 lines of 25 bytes each, or 125000 bytes of base64.
  for (int i = 0; i < 5000; ++i) base64Lines += "d29yZDEgd29yZDIgd29yZDMg\n";
  const std::string alternative =
      "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
      "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
      "Content-Type: text/plain\n\n" + words + "\n--a\nContent-Type: text/html\n\n<p>" + words +
      "</p>\n--a--\n\n--m\nContent-Type: text/plain\n\ntail words here\n--m--\n";
  // stopsEarly marks bodies long enough that the scanned read should end before the file does.
  const struct {
    const char* name;
    std::string content;
    bool stopsEarly;
  } cases[] = {
      {"short single part", "Subject: hello there\n\nfew words only\n", false},
      {"long single part", "Subject: long one\n\n" + words + std::string(200000, 'z'), true},
      {"long quoted-printable",
       "Subject: qp\nContent-Transfer-Encoding: quoted-printable\n\n" + words +
           std::string(200000, 'q'),
       true},
      {"long nested alternative", alternative + std::string(200000, '\n'), true},
      {"long base64", "Subject: b64\nContent-Transfer-Encoding: base64\n\n" + base64Lines,
       true},
  };
  testsupport::ScopedTempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("m.eml");
    testsupport::writeFile(path, c.content);
    int wholeReads = 0;
    int scannedReads = 0;
    // Both reads start from a word limit and count of 1, so the phrase state cannot make their
    // tokens differ.
    tokenDictionary.phrase.wordLimit = 1;
    tokenDictionary.phrase.wordCount = 1;
    const std::string whole = tokensOf(path, ReadExtent::WholeText, &wholeReads);
    tokenDictionary.phrase.wordCount = 1;
    const std::string scanned = tokensOf(path, ReadExtent::ScannedText, &scannedReads);
    EXPECT_EQ(scanned, whole) << c.name;
    EXPECT_FALSE(whole.empty()) << c.name;
    if (c.stopsEarly) {
      // A long body must take fewer reads when only the scanned text is read, and a short one
      // exactly as many.
      EXPECT_LT(scannedReads, wholeReads) << c.name;
    } else {
      EXPECT_EQ(scannedReads, wholeReads) << c.name;
    }
  }
  // Back to zero, so the phrase state set here does not reach any later test.
  tokenDictionary.phrase.wordLimit = 0;
  tokenDictionary.phrase.wordCount = 0;
}

}  // namespace
