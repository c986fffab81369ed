#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/Downloads/DownloadCachePort.h"
#include "Client/Actions/Scripts/Downloads/MirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Files/FileErrors.h"

namespace mirror_download_parser_test {

namespace {

std::string const kSha1 = "0123456789abcdef0123456789abcdef01234567";
std::string const kSha1B = "fedcba9876543210fedcba9876543210fedcba98";
std::string const kSha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
std::string const kSha256B = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";

// "name|size|algorithm|value|ordinal|required" per entry, or "message@line" for an error.
std::vector<std::string> Describe(DownloadList const& list) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    DownloadFileInfo const& e = list.GetDownloadFileInfo(i);
    out.push_back(e.GetName() + "|" + e.SizeText() + "|" + e.HashAlgorithm() + "|" + e.HashValue() + "|" +
                  std::to_string(e.Ordinal()) + "|" + (e.Required() ? "1" : "0"));
  }
  return out;
}

// The executing pass without the agent: conditions are the words true and false, relevance
// answers a fixed text, and every hook is recorded.
class ExecutingParser : public MirrorDownloadActionParser {
 public:
  bool EvaluateCondition(CopiedUString<UTF8> const& condition) override {
    std::string const text(AsStringView(condition.Ref()));
    if (text == "throw") throw std::runtime_error("boom");
    if (text == "badname") throw IllegalFileName();
    return text == "true";
  }
  void EvaluateRelevanceAsString(UStringRef<UTF8> const& text, CopiedUString<UTF8>& result) override {
    calls.push_back("relevance " + std::string(AsStringView(text)));
    result = CopiedUString<UTF8>(UTF8Ref(relevanceAnswer));
  }
  bool NeedToDownloadFiles(DownloadList& list, int cpu) override {
    calls.push_back("need " + std::to_string(list.GetCount()) + " " + std::to_string(cpu));
    return missing;
  }
  void ProcessParameterCommand() override { calls.push_back("parameter " + std::string(AsStringView(arguments.Ref()))); }
  void ProcessExecutePrefetchPlugIn(std::uint64_t actionId) override {
    calls.push_back("plug-in " + std::to_string(actionId) + " " + std::string(AsStringView(arguments.Ref())));
  }

  std::vector<std::string> calls;
  std::string relevanceAnswer;
  bool missing = false;
};

class RecordingCache final : public DownloadCachePort {
 public:
  explicit RecordingCache(std::vector<std::string>& calls) : m_calls(calls) {}
  void AddListToKintraCache(std::string const& site, std::uint64_t id, DownloadList const& list,
                            int disposition) override {
    m_calls.push_back("cache " + site + " " + std::to_string(id) + " " + std::to_string(list.GetCount()) + " " +
                      std::to_string(disposition));
  }

 private:
  std::vector<std::string>& m_calls;
};

struct ScanCase {
  char const* name;
  std::string script;
  bool parseOnly;
  bool preferStrongest;
  std::vector<std::string> expected;
};
void PrintTo(ScanCase const& c, std::ostream* out) { *out << c.name; }

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, TurnsDownloadLinesIntoEntries) {
  ScanCase const& c = GetParam();
  ExecutingParser parser;
  DownloadList list;
  WinVersion version;
  bool saw = false;
  std::vector<std::string> got;
  try {
    parser.BuildMirrorDownloadList(UTF8Ref(c.script), list, version, saw, 9, c.parseOnly,
                                   UnknownCommandBehavior::ThrowOnUnknownCommands(), 0, c.preferStrongest, "site");
    got = Describe(list);
  } catch (ActionSyntaxError const& e) {
    got = {std::string(e.Message()) + "@" + std::to_string(e.LineNumber())};
  }
  EXPECT_EQ(got, c.expected);
}

std::string ContinueIf(std::string const& sha1) {
  return "continue if {(size of current file = 10) and (sha1 of current file = \"" + sha1 + "\")}";
}
std::string Block(std::string const& lines) { return "begin prefetch block\n" + lines + "\nend prefetch block\n"; }
std::string Item(std::string const& name, std::string const& size, std::string const& hash) {
  return "name=" + name + " size=" + size + " sha256=" + hash + " url=http://h/" + name;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScanTest,
    ::testing::Values(
        ScanCase{"ContinueIfGivesSizeAndSha1",
                 "download http://h/a\nwait x\n" + ContinueIf(kSha1),
                 true,
                 true,
                 {"a|10|sha1|" + kSha1 + "|1|1"}},
        ScanCase{"WithoutContinueIf", "download http://h/a\n", true, true, {"a||sha1||1|1"}},
        ScanCase{"ShortSha1",
                 "download http://h/a\nwait x\n" + ContinueIf(kSha1.substr(1)),
                 true,
                 true,
                 {"Hash argument is invalid.@3"}},
        ScanCase{"SaveAndOpenSkipped", "download save open http://h/b later", true, true, {"b||sha1||1|1"}},
        ScanCase{"DownloadNowIsNotCollected",
                 "download now http://h/a\ndownload now as b http://h/b\n",
                 true,
                 true,
                 {}},
        ScanCase{"DownloadAsNamesTheEntry",
                 "download as a-b_c.d.e http://h/x\n",
                 true,
                 true,
                 {"a-b_c.d.e||sha1||1|1"}},
        ScanCase{"LeadingPeriod",
                 "download as .x http://h/x\n",
                 true,
                 true,
                 {std::string(download_parse_texts::kDownloadName) + "@1"}},
        ScanCase{"QuotedName", "download as \"a.pkg\" http://h/x\n", true, true, {"a.pkg||sha1||1|1"}},
        ScanCase{"BlankInName",
                 "download as \"a b\" http://h/x\n",
                 true,
                 true,
                 {std::string(download_parse_texts::kDownloadName) + "@1"}},
        ScanCase{"UrlNameUpwards",
                 "download http://h/..\n",
                 true,
                 true,
                 {std::string(download_parse_texts::kDownloadName) + "@1"}},
        ScanCase{"UrlNameWithEncodedSlash",
                 "download http://h/a%2Fb\n",
                 true,
                 true,
                 {std::string(download_parse_texts::kDownloadName) + "@1"}},
        ScanCase{"PrefetchStrongest",
                 "prefetch x.pkg sha1:" + kSha1 + " 10 http://h/x sha256:" + kSha256,
                 true,
                 true,
                 {"x.pkg|10|sha256|" + kSha256 + "|1|1"}},
        ScanCase{"PrefetchWeakest",
                 "prefetch x.pkg sha1:" + kSha1 + " 10 http://h/x sha256:" + kSha256,
                 true,
                 false,
                 {"x.pkg|10|sha1|" + kSha1 + "|1|1"}},
        ScanCase{"PrefetchSizePrefix",
                 "prefetch x.pkg sha1:" + kSha1 + " size:7 http://h/x",
                 true,
                 true,
                 {"x.pkg|7|sha1|" + kSha1 + "|1|1"}},
        ScanCase{"PrefetchWithoutHash",
                 "prefetch x.pkg 10 http://h/x",
                 true,
                 true,
                 {"Prefetch command syntax error.@1"}},
        ScanCase{"PrefetchBadSize",
                 "prefetch x.pkg sha1:" + kSha1 + " ten http://h/x",
                 true,
                 true,
                 {"Prefetch command syntax error.@1"}},
        ScanCase{"PrefetchBadHashForm",
                 "prefetch x.pkg 10 http://h/x sha256:abc",
                 true,
                 true,
                 {"Hash argument is invalid.@1"}},
        ScanCase{"NohashRefusesAHash",
                 Block("add nohash prefetch item sha1=" + kSha1 + " url=http://h/a"),
                 true,
                 true,
                 {"Argument not allowed <hashalgorithm>=.@2"}},
        ScanCase{"NohashNeedsUrl",
                 Block("add nohash prefetch item name=a"),
                 true,
                 true,
                 {"Missing required argument url=.@2"}},
        ScanCase{"NohashWithoutEquals",
                 Block("add nohash prefetch item name a url=http://h/a"),
                 true,
                 true,
                 {"Argument is not recognized.@2"}},
        ScanCase{"NohashUnknownKey",
                 Block("add nohash prefetch item colour=red url=http://h/a"),
                 true,
                 true,
                 {"Argument is not recognized.@2"}},
        ScanCase{"Nohash",
                 Block("add nohash prefetch item NAME=a size=5 url=http://h/a"),
                 true,
                 true,
                 {"a|5|||1|1"}},
        ScanCase{"TwoItems",
                 Block("add prefetch item " + Item("a", "1", kSha256) + "; " + Item("b", "2", kSha256B)),
                 true,
                 true,
                 {"a|1|sha256|" + kSha256 + "|1|1", "b|2|sha256|" + kSha256B + "|2|1"}},
        ScanCase{"ItemSizeNotNumeric",
                 Block("add prefetch item " + Item("a", "x", kSha256)),
                 true,
                 true,
                 {"Prefetch command syntax error.@2"}},
        ScanCase{"ItemWithoutSize",
                 Block("add prefetch item name=a sha256=" + kSha256 + " url=http://h/a"),
                 true,
                 true,
                 {"Missing required argument size=.@2"}},
        ScanCase{"ItemWithoutHash",
                 Block("add prefetch item name=a size=1 url=http://h/a"),
                 true,
                 true,
                 {"Missing required argument <hashalgorithm>=.@2"}},
        ScanCase{"ItemWithoutUrl",
                 Block("add prefetch item name=a size=1 sha256=" + kSha256),
                 true,
                 true,
                 {"Missing required argument url=.@2"}},
        ScanCase{"ItemWithUnsafeUrlName",
                 Block("add prefetch item size=1 sha256=" + kSha256 + " url=http://h/.z"),
                 true,
                 true,
                 {std::string(download_parse_texts::kDownloadName) + "@2"}},
        ScanCase{"SameNameConflicts",
                 "prefetch a 1 http://h/a sha256:" + kSha256 + "\nprefetch a 1 http://h/b sha256:" + kSha256B,
                 false,
                 true,
                 {"Download attributes of same-named files conflict.@2"}},
        // The agent's file systems tell the two names apart: two files, no conflict.
        ScanCase{"NamesDifferingInCaseAreTwoFiles",
                 "prefetch a 1 http://h/a sha256:" + kSha256 + "\nprefetch A 1 http://h/b sha256:" + kSha256B,
                 false,
                 true,
                 {"a|1|sha256|" + kSha256 + "|1|1", "A|1|sha256|" + kSha256B + "|2|1"}},
        ScanCase{"SameNameOtherSizeConflicts",
                 "prefetch a 1 http://h/a sha256:" + kSha256 + "\nprefetch a 2 http://h/b sha256:" + kSha256,
                 false,
                 true,
                 {"Download attributes of same-named files conflict.@2"}},
        ScanCase{"SameContentOtherSizeConflicts",
                 "prefetch a 1 http://h/a sha256:" + kSha256 +
                     "\nif false\nprefetch b 2 http://h/b sha256:" + kSha256 + "\nendif",
                 false,
                 true,
                 {"Download attributes of same-named files conflict.@3"}},
        ScanCase{"FalseBranchMayReuseAName",
                 "prefetch a 1 http://h/a sha256:" + kSha256 +
                     "\nif false\nprefetch a 1 http://h/b sha256:" + kSha256B + "\nendif",
                 false,
                 true,
                 {"a|1|sha256|" + kSha256 + "|1|1", "a|1|sha256|" + kSha256B + "|2|0"}},
        ScanCase{"SyntaxPassChecksNoConflict",
                 "prefetch a 1 http://h/a sha256:" + kSha256 + "\nprefetch a 1 http://h/b sha256:" + kSha256B,
                 true,
                 true,
                 {"a|1|sha256|" + kSha256 + "|1|1", "a|1|sha256|" + kSha256B + "|2|1"}},
        ScanCase{"SyntaxPassTakesEveryIfBranch",
                 "if false\ndownload as a http://h/a\nelse\ndownload as b http://h/b\nendif",
                 true,
                 true,
                 {"a||sha1||1|1", "b||sha1||2|0"}},
        ScanCase{
            "CreateFileBodyIsNotRead", "createfile until END\ndownload http://h/x\nEND\n", true, true, {}},
        ScanCase{"OverrideBodyIsNotRead",
                 "override wait\nhidden=true\ndownload http://h/x\nwait x\n",
                 true,
                 true,
                 {}},
        ScanCase{"EndOfBlockEndsTheExecutingScan", Block("") + "download http://h/a", false, true, {}},
        ScanCase{"SyntaxPassReadsPastTheBlock",
                 Block("") + "download http://h/a",
                 true,
                 true,
                 {"Command invalid outside prefetch block.@3"}},
        ScanCase{
            "UnknownCommand", "frobnicate\ndownload http://h/a", true, true, {"Unknown action command.@1"}},
        ScanCase{
            "OtherFailuresAreNonSpecific", "if throw\nendif", false, true, {"Non-specific syntax error.@1"}},
        ScanCase{"IllegalFileName", "if badname\nendif", false, true, {"Invalid filename.@1"}},
        ScanCase{"ParameterHash",
                 "download http://h/a\ncontinue if {sha1 of current file = (parameter \"h\")}",
                 true,
                 true,
                 {"a||sha1|parameter|1|1"}}));

TEST(MirrorDownloadScanTest, ASyntaxPassWithoutDownloadsGivesAnEmptyCompleteList) {
  MirrorDownloadActionParser parser;
  DownloadList list;
  list.Add("http://h/old", "", "");
  WinVersion version(1, 2, 3, 4, 4);
  EXPECT_FALSE(parser.BuildMirrorDownloadList(UTF8Ref("wait x\n// note\n"), list, version,
                                              UnknownCommandBehavior::ThrowOnUnknownCommands(), true, "site"));
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_TRUE(list.complete);
  EXPECT_NE(version, WinVersion(1, 2, 3, 4, 4));
  EXPECT_TRUE(parser.BuildMirrorDownloadList(UTF8Ref("download http://h/a\n"), list, version,
                                             UnknownCommandBehavior::ThrowOnUnknownCommands(), true, "site"));
}

TEST(MirrorDownloadScanTest, UnknownCommandsMayBeIgnored) {
  MirrorDownloadActionParser parser;
  DownloadList list;
  WinVersion version;
  EXPECT_TRUE(parser.BuildMirrorDownloadList(UTF8Ref("frobnicate now\ndownload http://h/a\n"), list, version,
                                             UnknownCommandBehavior::IgnoreUnknownCommands(), true, "site"));
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"a||sha1||1|1"}));
}

TEST(MirrorDownloadScanTest, CollectStopsWhileFilesAreMissing) {
  std::string const script = Block("add nohash prefetch item name=a url=http://h/a\ncollect prefetch items\n"
                                   "add nohash prefetch item name=b url=http://h/b");
  for (bool missing : {true, false}) {
    ExecutingParser parser;
    parser.missing = missing;
    DownloadList list;
    WinVersion version;
    bool saw = false;
    EXPECT_EQ(parser.BuildMirrorDownloadList(UTF8Ref(script), list, version, saw, 9, false,
                                             UnknownCommandBehavior::ThrowOnUnknownCommands(), 3, true, "site"),
              missing);
    EXPECT_TRUE(saw);
    EXPECT_EQ(list.complete, !missing);
    EXPECT_EQ(list.GetCount(), missing ? 1u : 2u);
    std::vector<std::string> expected{"need 1 3"};
    if (!missing) expected.push_back("need 2 3");
    EXPECT_EQ(parser.calls, expected);
  }
}

TEST(MirrorDownloadScanTest, ExecutingPassRunsParametersRelevanceAndPlugInsInTrueBlocksOnly) {
  std::string const script = Block(
      "parameter \"p\"=\"1\"\n"
      "if false\nparameter \"q\"=\"2\"\nexecute prefetch plug-in /no/run\nadd prefetch item {\"x\"}\nendif\n"
      "add nohash prefetch item name=a url=http://h/a\n"
      "execute prefetch plug-in /bin/plug {\"arg\"}\n"
      "add prefetch item x%41%25{\"v\"}");
  ExecutingParser parser;
  RecordingCache cache(parser.calls);
  parser.SetDownloadCache(&cache);
  // Items of a relevance answer may be separated by line breaks as well as blanks.
  parser.relevanceAnswer = Item("r", "3", kSha256) + " ;\r\n\tname=s size=4 sha256=" + kSha256B + " url=http://h/t\r\n";
  DownloadList list;
  WinVersion version;
  bool saw = false;
  EXPECT_FALSE(parser.BuildMirrorDownloadList(UTF8Ref(script), list, version, saw, 9, false,
                                              UnknownCommandBehavior::ThrowOnUnknownCommands(), 0, true, "site"));
  EXPECT_EQ(parser.calls, (std::vector<std::string>{"parameter \"p\"=\"1\"", "cache site 9 1 1",
                                                    "plug-in 9 /bin/plug {\"arg\"}", "relevance xA%25{\"v\"}",
                                                    "need 3 0"}));
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"a||||1|1", "r|3|sha256|" + kSha256 + "|0|1",
                                                       "s|4|sha256|" + kSha256B + "|0|1"}));
  EXPECT_TRUE(list.HasDynamicDownload());
}

TEST(MirrorDownloadScanTest, SyntaxPassRunsNoHook) {
  std::string const script = Block("parameter \"p\"=\"1\"\nexecute prefetch plug-in /bin/plug\n"
                                   "add prefetch item {\"x\"}\ncollect prefetch items");
  ExecutingParser parser;
  RecordingCache cache(parser.calls);
  parser.SetDownloadCache(&cache);
  DownloadList list;
  WinVersion version;
  bool saw = false;
  EXPECT_FALSE(parser.BuildMirrorDownloadList(UTF8Ref(script), list, version, saw, 9, true,
                                              UnknownCommandBehavior::ThrowOnUnknownCommands(), 0, true, "site"));
  EXPECT_TRUE(saw);
  EXPECT_TRUE(parser.calls.empty());
}

struct PairCase {
  std::string text;
  std::vector<std::string> pairs;
};
void PrintTo(PairCase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class KeywordPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(KeywordPairTest, SplitsKeysAndValues) {
  std::string_view cursor = GetParam().text;
  std::string_view key;
  std::string_view value;
  bool equals = false;
  std::vector<std::string> pairs;
  while (GetKeywordValuePair(cursor, key, value, equals))
    pairs.push_back(std::string(key) + (equals ? "=" : "") + "[" + std::string(value) + "]");
  EXPECT_EQ(pairs, GetParam().pairs);
}

INSTANTIATE_TEST_SUITE_P(Texts, KeywordPairTest,
                         ::testing::Values(PairCase{"", {}}, PairCase{" \t ", {}},
                                           PairCase{"a=1 b = 2\tc", {"a=[1]", "b=[2]", "c[]"}},
                                           PairCase{"u=x=y", {"u=[x=y]"}}, PairCase{"k=", {"k=[]"}},
                                           PairCase{"k x=1", {"k[]", "x=[1]"}}));

TEST(VerifyHashFormTest, ChecksTheKnownLengths) {
  EXPECT_NO_THROW(VerifyHashFormIfKnownAlgorithm("sha1:" + kSha1, 1));
  EXPECT_NO_THROW(VerifyHashFormIfKnownAlgorithm("SHA256:" + kSha256B, 1));
  EXPECT_NO_THROW(VerifyHashFormIfKnownAlgorithm("sha512:" + kSha256 + kSha256, 1));
  EXPECT_NO_THROW(VerifyHashFormIfKnownAlgorithm("md5:zz", 1));
  for (std::string const& bad : {"sha1:" + kSha1 + "0", "sha1:" + kSha1.substr(1) + "g", "sha256:" + kSha1,
                                 "sha512:" + kSha256, std::string("sha1:")}) {
    try {
      VerifyHashFormIfKnownAlgorithm(bad, 4);
      ADD_FAILURE() << bad;
    } catch (HashArgumentInvalid const& e) {
      EXPECT_EQ(e.LineNumber(), 4) << bad;
    }
  }
}

}  // namespace

}  // namespace mirror_download_parser_test
