// The agent-state inspectors where the golden files cannot show them: the allow-list file in
// its forms, failures that name temporary paths, hosts that leave entries empty or answer
// badly, and the fingerprints of the named global dependencies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/InspectorContexts/EvalContext.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Inspectors/Portable/Client/Content/ActionInspectors.h"
#include "Inspectors/Portable/Client/Content/AnalysisInspectors.h"
#include "Inspectors/Portable/Client/Sites/SiteInspectors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/Client/InspectorContexts/AgentStateFixture.h"

namespace agent_state_inspectors_test {

using agent_state_fixture::AgentStateFixture;
namespace fixture = agent_state_fixture;

class AgentStateInspectorsTest : public AgentStateFixture {
 protected:
  // The answer lines of one question, without the echo and the blank line.
  std::string Answer(std::string const& question) {
    std::string const answers = Answers("Q: " + question + "\n");
    // The reply is the echoed question, the answer lines and a blank line. For "Q: exists
    // action\nA: False\n\n" of 27 characters, start is 17, and 27 - 17 - 2 = 8 characters remain:
    // "A: False". Line breaks between several answers are kept.
    std::size_t const start = answers.find('\n') + 1;
    return answers.substr(start, answers.size() - start - 2);
  }
};

// One form of the allow-list file with the expected answers to the three questions asked of it.
struct AllowListCase {
  char const* name;
  char const* file;
  char const* enabled;
  char const* allowed;
  char const* customAllowed;
};

TEST_F(AgentStateInspectorsTest, TheAllowListAdmitsWhatItsFileSays) {
  // Seven sites exist and two of them are custom, so "ALL" admits five, while a custom site must
  // be listed by its URL. In the escape case %66 stands for f, so the URL still matches. A file
  // that parses but lists nothing keeps the restriction on with no site allowed; a malformed file
  // or a list of the wrong type makes the restricted site itself nonexistent.
  AllowListCase const cases[] = {
      {"empty list", R"({"AllowedSites": []})", "A: True", "A: 0", "A: False"},
      {"no list", R"({"Other": ["ALL"]})", "A: True", "A: 0", "A: False"},
      {"every site but custom ones", R"({"AllowedSites": ["ALL"]})", "A: True", "A: 5", "A: False"},
      {"listed sites, custom ones too",
       R"({"AllowedSites": ["http://content.example.com/sites/fixes",
                            "http://content.example.com/sites/CustomSite_Lab"]})",
       "A: True", "A: 2", "A: True"},
      {"a URL that differs only by an escape",
       R"({"AllowedSites": ["http://content.example.com/sites/%66ixes"]})", "A: True", "A: 1", "A: False"},
      {"malformed", R"({"AllowedSites": [)", "E: Singular expression refers to nonexistent object.",
       "E: Singular expression refers to nonexistent object.", "E: Singular expression refers to nonexistent object."},
      {"a list of the wrong type", R"({"AllowedSites": "ALL"})",
       "E: Singular expression refers to nonexistent object.", "E: Singular expression refers to nonexistent object.",
       "E: Singular expression refers to nonexistent object."},
  };
  for (AllowListCase const& c : cases) {
    // The file is rewritten for each case within one context, so an answer remembered from the
    // case before would fail here.
    Write("../AllowedSites.json", c.file);
    EXPECT_EQ(Answer("enabled of restricted site"), c.enabled) << c.name;
    EXPECT_EQ(Answer("number of allowed sites of restricted site"), c.allowed) << c.name;
    EXPECT_EQ(Answer("allowed of site \"CustomSite_Lab\""), c.customAllowed) << c.name;
  }
  // The names come in the order of the site list, with the two custom sites left out.
  Write("../AllowedSites.json", R"({"AllowedSites": ["ALL"]})");
  EXPECT_EQ(Answer("names of allowed sites of restricted site"),
            "A: NoPath\nA: Patches\nA: mailboxsite7\nA: actionsite\nA: opsite3");
}

TEST_F(AgentStateInspectorsTest, TheAllowListBesideTheProgramComesFirst) {
  ASSERT_EQ(AsStringView(StoragePath::GetStorageLocation().Path()), m_root);
  // The storage folder's file admits five sites and the program's only Patches, so the answer
  // tells which of them was read.
  Write("../AllowedSites.json", R"({"AllowedSites": ["ALL"]})");
  MakeFolder("program");
  // An empty file is enough: it makes the location name a file, and then the folder around it is
  // searched.
  Write("program/agent", "");
  Write("program/AllowedSites.json", R"({"AllowedSites": ["http://content.example.com/sites/fixes"]})");
  StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(Data("program/agent"))));
  EXPECT_EQ(Answer("names of allowed sites of restricted site"), "A: Patches");
  // A program location that is a folder is searched itself.
  StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(Data("program"))));
  EXPECT_EQ(Answer("names of allowed sites of restricted site"), "A: Patches");
  // Nothing beside the program: the storage folder's file.
  StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(Data("elsewhere/agent"))));
  EXPECT_EQ(Answer("number of allowed sites of restricted site"), "A: 5");
  // The location is static and would carry over into later tests, so it is put back to an empty
  // one.
  StoragePath::SetExecutableLocation(FileLocation());
}

TEST_F(AgentStateInspectorsTest, ASiteURLWithoutAPathHidesNoLaterSite) {
  // The first entry's URL has no path, so it has no tag; the look-up still goes on.
  ASSERT_EQ(fixture::g_sites->name, "NoPath");
  // The site is found by the last part of its URL, fixes, without regard to case, though its name
  // is Patches.
  EXPECT_EQ(Answer("name of site \"FIXES\""), "A: Patches");
  EXPECT_EQ(Answer("name of site \"opsite3\""), "A: opsite3");
  // No tag and an empty tag are different results. A URL with no path, or with just the root
  // slash, has none, while a deeper path that ends in a slash has an empty one. The query is cut
  // off, and parameters and escapes stay as written.
  EXPECT_FALSE(SiteTagOf("http://nopath.example.com"));
  EXPECT_FALSE(SiteTagOf("http://nopath.example.com/"));
  EXPECT_EQ(SiteTagOf("http://x/a/b;p=1?q=2"), "b;p=1");
  EXPECT_EQ(SiteTagOf("http://x/a/b%20c"), "b%20c");
  EXPECT_EQ(SiteTagOf("http://x/a/"), "");
}

TEST_F(AgentStateInspectorsTest, AClientFolderThatIsMissingFailsNamingIt) {
  // The site is asked for without its number and still found as mailboxsite7. The path in the
  // error is temporary, so only parts of the message are compared.
  std::string const answer = Answer("client folder of site \"mailboxsite\"");
  EXPECT_NE(answer.find("FileIOError"), std::string::npos) << answer;
  EXPECT_NE(answer.find("mailboxsite7"), std::string::npos) << answer;
}

TEST_F(AgentStateInspectorsTest, WithoutACurrentActionOrAnalysisThereIsNone) {
  fixture::g_currentAction = 0;
  fixture::g_activeAction = 0;
  for (char const* question : {"exists action", "exists active action", "exists parameter \"site\"",
                               "exists analysis", "exists current analysis", "exists current site"}) {
    // The current site is taken away only for the last question, so the earlier ones show that a
    // current site does not stand in for a missing action or analysis.
    if (std::string(question) == "exists current site") fixture::g_currentSite = nullptr;
    EXPECT_EQ(Answer(question), "A: False") << question;
  }
}

TEST_F(AgentStateInspectorsTest, TheLastTimeOfAnAnalysisIsItsAnalysedDate) {
  fixture::g_analysisRuns = true;
  // The half second is dropped in the printed date, which shows second 05.
  fixture::g_analysis.lastTime = Instant(1'767'323'045'500'000);
  EXPECT_EQ(Answer("last time of analysis"), "A: Fri, 02 Jan 2026 03:04:05 +0000");
}

TEST_F(AgentStateInspectorsTest, ActionsAreAskedForByTheirIdsAsGiven) {
  std::vector<std::uint64_t> asked;
  // The table takes a plain function pointer, so the lambda cannot capture the vector and reaches
  // it through this static pointer, which is set again on each run.
  static std::vector<std::uint64_t>* record = nullptr;
  record = &asked;
  InspectorActionContext& actions = *m_context;
  actions.actionById = [](std::uint64_t id, InspectorActionData& data, void (*)()) {
    record->push_back(id);
    return fixture::FindAction(id, data);
  };
  EXPECT_EQ(Answer("exists action 0"), "A: False");
  EXPECT_EQ(Answer("id of action 4294967295"),
            "E: Singular expression refers to nonexistent object.");
  EXPECT_EQ(Answer("exists action 4294967296"), "A: False");
  // Ids 0 and 4294967295 reach the host unchanged. 4294967296 does not fit 32 bits and is answered
  // without asking; had it wrapped, a second 0 would be recorded here.
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{0, 4294967295u}));
}

TEST_F(AgentStateInspectorsTest, EmptyTableEntriesAndMissingInterfacesFailWithTheirErrors) {
  InspectorActionContext& actions = *m_context;
  // A missing function is an error that names its context, unlike a function that returns false,
  // which only means that there is no such object.
  actions.currentAction = nullptr;
  EXPECT_NE(Answer("action").find("InspectorActionContextError"), std::string::npos) << Answer("action");
  InspectorCorvaneContext& corvanes = *m_context;
  corvanes.evaluatingCorvaneRelevance = nullptr;
  EXPECT_NE(Answer("ids of corvanes of site \"fixes\"").find("InspectorCorvaneContextError"), std::string::npos);
  // The query tool's context offers the site table but no action, analysis or content tables.
  EvalContext tool(nullptr);
  SetEvalContext(tool, false);
  questions_test::AnswerOptions options;
  options.context = &tool;
  // The number of sites gets a real answer of 0, so a context with an empty site list is told
  // apart from one that lacks the table.
  EXPECT_EQ(questions_test::AnswerFile("Q: exists action\nQ: exists analysis\nQ: number of sites\n", options),
            "Q: exists action\nE: No inspector context.\n\nQ: exists analysis\nE: No inspector context.\n\n"
            "Q: number of sites\nA: 0\n\n");
}

// Hosts whose header answers would walk the buffer wrongly (staying in place for ever, leaving
// the buffer, cutting it short or turning it inside out) end the iteration at that answer.
bool StuckHeader(ConstData& cursor, ConstData& name, ConstData& value, ConstData& rest) {
  name = ConstData(cursor.begin(), cursor.begin() + 1);
  value = name;
  // The rest is the whole input again, so the walk would make no progress.
  rest = cursor;
  return true;
}
bool StrayHeader(ConstData& cursor, ConstData& name, ConstData& value, ConstData& rest) {
  // Static, so the pointers stay valid after the return. The size is taken less one to leave out
  // the terminating null.
  static unsigned char const elsewhere[] = "Other: x\r\n";
  name = ConstData(cursor.begin(), cursor.begin() + 1);
  value = name;
  rest = ConstData(elsewhere, elsewhere + sizeof elsewhere - 1);
  return true;
}
// Says no, whatever it left in the record.
bool NoHeaderSize(InspectorCorvaneData* data) {
  // The record is filled with the right size, so the result is 0 headers only if the returned
  // false is obeyed.
  fixture::CorvaneHeaderSize(data);
  return false;
}
bool ShortHeader(ConstData& cursor, ConstData& name, ConstData& value, ConstData& rest) {
  name = ConstData(cursor.begin(), cursor.begin() + 1);
  value = name;
  // The start moves forward as it should but the end has moved too, so comparing starts alone
  // would not catch it.
  rest = ConstData(cursor.begin() + 1, cursor.end() - 1);
  return true;
}
bool InvertedHeader(ConstData& cursor, ConstData& name, ConstData& value, ConstData& rest) {
  name = ConstData(cursor.begin(), cursor.begin() + 1);
  value = name;
  // The rest begins after its own end, so no length can be taken from it.
  rest = ConstData(cursor.end() + 1, cursor.end());
  return true;
}
bool NoHeaderData(InspectorCorvaneData*) { return false; }

TEST_F(AgentStateInspectorsTest, HeadersEndWhereTheHostCannotGiveThem) {
  // Message 101 has one subject and two severity headers. Names that differ only in case are
  // counted separately, which gives 3.
  std::string const question = "number of headers of corvane whose (id of it = 101) of site \"fixes\"";
  ASSERT_EQ(Answer(question), "A: 3");
  InspectorCorvaneContext& corvanes = *m_context;
  // Asked whether there is any header at all, so that a walk that would never end cannot keep
  // the test waiting.
  for (auto const header : {&StuckHeader, &StrayHeader, &ShortHeader, &InvertedHeader}) {
    corvanes.corvaneHeader = header;
    EXPECT_EQ(Answer("exists header of corvane whose (id of it = 101) of site \"fixes\""), "A: False");
  }
  // The working functions are put back one by one, so that each of the next two answers depends on
  // a single refusal: first the data, then the size.
  corvanes.corvaneHeader = &fixture::CorvaneHeader;
  corvanes.corvaneHeaderData = &NoHeaderData;
  EXPECT_EQ(Answer(question), "A: 0");
  corvanes.corvaneHeaderData = &fixture::CorvaneHeaderData;
  corvanes.corvaneHeaderSize = &NoHeaderSize;
  EXPECT_EQ(Answer(question), "A: 0");
}

// Messages at positions 0xfffffffe and 0xffffffff, which the walk must both find and then end.
// A walk that started over would find them again; the count of searches keeps it from doing so
// for ever.
int g_searches = 0;
// A search from 0 jumps to 0xfffffffe and gives id 20; the next, from 0xffffffff, gives id 7. One
// more step in 32 bits would wrap to 0 and find 20 again, so a walk that wrapped would list three
// pairs before the limit of six ends it.
bool MessagesAtTheEnd(SiteMap const*, InspectorCorvaneData* data, bool, bool) {
  if (++g_searches > 6) return false;
  if (data->adviceIndex < 0xfffffffeu) data->adviceIndex = 0xfffffffeu;
  data->id = data->adviceIndex == 0xffffffffu ? 7 : 20;
  data->relevant = true;
  return true;
}

TEST_F(AgentStateInspectorsTest, TheLastPositionOfTheListIsSearchedAndTheWalkEndsThere) {
  InspectorCorvaneContext& corvanes = *m_context;
  corvanes.corvaneProperties = &MessagesAtTheEnd;
  for (char const* question : {"ids of corvanes of site \"fixes\"", "ids of relevant corvanes of site \"fixes\"",
                               "ids of relevant offer actions of site \"fixes\""}) {
    // Each question gets its own allowance of six searches.
    g_searches = 0;
    EXPECT_EQ(Answer(question), "A: 20\nA: 7") << question;
  }
}

TEST_F(AgentStateInspectorsTest, HeaderValuesOutliveTheirIteration) {
  // Making the values unique means holding them past the walk over the headers, so they need text
  // that lives that long. They come out sorted; in the message, Fix one stands first.
  EXPECT_EQ(Answer("unique values of values of headers of corvane whose (id of it = 101) of site \"fixes\""),
            "A: Critical\nA: Fix one\nA: Low");
}

// Starts from a fresh fingerprinter each time, so two sums differ only through what the function
// adds.
std::uint32_t Sum(void (*function)(Fingerprinter&)) {
  Fingerprinter fingerprinter;
  function(fingerprinter);
  return fingerprinter.Sum();
}

TEST_F(AgentStateInspectorsTest, TheNamedDependenciesFollowTheCurrentActionAndAnalysis) {
  // The fingerprint functions are called directly here and take no context argument, so the
  // context is put in place for the length of the test.
  InspectorContextMaintainer const maintainer(m_context.get());
  fixture::g_currentAction = 0;
  std::uint32_t const none = Sum(&FingerprintCurrentAction);
  fixture::g_currentAction = 7;
  // Action 7 has neither of its active counts set, and it must sum the same as no action at all.
  EXPECT_EQ(Sum(&FingerprintCurrentAction), none);
  fixture::g_currentAction = 9;
  std::uint32_t const running = Sum(&FingerprintCurrentAction);
  EXPECT_NE(running, none);
  fixture::g_actions[9].activeCount = 2;
  EXPECT_NE(Sum(&FingerprintCurrentAction), running);
  // The first count is restored before the second is changed, so each is shown to matter by
  // itself.
  fixture::g_actions[9].activeCount = 1;
  fixture::g_actions[9].firstActiveCount = 2;
  EXPECT_NE(Sum(&FingerprintCurrentAction), running);
  // Other fields do not count.
  fixture::g_actions[9].firstActiveCount = 1;
  fixture::g_actions[9].activeLineNumber = 9;
  EXPECT_EQ(Sum(&FingerprintCurrentAction), running);

  std::uint32_t const noAnalysis = Sum(&FingerprintCurrentAnalysis);
  fixture::g_analysisRuns = true;
  // An analysis that runs but has no last time yet sums the same as none.
  EXPECT_EQ(Sum(&FingerprintCurrentAnalysis), noAnalysis);
  fixture::g_analysis.lastTime = Instant(5);
  std::uint32_t const analysed = Sum(&FingerprintCurrentAnalysis);
  EXPECT_NE(analysed, noAnalysis);
  // Adding 2 to the power 40 leaves the low 32 bits at 5, so the sums differ only if the upper
  // half of the time is included.
  fixture::g_analysis.lastTime = Instant(5 + (std::int64_t{1} << 40));
  EXPECT_NE(Sum(&FingerprintCurrentAnalysis), analysed);

  static std::uint32_t instance = 1;
  InspectorSiteContext& sites = *m_context;
  sites.siteMapInstance = [] { return instance; };
  std::uint32_t const first = Sum(&DependsOnSiteList);
  // The low three bytes are the same as those of 1, so the highest byte of the instance number has
  // to count too.
  instance = 1 + (1u << 24);
  EXPECT_NE(Sum(&DependsOnSiteList), first);
}

}  // namespace agent_state_inspectors_test
