#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Evaluation/Background/RelevanceRecordSource.h"
#include "Client/Evaluation/Background/RelevantMessage.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/Log.h"
#include "tests/Client/Evaluation/Background/EvaluationDoubles.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace relevant_message_test {

using zln_test::DigestFile;
using zln_test::MultipartPart;
using zln_test::TextMessage;

constexpr InspectionFingerprint kNull = InspectionFingerprint::NotFingerprintable();

class RelevantMessages : public zln_test::AdviceListFolder {
 protected:
  // The file read into the list; the index of its first message (after the file's own part).
  std::uint32_t Load(std::string const& bytes, Site* site = nullptr) {
    MessageFile* const file = SiteFile(site != nullptr ? site : m_contentSite, "file" + std::to_string(++m_files), bytes);
    Merge(file);
    return file->FirstAdviceIndex() + 1;
  }
  std::uint32_t LoadOne(std::vector<std::string> const& headers) { return Load(DigestFile({TextMessage("11", headers)})); }
  RelevanceRecordResult Evaluate(std::uint32_t index) {
    RelevantMessage const record(*m_list, index, m_list->Entry(index));
    EXPECT_FALSE(record.keepReading);
    return record.Outcome();
  }
  Notation& NotationOf(std::uint32_t index) {
    m_notations.push_back(std::make_unique<NotationReference>(m_list->Entry(index)));
    return m_notations.back()->Settable();
  }
  void TearDown() override {
    m_notations.clear();
    zln_test::AdviceListFolder::TearDown();
  }

  zln_test::InstalledServices m_services;
  std::vector<std::unique_ptr<NotationReference>> m_notations;
  int m_files = 0;
};

struct Case {
  char const* name;
  std::vector<std::string> headers;
  MessageFlags flags;
  bool relevant;
  bool applicable;
  bool expired;
  bool beenTargeted;
  bool guardEvaluated = true;
};

TEST_F(RelevantMessages, EachRuleDecidesAPlainMessage) {
  std::vector<Case> const cases = {
      {"a message without relevance is relevant", {}, 0, true, true, false, false},
      {"its own relevance decides", {"X-Relevant-When: 1 = 2"}, 0, false, false, false, false},
      {"every field must hold", {"X-Relevant-When: true", "X-Relevant-When: false"}, 0, false, false, false, false},
      {"a targeted message is marked so",
       {"X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: true"}, 0, true, true, false, true},
      {"a message never targeted is not evaluated",
       {"X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: false", "X-Classify-Subsequent-Relevance: "
        "Applicability", "X-Relevant-When: true"},
       0, false, false, false, false, false},
      {"a targeted message no longer targeted is not relevant",
       {"X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: false"}, kMessageBeenTargeted, false, false,
       false, true, false},
      {"an unknown class keeps the applicability guard",
       {"X-Classify-Subsequent-Relevance: Whatever", "X-Relevant-When: false"}, 0, false, false, false, false},
      {"an expired message is not evaluated",
       {"X-Classify-Subsequent-Relevance: Expiration", "X-Relevant-When: false"}, kMessageBeenTargeted, false,
       false, true, true, false},
      {"an unexpired message is", {"X-Classify-Subsequent-Relevance: Expiration", "X-Relevant-When: true"},
       kMessageBeenTargeted, true, true, false, true},
      {"an expired mark stays without an expiration guard", {}, kMessageExpired | kMessageBeenTargeted, false, false,
       true, true, false},
      {"a start action is never relevant", {"X-Action-Component-Type: Group StartAction"}, kMessageBeenTargeted,
       false, false, false, true, false},
      {"nor an end action", {"X-Action-Component-Type: Group EndAction", "X-Relevant-When: true"},
       kMessageBeenTargeted, false, false, false, true, false},
      {"a failure condition gates relevance",
       {"X-Classify-Subsequent-Relevance: Failure", "X-Relevant-When: false"}, kMessageBeenTargeted, false, false,
       false, true, false},
      {"a message in the trash is still evaluated", {"X-Relevant-When: false"}, kMessageInTrash | kMessageRelevant,
       false, false, false, false},
      {"an is-or-was message never relevant is recorded untargeted",
       {"X-Report-Criteria: IsOrWasRelevant", "X-Relevant-When: false"}, kMessageBeenTargeted, false, false, false,
       false},
      {"one that has been relevant stays targeted",
       {"X-Report-Criteria: IsOrWasRelevant", "X-Relevant-When: false"},
       kMessageBeenTargeted | kMessageHasBeenRelevant, false, false, false, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t const index = LoadOne(c.headers);
    m_list->Entry(index).PatchFlags(m_list->Entry(index).Flags() | c.flags);
    RelevanceRecordResult const result = Evaluate(index);
    EXPECT_EQ(result.result.relevant, c.relevant);
    EXPECT_EQ(result.applicable, c.applicable);
    EXPECT_EQ(result.expired, c.expired);
    EXPECT_EQ(result.beenTargeted, c.beenTargeted);
    EXPECT_FALSE(result.result.reused);
    // Only a version-7 group that became relevant asks its children to start over.
    EXPECT_FALSE(result.clearChildApplicability);
    // A message decided without evaluating its relevance rests on nothing.
    if (!c.guardEvaluated) {
      EXPECT_EQ(result.result.fingerprint, kNull);
    }
  }
}

TEST_F(RelevantMessages, TheRecordChangesNoEntry) {
  std::uint32_t const index = LoadOne({"X-Relevant-When: false"});
  m_list->Entry(index).PatchFlags(m_list->Entry(index).Flags() | kMessageRelevant);
  MessageFlags const before = m_list->Entry(index).Flags();
  EXPECT_FALSE(Evaluate(index).result.relevant);
  EXPECT_EQ(m_list->Entry(index).Flags(), before);
}

TEST_F(RelevantMessages, AFalseEnclosingPartMakesTheMessageNotRelevant) {
  for (bool const outer : {true, false}) {
    SCOPED_TRACE(outer);
    std::string const file =
        MultipartPart("multipart/digest", "file-boundary",
                      {"Subject: content", std::string("X-Relevant-When: ") + (outer ? "true" : "false")},
                      {TextMessage("11", {"X-Relevant-When: true"})});
    std::uint32_t const index = Load(file);
    RelevanceRecordResult const result = Evaluate(index);
    EXPECT_EQ(result.result.relevant, outer);
    EXPECT_FALSE(result.result.reused);
    if (!outer) {
      EXPECT_EQ(result.result.fingerprint, kNull);
    }
  }
}

TEST_F(RelevantMessages, OnlyTheMessagesOwnPartIsRead) {
  // Headers of more than one chunk, then a body whose last bytes are gone from the disk: reading
  // past the headers would fail.
  std::vector<std::string> headers;
  for (int i = 0; i < 30; ++i) headers.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f'));
  headers.push_back("X-Relevant-When: true");
  std::string const body(8000, 'b');
  std::string const bytes = DigestFile({TextMessage("11", headers, body)});
  std::uint32_t const index = Load(bytes);
  MessageLocation const& entry = m_list->Entry(index);
  ASSERT_GT(entry.RangeEnd() - entry.RangeStart(), 4000u);
  ASSERT_LT(entry.RangeStart() + 1800, entry.RangeEnd());
  std::filesystem::resize_file(Data("file1"), entry.RangeStart() + 2100);
  EXPECT_TRUE(Evaluate(index).result.relevant);
  // The same file read whole fails.
  std::filesystem::resize_file(Data("file1"), entry.RangeStart() + 1000);
  EXPECT_THROW(Evaluate(index), MessageFileError);
}

TEST_F(RelevantMessages, AnInterruptionPassesToTheCaller) {
  std::uint32_t const index = LoadOne({"X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: true"});
  m_services.classes.interrupt = true;
  EXPECT_THROW(Evaluate(index), ControlAction);
  m_services.control.stopRequested = true;
  EXPECT_THROW(Evaluate(index), ControlAction);
  // The file was closed each time.
  EXPECT_EQ(m_list->Entry(index).File()->UseCount(), 0u);
}

TEST_F(RelevantMessages, AnInterruptionIsLoggedAsAnEntryOfTheSite) {
  std::filesystem::create_directories(Data("Logs"));
  zln_test::FakeEnvironment log(Data("Logs"));
  Log::SetEnvironment(&log);
  std::uint32_t const index = LoadOne({"X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: true"});
  m_services.classes.interrupt = true;
  EXPECT_THROW(Evaluate(index), ControlAction);
  Log::SetEnvironment(nullptr);
  std::string text;
  for (auto const& entry : std::filesystem::directory_iterator(Data("Logs"))) {
    std::ifstream in(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), {});
  }
  // The entry names the site and its locator, as every entry of a site does.
  EXPECT_NE(text.find("Content (http://relay.example/cgi-bin/content)"), std::string::npos) << text;
  EXPECT_NE(text.find("RelevantMessage: expression taking too long, file 'file1', corvane id 11"), std::string::npos)
      << text;
}

TEST_F(RelevantMessages, AMissingServiceIsNamed) {
  std::uint32_t const index = LoadOne({"X-Classify-Subsequent-Relevance: Targeting"});
  EvaluationServices::SetSubsequentRelevance(nullptr);
  EXPECT_THROW(Evaluate(index), NoEvaluationService);
  EXPECT_EQ(m_list->Entry(index).File()->UseCount(), 0u);
}

TEST_F(RelevantMessages, Version7ContentFollowsItsActionState) {
  struct V7Case {
    char const* name;
    std::vector<std::string> headers;
    MessageFlags flags;
    std::uint16_t activeCount;
    bool version3Offers;
    bool relevant;
    bool exhausted;
  };
  std::vector<V7Case> const cases = {
      {"a new applicable action becomes relevant", {"X-Relevant-When: true"}, 0, 0, false, true, false},
      {"an inapplicable one does not", {"X-Relevant-When: false"}, 0, 0, false, false, false},
      {"retries beyond the limit are exhausted", {"Action-Retry-Limit: 0"}, kMessageRelevant, 1, false, false, true},
      {"an offer in version-3 mode keeps its retries",
       {"Action-Retry-Limit: 0", "X-Offer: 1"}, kMessageRelevant, 1, true, false, false},
      {"an offer otherwise does not", {"Action-Retry-Limit: 0", "X-Offer: 1"}, kMessageRelevant, 1, false, false,
       true},
      {"a relevant action that has not run stays relevant", {"X-Relevant-When: true"}, kMessageRelevant, 0, false,
       true, false},
  };
  for (V7Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t const index = LoadOne(c.headers);
    MessageLocation& entry = m_list->Entry(index);
    entry.PatchFlags(entry.Flags() | kMessageActionContent70 | c.flags);
    NotationOf(index).Action().ActiveCount = c.activeCount;
    m_services.offers.version3 = c.version3Offers;
    RelevanceRecordResult const result = Evaluate(index);
    EXPECT_EQ(result.result.relevant, c.relevant);
    NotationReference const notation(entry);
    EXPECT_EQ((notation->Action().StateFlags & 0x800) != 0, c.exhausted);
  }
}

TEST_F(RelevantMessages, AVersion7GroupThatBecomesRelevantStartsItsChildrenOver) {
  for (bool const version7 : {true, false}) {
    SCOPED_TRACE(version7);
    std::uint32_t const index = Load(DigestFile({MultipartPart(
        "multipart/digest", "G", {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header", "X-Relevant-When: true"},
        {TextMessage("13", {"X-Action-Component-Type: Group SubAction"})})}));
    MessageLocation& header = m_list->Entry(index);
    if (version7) header.PatchFlags(header.Flags() | kMessageActionContent70);
    // Its one action is applicable.
    MessageLocation& child = m_list->Entry(index + 1);
    child.PatchFlags(child.Flags() | kMessageApplicable);
    RelevanceRecordResult const result = Evaluate(index);
    EXPECT_TRUE(result.result.relevant);
    EXPECT_TRUE(result.applicable);
    EXPECT_EQ(result.clearChildApplicability, version7);
    // It became relevant, so it is no longer only newly applicable.
    EXPECT_FALSE(result.becameApplicable);
  }
}

TEST_F(RelevantMessages, Version7ExpiryAsksRegistration) {
  for (bool const utc : {false, true}) {
    std::uint32_t const index = LoadOne({"Action-End-Time: expired", std::string("Action-Use-UTC: ") + (utc ? "1" : "0")});
    MessageLocation& entry = m_list->Entry(index);
    entry.PatchFlags(entry.Flags() | kMessageActionContent70);
    RelevanceRecordResult const result = Evaluate(index);
    EXPECT_TRUE(result.expired);
    EXPECT_FALSE(result.result.relevant);
    EXPECT_EQ(m_services.registration.askedUtc, utc);
  }
  EXPECT_EQ(m_services.registration.asked, (std::vector<std::string>{"expired", "expired"}));
}

TEST_F(RelevantMessages, ATryDelayHoldsARetryBack) {
  for (std::int64_t const sinceFalse : {-10, 30, 59, 61}) {
    SCOPED_TRACE(sinceFalse);
    std::uint32_t const index = LoadOne({"Action-Try-Delay: 60", "X-Relevant-When: true"});
    MessageLocation& entry = m_list->Entry(index);
    entry.PatchFlags(entry.Flags() | kMessageActionContent70);
    Notation& notation = NotationOf(index);
    notation.Action().FirstActiveCount = 1;
    notation.SetDateFalse(m_services.now - TimeInterval::FromSeconds(sinceFalse));
    RelevanceRecordResult const result = Evaluate(index);
    EXPECT_TRUE(result.tryDelayPresent);
    EXPECT_TRUE(result.applicable);
    EXPECT_EQ(result.result.relevant, sinceFalse > 60);
  }
}

TEST_F(RelevantMessages, TheRecordsSettleTheAdviceList) {
  RelevanceRecordSource records(*m_list);
  AdviceList::SetRelevanceRecords(&records);
  std::uint32_t const index = Load(DigestFile({TextMessage("11", {"X-Relevant-When: false"}), TextMessage("12")}),
                                   m_actionSite);
  m_list->Entry(index).SetRelevant(true, index, 0);
  bool tryDelay = true, completion = true, continueOnError = false;
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite, 11, tryDelay, completion, continueOnError), index);
  EXPECT_FALSE(m_list->Entry(index).Flag(kMessageRelevant));
  EXPECT_FALSE(tryDelay);
  EXPECT_FALSE(completion);
  EXPECT_TRUE(continueOnError);
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite, 12, tryDelay, completion, continueOnError), index + 1);
  EXPECT_TRUE(m_list->Entry(index + 1).Flag(kMessageRelevant));
}

}  // namespace relevant_message_test
