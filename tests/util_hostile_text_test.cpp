// What cvspamutil prints of names and tokens that hold control characters
// and bytes that are not UTF-8: text a terminal shows without acting on it,
// and JSON that a strict reader takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/json_reader.h"
#include "tests/test_support.h"
#include "util/mail_store.h"
#include "util/text.h"

namespace {

using testsupport::isStrictUtf8;
using testsupport::Json;
using testsupport::parseJson;
using testsupport::runUtilityInProcess;
using testsupport::UtilityRun;

// A token built to hurt, what a JSON reader must get for it (its
// characters: UTF-8 where it is well-formed, each other byte as its
// Windows-1252 character) and how a line of text shows it.
struct HostileText {
  const char* what;
  std::string bytes;
  std::string json;
  std::string shown;
};

const std::vector<HostileText>& hostileTokens() {
  static const std::vector<HostileText> tokens = {
      {"ESC and a screen clear", "esc\x1b[2J", "esc\x1b[2J", "esc?[2J"},
      {"BEL and DEL", "bel\x07\x7f", "bel\x07\x7f", "bel??"},
      {"CSI as UTF-8 (U+009B)", "csi\xc2\x9b" "31m", "csi\xc2\x9b" "31m", "csi?31m"},
      {"OSC as UTF-8 (U+009D)", "osc\xc2\x9d", "osc\xc2\x9d", "osc?"},
      {"the bytes Windows-1252 maps to C1 controls", "cp\x81\x8d\x8f\x90\x9d",
       "cp\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d", "cp?????"},
      {"overlong '/' in two bytes", "ov\xc0\xaf", "ov\xc3\x80\xc2\xaf", "ov\xc3\x80\xc2\xaf"},
      {"overlong '/' in three bytes", "ovl\xe0\x80\xaf", "ovl\xc3\xa0\xe2\x82\xac\xc2\xaf",
       "ovl\xc3\xa0\xe2\x82\xac\xc2\xaf"},
      {"a surrogate", "sur\xed\xa0\x80", "sur\xc3\xad\xc2\xa0\xe2\x82\xac",
       "sur\xc3\xad\xc2\xa0\xe2\x82\xac"},
      {"beyond U+10FFFF", "big\xf4\x90\x80\x80", "big\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac",
       "big\xc3\xb4?\xe2\x82\xac\xe2\x82\xac"},
      {"a stray continuation byte", "lone\x80", "lone\xe2\x82\xac", "lone\xe2\x82\xac"},
      {"a truncated sequence", "cut\xe2\x82", "cut\xc3\xa2\xe2\x80\x9a", "cut\xc3\xa2\xe2\x80\x9a"},
      {"well-formed text beyond Latin-1", "ok\xe2\x82\xac\xf0\x9f\x98\x80",
       "ok\xe2\x82\xac\xf0\x9f\x98\x80", "ok\xe2\x82\xac\xf0\x9f\x98\x80"},
  };
  return tokens;
}

// A file or folder name with controls of every kind, a line end among them,
// and bytes that are not UTF-8. Windows allows none of the controls in a
// name.
#ifdef _WIN32
const HostileText kName{"a plain name", "plain", "plain", "plain"};
#else
const HostileText kName{"a hostile name", "n\x1b[31m\x07\xc2\x9b\x9d\xed\xa0\x80\n",
                        "n\x1b[31m\x07\xc2\x9b\xc2\x9d\xc3\xad\xc2\xa0\xe2\x82\xac\n",
                        "n?[31m???\xc3\xad\xc2\xa0\xe2\x82\xac?"};
#endif

// bytes with everything but printable ASCII as \xNN, for a failure's message.
std::string visible(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    }
  }
  return out;
}

// What in text makes a terminal act rather than show: a control character
// other than the line ends and TABs of the report's own layout, or text
// that is not well-formed UTF-8. Empty when there is none.
std::string terminalFault(const std::string& text) {
  std::vector<char32_t> characters;
  if (!isStrictUtf8(text, &characters)) return "not well-formed UTF-8";
  for (const char32_t c : characters) {
    if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F)) {
      return "control character U+" + std::to_string(static_cast<unsigned>(c));
    }
  }
  return "";
}

class UtilHostileTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dictionary_ = dir_.file("d" + kName.bytes + ".txt");
    std::string rows = "Token\t5\t5\n";
    for (const HostileText& token : hostileTokens()) rows += token.bytes + "\t3\t1\n";
    testsupport::writeFile(dictionary_, rows);
    message_ = dir_.file("m" + kName.bytes + ".eml");
    std::string body = "Subject: hello\n\n";
    for (const HostileText& token : hostileTokens()) body += token.bytes + " ";
    testsupport::writeFile(message_, body + "\n");
    spam_ = dir_.file("spam" + kName.bytes);
    ham_ = dir_.file("ham" + kName.bytes);
    for (const std::string& folder : {spam_, ham_}) {
      testsupport::makeDir(folder);
      testsupport::writeFile(folder + "/a" + kName.bytes + ".eml", body + "\n");
      testsupport::writeFile(folder + "/b.eml", "Subject: plain\n\nnothing to see\n");
    }
  }

  // Runs a command line and checks that both outputs are safe for a
  // terminal, and that --json output is a JSON document.
  UtilityRun run(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    SCOPED_TRACE(visible(line));
    const UtilityRun result = runUtilityInProcess(args);
    EXPECT_EQ("", terminalFault(result.out)) << visible(result.out);
    EXPECT_EQ("", terminalFault(result.err)) << visible(result.err);
    for (const std::string& arg : args) {
      if (arg != "--json") continue;
      EXPECT_NO_THROW(parseJson(result.out)) << visible(result.out);
    }
    return result;
  }

  testsupport::ScopedTempDir dir_;
  testsupport::ScopedHostDir host_;
  std::string dictionary_;
  std::string message_;
  std::string spam_;
  std::string ham_;
};

TEST_F(UtilHostileTextTest, TokensAreShownWithoutTheirControlsAndReadBackFromJson) {
  std::vector<std::string> lookup = {"lookup", dictionary_};
  for (const HostileText& token : hostileTokens()) lookup.push_back(token.bytes);
  const UtilityRun text = run(lookup);
  EXPECT_EQ(0, text.status) << text.err;
  for (const HostileText& token : hostileTokens()) {
    EXPECT_NE(std::string::npos, text.out.find("\"" + token.shown + "\"\tspam 3"))
        << token.what << "\n" << text.out;
  }
  lookup.push_back("--json");
  const UtilityRun json = run(lookup);
  const Json looked = parseJson(json.out);
  ASSERT_EQ(hostileTokens().size(), looked["tokens"].items.size());
  for (size_t i = 0; i < hostileTokens().size(); ++i) {
    EXPECT_EQ(hostileTokens()[i].json, looked["tokens"][i]["text"].text) << hostileTokens()[i].what;
    EXPECT_TRUE(looked["tokens"][i]["found"].flag) << hostileTokens()[i].what;
  }
  EXPECT_EQ(kName.json, looked["path"].text.substr(dir_.path().size() + 2,
                                                     kName.json.size()));

  const UtilityRun stats = run({"stats", "--top", "100", "--json", dictionary_});
  std::set<std::string> strongest;
  // The parsed document outlives the loop over its rows.
  const Json statsJson = parseJson(stats.out);
  for (const Json& row : statsJson["strongestSpam"].items) strongest.insert(row["text"].text);
  for (const HostileText& token : hostileTokens()) {
    EXPECT_EQ(1u, strongest.count(token.json)) << token.what;
  }
  const UtilityRun statsText = run({"stats", "--top", "100", dictionary_});
  EXPECT_NE(std::string::npos, statsText.out.find("Dictionary:     " + dir_.path() + "/d" +
                                                   kName.shown + ".txt\n"));
}

// Every command that prints a name or a token, in text and as JSON.
TEST_F(UtilHostileTextTest, EveryCommandPrintsNamesAndTokensSafely) {
  const std::string shownSpam = dir_.path() + "/spam" + kName.shown;
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // what the text output holds
  };
  const std::vector<Case> cases = {
      {{"explain", dictionary_, message_}, "Message:     " + dir_.path() + "/m" + kName.shown},
      {{"stats", dictionary_}, "Dictionary:     " + dir_.path() + "/d" + kName.shown},
      {{"evaluate", "--modes", "0", "--threshold", "100", dictionary_, spam_, ham_},
       "Spam:        " + shownSpam},
      {{"crossvalidate", "--folds", "2", "--modes", "0", spam_, ham_}, "Spam:       " + shownSpam},
      {{"train", "--create", "--dry-run", dir_.file("new" + kName.bytes + ".txt"), spam_, ham_},
       "  spam: " + shownSpam},
      {{"restore", "--list", dictionary_}, "No backups of " + dir_.path() + "/d" + kName.shown},
      {{"convert", dictionary_, dir_.file("c" + kName.bytes + ".xml")},
       "to " + dir_.path() + "/c" + kName.shown + ".xml"},
  };
  for (const Case& c : cases) {
    const UtilityRun text = run(c.args);
    EXPECT_NE(std::string::npos, text.out.find(c.shown))
        << c.shown << "\n" << visible(text.out) << visible(text.err);
    std::vector<std::string> json = c.args;
    json.push_back("--json");
    if (c.args[0] == "convert") json.back() = "--force";
    if (c.args[0] == "convert") json.push_back("--json");
    run(json);
  }
  // A CSV file is read by spreadsheets and printed on terminals too.
  const std::string csv = dir_.file("scores.csv");
  run({"evaluate", "--modes", "0", "--csv", csv, dictionary_, spam_, ham_});
  std::string rows = testsupport::readBytes(csv);
  for (size_t at = rows.find("\r\n"); at != std::string::npos; at = rows.find("\r\n", at)) {
    rows.erase(at, 1);
  }
  EXPECT_EQ("", terminalFault(rows)) << visible(rows);
  // The message path is built with the system's separator.
#ifdef _WIN32
  const std::string separator = "\\";
#else
  const std::string separator = "/";
#endif
  EXPECT_NE(std::string::npos,
            rows.find("\n" + shownSpam + separator + "a" + kName.shown + ".eml,spam,0,"))
      << visible(rows);
  // The JSON of the measuring commands gives the names back as they are.
  const UtilityRun evaluated =
      run({"evaluate", "--json", "--modes", "0", "--threshold", "100", dictionary_, spam_, ham_});
  EXPECT_EQ(dir_.path() + "/spam" + kName.json, parseJson(evaluated.out)["spamFolder"].text);
  const UtilityRun folds = run({"crossvalidate", "--json", "--folds", "2", spam_, ham_});
  EXPECT_EQ(dir_.path() + "/ham" + kName.json, parseJson(folds.out)["hamFolder"].text);
}

// Failures name what they failed on, on standard error.
TEST_F(UtilHostileTextTest, ReasonsOnStandardErrorShowNamesSafely) {
  const std::string missing = dir_.file("gone" + kName.bytes);
  std::vector<std::vector<std::string>> failing = {
      {"stats", missing},
      {"explain", dictionary_, missing},
      {"evaluate", dictionary_, missing, ham_},
  };
  if (util::mailStoresAvailable()) {
    failing.push_back({"import", "--mbox", missing, dir_.file("out")});
  }
  for (const std::vector<std::string>& args : failing) {
    const UtilityRun failed = run(args);
    EXPECT_EQ(1, failed.status) << args[0];
    EXPECT_NE(std::string::npos, failed.err.find("gone" + kName.shown)) << visible(failed.err);
  }
}

// Value names in the registry are names too.
TEST_F(UtilHostileTextTest, SettingsShowRegistryNamesSafely) {
  host_.writeRegistry(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Agents\\MTA\\Filters"
      "\\MTAFILTER]\r\n\"Bayesian\x1b[2J\xc2\x81Mode\"=dword:00000001\r\n");
  const UtilityRun text = run({"settings"});
  EXPECT_NE(std::string::npos, text.out.find("\"Bayesian?[2J?Mode\" under the filter key"))
      << visible(text.out);
  const UtilityRun json = run({"settings", "--json"});
  EXPECT_NE(std::string::npos, json.out.find("Bayesian\\u001b[2J\\u0081Mode")) << json.out;
}

// The helpers themselves, for what the commands above cannot reach: a CSV
// field never holds a line end and is quoted where a reader needs it.
TEST(UtilTextTest, CsvFieldsHoldNoControlsAndQuoteWhatTheyMust) {
  const struct {
    std::string text;
    std::string field;
  } cases[] = {
      {"plain/a.eml", "plain/a.eml"},
      {"a,b.eml", "\"a,b.eml\""},
      {"say \"hi\".eml", "\"say \"\"hi\"\".eml\""},
      {"line\r\nend,\x1b[2J\xc2\x9b\x9d.eml", "\"line??end,?[2J??.eml\""},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.field, util::csvField(c.text)) << visible(c.text);
    EXPECT_EQ(util::displayText(c.text), util::displayText(util::displayText(c.text)));
  }
}

}  // namespace
