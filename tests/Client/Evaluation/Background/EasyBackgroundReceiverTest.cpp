#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Client/Evaluation/Background/EasyBackgroundReceiver.h"
#include "Client/Evaluation/Background/ResumeState.h"
#include "Client/Evaluation/ContentStore/AdviceListMaker.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "tests/Client/Evaluation/Background/EvaluationDoubles.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace easy_background_receiver_test {

using zln_test::DigestFile;
using zln_test::MimePart;
using zln_test::MultipartPart;
using zln_test::TextMessage;

constexpr InspectionFingerprint kNull = InspectionFingerprint::NotFingerprintable();

class BackgroundReading : public zln_test::AdviceListFolder {
 protected:
  MessageFile* Load(std::string const& bytes, Site* site = nullptr) {
    m_bytes = bytes;
    MessageFile* const file = SiteFile(site != nullptr ? site : m_contentSite, "file", bytes);
    Merge(file);
    return file;
  }
  // Walks the file as background evaluation does; true when the whole file was read.
  bool Walk(MessageFile* file, ResumeState& resume) {
    EasyBackgroundReceiver receiver(*m_list, resume);
    AdviceListMaker maker(receiver);
    // Never evaluated before: every message is due.
    EasyBackgroundReceiver::UpdateChangeTime(TimeInterval::FromSeconds(10));
    EasyBackgroundReceiver::ResetEvaluationTimes(TimeInterval(), TimeInterval::FromSeconds(20),
                                                 TimeInterval());
    maker.StartFile(*file);
    try {
      maker.Input().Receive(ConstData(std::string_view(m_bytes)));
      maker.End();
    } catch (SkipMessageFile const&) {
      maker.ReleaseAll();
      return false;
    }
    m_eligible = receiver.GetEligible();
    return true;
  }
  bool Walk(MessageFile* file) {
    ResumeState resume;
    return Walk(file, resume);
  }
  bool Relevant(std::uint32_t index) const { return m_list->Entry(index).Flag(kMessageRelevant); }
  // Reads the file through the receiver, last evaluated `last` into the day and now at `now`.
  void Read(EasyBackgroundReceiver& receiver, MessageFile* file, TimeInterval changed, TimeInterval last,
            TimeInterval now) {
    AdviceListMaker maker(receiver);
    EasyBackgroundReceiver::UpdateChangeTime(changed);
    EasyBackgroundReceiver::ResetEvaluationTimes(last, now, TimeInterval());
    maker.StartFile(*file);
    maker.Input().Receive(ConstData(std::string_view(m_bytes)));
    maker.End();
  }
  // Last evaluated 100 s into the day, now 200 s: a daily message is not due, the others are.
  void ReadWithinTheDay(EasyBackgroundReceiver& receiver, MessageFile* file) {
    Read(receiver, file, TimeInterval::FromSeconds(150), TimeInterval::FromSeconds(100),
         TimeInterval::FromSeconds(200));
  }
  // References that keep the entries' notations, as set here, in the cache during a walk.
  std::vector<std::unique_ptr<NotationReference>> Hold(std::uint32_t first, std::uint32_t last) {
    std::vector<std::unique_ptr<NotationReference>> held;
    for (std::uint32_t i = first; i <= last; ++i)
      held.push_back(std::make_unique<NotationReference>(m_list->Entry(i)));
    return held;
  }

  zln_test::InstalledServices m_services;
  std::string m_bytes;
  bool m_eligible = false;
};

TEST_F(BackgroundReading, EachMessageIsRecordedByItsRelevance) {
  MessageFile* const file =
      Load(DigestFile({TextMessage("11", {"X-Relevant-When: true"}),
                       TextMessage("12", {"X-Relevant-When: 1 = 2"}), TextMessage("13")}));
  ASSERT_TRUE(Walk(file));
  EXPECT_TRUE(Relevant(0));
  EXPECT_TRUE(Relevant(1));
  EXPECT_FALSE(Relevant(2));
  EXPECT_TRUE(Relevant(3));
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(m_list->Entry(i).Flag(kMessageBeenReceived)) << i;
    // Only version-7 content is ever applicable.
    EXPECT_FALSE(m_list->Entry(i).Flag(kMessageApplicable)) << i;
    EXPECT_FALSE(m_list->Entry(i).Flag(kMessageBecameApplicable)) << i;
  }
  // The evaluated message keeps the fingerprint its relevance rests on.
  EXPECT_NE(m_list->Entry(2).Fingerprint(), kNull);
}

TEST_F(BackgroundReading, APartUnderANonRelevantParentIsNotEvaluated) {
  MessageFile* const file = Load(DigestFile({
      MimePart({"X-Corvane-Id: 20", "X-Relevant-When: false"},
               MimePart({"X-Relevant-When: true", "Subject: inner"}, "inner text")),
      TextMessage("21", {"X-Relevant-When: true"}),
  }));
  ASSERT_EQ(m_list->EntryCount(), 4u);
  // Relevant before, it is recorded not relevant now.
  m_list->Entry(2).SetRelevant(true, 2, 0);
  ASSERT_TRUE(Walk(file));
  EXPECT_FALSE(Relevant(1));
  // Its own relevance would be true.
  EXPECT_FALSE(Relevant(2));
  EXPECT_EQ(m_list->Entry(2).Fingerprint(), kNull);
  EXPECT_TRUE(Relevant(3));
}

TEST_F(BackgroundReading, AFalseOuterPartClearsTheFileAndStopsReading) {
  MessageFile* const file =
      Load(MultipartPart("multipart/digest", "file-boundary", {"Subject: content", "X-Relevant-When: false"},
                         {TextMessage("11", {"X-Relevant-When: true"}), TextMessage("12")}));
  ASSERT_EQ(m_list->EntryCount(), 3u);
  for (std::uint32_t i = 1; i < 3; ++i) m_list->Entry(i).SetRelevant(true, i, 0);
  EXPECT_FALSE(Walk(file));
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(Relevant(i)) << i;
  // Nothing after the outer part was read.
  EXPECT_FALSE(m_list->Entry(1).Flag(kMessageBeenReceived));
}

TEST_F(BackgroundReading, ARelevantOuterPartIsReadWhole) {
  MessageFile* const file =
      Load(MultipartPart("multipart/digest", "file-boundary", {"Subject: content", "X-Relevant-When: true"},
                         {TextMessage("11", {"X-Relevant-When: true"})}));
  EXPECT_TRUE(Walk(file));
  EXPECT_TRUE(Relevant(1));
}

TEST_F(BackgroundReading, MessagesBeforeTheResumeOffsetArePassedOver) {
  MessageFile* const file = Load(DigestFile(
      {TextMessage("11", {"X-Relevant-When: true"}), TextMessage("12", {"X-Relevant-When: true"})}));
  ResumeState resume;
  resume.resumeOffset = m_list->Entry(1).RangeEnd();
  ASSERT_TRUE(Walk(file, resume));
  EXPECT_FALSE(Relevant(1));
  EXPECT_TRUE(Relevant(2));
  EXPECT_EQ(resume.resumeOffset, 0u);
  EXPECT_EQ(resume.currentOffset, m_list->Entry(0).RangeEnd());
}

TEST_F(BackgroundReading, AMessageNotDueIsLeftAlone) {
  MessageFile* const file =
      Load(DigestFile({TextMessage("11", {"X-Relevance-Evaluation-Period: 1 day", "X-Relevant-When: true"}),
                       TextMessage("12", {"X-Relevant-When: true"})}));
  ResumeState resume;
  EasyBackgroundReceiver receiver(*m_list, resume);
  ReadWithinTheDay(receiver, file);
  EXPECT_FALSE(Relevant(1));
  EXPECT_TRUE(Relevant(2));
  // The file's periods: a day before it was evaluated in the cycle, one second for the rest.
  EXPECT_EQ(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(), TimeInterval::FromSeconds(1));
  EXPECT_FALSE(receiver.GetEligible());
}

TEST_F(BackgroundReading, AStartActionIsNeverRelevantAndAnExpiredMessageIsNotEvaluated) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Action-Component-Type: Group StartAction", "X-Relevant-When: true"}),
      TextMessage("12", {"X-Classify-Subsequent-Relevance: Expiration", "X-Relevant-When: false",
                         "X-Classify-Subsequent-Relevance: Applicability", "X-Relevant-When: true"}),
  }));
  for (std::uint32_t i = 1; i < 3; ++i) m_list->Entry(i).SetBeenTargeted();
  m_list->Entry(1).SetApplicable(true);
  ASSERT_TRUE(Walk(file));
  EXPECT_FALSE(Relevant(1));
  // Not evaluated, it keeps the applicability it had.
  EXPECT_TRUE(m_list->Entry(1).Flag(kMessageApplicable));
  EXPECT_FALSE(Relevant(2));
  EXPECT_TRUE(m_list->Entry(2).Flag(kMessageExpired));
  EXPECT_EQ(m_list->Entry(2).Fingerprint(), kNull);
}

// Each message is decided by its own conditions alone, whichever conditions the messages before
// it brought, tested or left untested.
TEST_F(BackgroundReading, NoConditionOutlivesItsMessage) {
  std::string const targeting = "X-Classify-Subsequent-Relevance: Targeting";
  std::string const expiration = "X-Classify-Subsequent-Relevance: Expiration";
  std::string const applicability = "X-Classify-Subsequent-Relevance: Applicability";
  struct Case {
    std::vector<std::string> fields;
    bool beenTargeted;
    bool relevant;
    bool expired;
  };
  std::vector<Case> const cases = {
      // Not targeted before: the expiration is left untested.
      {{expiration, "X-Relevant-When: false", applicability, "X-Relevant-When: true"}, false, true, false},
      {{expiration, "X-Relevant-When: true", applicability, "X-Relevant-When: true"}, true, true, false},
      {{targeting, "X-Relevant-When: false", applicability, "X-Relevant-When: true"}, false, false, false},
      {{"X-Relevant-When: true"}, false, true, false},
      {{targeting, "X-Relevant-When: true", applicability, "X-Relevant-When: true"}, false, true, false},
      {{expiration, "X-Relevant-When: false", applicability, "X-Relevant-When: true"}, true, false, true},
      {{"X-Relevant-When: 1 = 2"}, false, false, false},
      {{expiration, "X-Relevant-When: true", applicability, "X-Relevant-When: true"}, true, true, false},
      // Targeted before, no longer now.
      {{targeting, "X-Relevant-When: false", applicability, "X-Relevant-When: true"}, true, false, false},
  };
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < cases.size(); ++i)
    messages.push_back(TextMessage(std::to_string(11 + i), cases[i].fields));
  MessageFile* const file = Load(DigestFile(messages));
  for (std::uint32_t i = 0; i < cases.size(); ++i)
    if (cases[i].beenTargeted) m_list->Entry(i + 1).SetBeenTargeted();
  ASSERT_TRUE(Walk(file));
  for (std::uint32_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Relevant(i + 1), cases[i].relevant) << i;
    EXPECT_EQ(m_list->Entry(i + 1).Flag(kMessageExpired), cases[i].expired) << i;
  }
}

TEST_F(BackgroundReading, AFileWithAMessageNotDueIsNotEligible) {
  MessageFile* const file = Load(
      DigestFile({TextMessage("11", {"X-Relevance-Evaluation-Period: 1 day", "X-Relevant-When: 1 = 2"})}));
  ResumeState resume;
  EasyBackgroundReceiver receiver(*m_list, resume);
  ReadWithinTheDay(receiver, file);
  // Its answer was not looked at again, so the file cannot be set aside on it.
  EXPECT_FALSE(receiver.GetEligible());
  // Not version-7 content, though it was not recorded.
  EXPECT_FALSE(m_list->Entry(1).Flag(kMessageActionContent70));
}

// A file can be set aside only on answers that rest on fingerprints.
TEST_F(BackgroundReading, AFileWithAMessageWithoutRelevanceIsNotEligible) {
  struct Case {
    std::vector<std::string> fields;
    bool eligible;
  };
  Case const cases[] = {
      {{"X-Relevant-When: 1 = 2"}, true},
      {{}, false},
  };
  for (Case const& c : cases) {
    m_list = std::make_unique<AdviceList>();
    MessageFile* const file = Load(DigestFile({TextMessage("11", c.fields)}));
    ASSERT_TRUE(Walk(file));
    EXPECT_EQ(m_eligible, c.eligible) << c.fields.size();
  }
}

// Under "IsOrWasRelevant" an action counts as targeted only once it is or was relevant.
TEST_F(BackgroundReading, IsOrWasRelevantHoldsBackTheTargetedMark) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                         "X-Report-Criteria: IsOrWasRelevant", "X-Relevant-When: false"}),
      TextMessage("12", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Relevant-When: false"}),
      TextMessage("13", {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                         "X-Report-Criteria: IsOrWasRelevant", "X-Relevant-When: true"}),
  }));
  ASSERT_TRUE(Walk(file));
  EXPECT_FALSE(m_list->Entry(1).Flag(kMessageBeenTargeted));
  EXPECT_TRUE(m_list->Entry(2).Flag(kMessageBeenTargeted));
  EXPECT_TRUE(m_list->Entry(3).Flag(kMessageBeenTargeted));
}

// A version-7 group waits for its sub-actions' applicability: the first that becomes applicable
// makes the waiting group relevant, and itself with it.
TEST_F(BackgroundReading, ASubActionThatBecomesApplicableMakesItsWaitingGroupRelevant) {
  MessageFile* const file = Load(DigestFile({
      MultipartPart(
          "multipart/digest", "G",
          {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header",
           "X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Relevant-When: true"},
          {TextMessage("13", {"X-Action-Component-Type: Group SubAction", "X-Relevant-When: true"})}),
  }));
  ASSERT_TRUE(Walk(file));
  EXPECT_TRUE(Relevant(1));
  EXPECT_TRUE(Relevant(2));
  for (std::uint32_t i = 1; i <= 2; ++i) EXPECT_TRUE(m_list->Entry(i).Flag(kMessageMultiActionGroup)) << i;
}

TEST_F(BackgroundReading, AGroupWhoseSubActionsAreNotApplicableIsNotRelevant) {
  MessageFile* const file = Load(DigestFile({
      MultipartPart(
          "multipart/digest", "G",
          {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header",
           "X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Relevant-When: true"},
          {TextMessage("13", {"X-Action-Component-Type: Group SubAction", "X-Relevant-When: false"})}),
  }));
  ASSERT_TRUE(Walk(file));
  EXPECT_TRUE(m_list->Entry(1).Flag(kMessageApplicable));
  EXPECT_FALSE(Relevant(1));
  EXPECT_FALSE(Relevant(2));
}

// An action tried as often as it may be is no longer applicable.
TEST_F(BackgroundReading, AnActionTriedAsOftenAsItMayBeIsNoLongerApplicable) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-Try-Limit: 1",
                         "X-Relevant-When: true"}),
      TextMessage("12", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-Try-Limit: 2",
                         "X-Relevant-When: true"}),
  }));
  auto const notations = Hold(1, 2);
  for (auto const& notation : notations) notation->Settable().Action().FirstActiveCount = 1;
  ASSERT_TRUE(Walk(file));
  EXPECT_FALSE(m_list->Entry(1).Flag(kMessageApplicable));
  EXPECT_TRUE(m_list->Entry(2).Flag(kMessageApplicable));
}

// An action retried beyond its limit is marked so in its state, and the mark goes once the
// limit allows more.
TEST_F(BackgroundReading, AnActionRetriedBeyondItsLimitIsMarkedExhausted) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-Retry-Limit: 1",
                         "X-Relevant-When: false"}),
      TextMessage("12", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-Retry-Limit: 5",
                         "X-Relevant-When: false"}),
  }));
  auto const notations = Hold(1, 2);
  for (auto const& notation : notations) {
    notation->Settable().Action().ActiveCount = 3;
    notation->Settable().Action().StateFlags |= ActionState::kRetriesExhausted;
  }
  notations[0]->Settable().Action().StateFlags &= ~ActionState::kRetriesExhausted;
  ASSERT_TRUE(Walk(file));
  EXPECT_NE((*notations[0])->Action().StateFlags & ActionState::kRetriesExhausted, 0);
  EXPECT_EQ((*notations[1])->Action().StateFlags & ActionState::kRetriesExhausted, 0);
}

// A container that has just become targeted is relevant for its parts: its targeting answer
// is not one the file could be set aside on.
TEST_F(BackgroundReading, ANewlyTargetedContainerAddsNothingToTheSideLine) {
  MessageFile* const file = Load(DigestFile({
      MultipartPart(
          "multipart/digest", "C",
          {"X-Corvane-Id: 20", "X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: true",
           "X-Classify-Subsequent-Relevance: Applicability", "X-Relevant-When: true"},
          {TextMessage("21", {"X-Relevant-When: 1 = 2"})}),
  }));
  ASSERT_EQ(m_list->EntryCount(), 3u);
  ResumeState resume;
  EasyBackgroundReceiver receiver(*m_list, resume);
  Read(receiver, file, TimeInterval::FromSeconds(10), TimeInterval(), TimeInterval::FromSeconds(20));
  EXPECT_TRUE(Relevant(1));
  EXPECT_TRUE(m_list->Entry(1).Flag(kMessageBeenTargeted));
  // Only the false leaf's answer is kept.
  EXPECT_EQ(receiver.SideLineState().Count(), 1u);
}

// Applicability rests on the guard only when the failure condition lets it be tested, and an
// action at its try limit that still runs is applicable without having become so anew.
TEST_F(BackgroundReading, ApplicabilityWaitsForTheFailureConditionAndTheTryLimit) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                         "X-Classify-Subsequent-Relevance: Failure", "X-Relevant-When: false",
                         "X-Classify-Subsequent-Relevance: Applicability", "X-Relevant-When: true"}),
      TextMessage("12", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-Try-Limit: 2",
                         "Action-Retry-Limit: 5", "X-Relevant-When: true"}),
  }));
  NotationReference notation(m_list->Entry(2));
  notation.Settable().Action().FirstActiveCount = 2;
  notation.Settable().Action().ActiveCount = 1;
  ASSERT_TRUE(Walk(file));
  EXPECT_FALSE(m_list->Entry(1).Flag(kMessageApplicable));
  EXPECT_TRUE(m_list->Entry(2).Flag(kMessageApplicable));
  EXPECT_FALSE(m_list->Entry(2).Flag(kMessageBecameApplicable));
  EXPECT_FALSE(Relevant(2));
}

TEST_F(BackgroundReading, AWalkMakesTheFilesSiteCurrent) {
  MessageFile* const file = Load(DigestFile({TextMessage("11", {"X-Relevant-When: true"})}));
  SiteMapHolder::SetCurrentSite(nullptr);
  ASSERT_TRUE(Walk(file));
  EXPECT_EQ(SiteMapHolder::GetCurrentSite(), m_contentSite->Entry());
  SiteMapHolder::SetCurrentSite(nullptr);
}

// Each sub-action sees its own group's wait, whatever the sub-action before it left.
TEST_F(BackgroundReading, ALaterSubActionStillSeesItsGroupWaiting) {
  MessageFile* const file = Load(DigestFile({
      MultipartPart(
          "multipart/digest", "G",
          {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header",
           "X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Relevant-When: true"},
          {TextMessage("13", {"X-Action-Component-Type: Group SubAction", "X-Relevant-When: false"}),
           TextMessage("14", {"X-Action-Component-Type: Group SubAction", "X-Relevant-When: true"})}),
  }));
  ASSERT_TRUE(Walk(file));
  EXPECT_TRUE(Relevant(1));
  EXPECT_FALSE(Relevant(2));
  EXPECT_TRUE(Relevant(3));
}

// A version-7 action left untargeted is not applicable, whatever it was before.
TEST_F(BackgroundReading, AnUntargetedVersion7ActionIsNotApplicable) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                         "X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: false",
                         "X-Classify-Subsequent-Relevance: Applicability", "X-Relevant-When: true"}),
  }));
  m_list->Entry(1).SetApplicable(true);
  ASSERT_TRUE(Walk(file));
  EXPECT_FALSE(Relevant(1));
  EXPECT_FALSE(m_list->Entry(1).Flag(kMessageApplicable));
}

// Only relevant analyses of an action site are marked again for their results to be read: a
// plain message that stays relevant keeps the notice the user cleared.
TEST_F(BackgroundReading, APlainMessageIsNotMarkedForAnalysis) {
  MessageFile* const file = Load(DigestFile({TextMessage("11", {"X-Relevant-When: true"})}), m_actionSite);
  m_list->Entry(1).SetRelevant(true, 1, 0);
  m_list->Entry(1).SetUserNotify(false);
  ASSERT_TRUE(Walk(file));
  EXPECT_TRUE(Relevant(1));
  EXPECT_FALSE(m_list->Entry(1).Flag(kMessageUserNotify));
}

// A file error met while reading closes the file again.
TEST_F(BackgroundReading, AFileErrorWhileReadingClosesTheFile) {
  MessageFile* const file = Load(DigestFile({
      MultipartPart("multipart/digest", "G", {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header"},
                    {TextMessage("13")}),
  }));
  m_list->Entry(1).PatchFlags(m_list->Entry(1).Flags() & ~kMessageMultiActionGroup);
  ResumeState resume;
  EasyBackgroundReceiver receiver(*m_list, resume);
  receiver.StartFile(*file);
  ASSERT_EQ(file->UseCount(), 0u);
  EXPECT_THROW(m_list->ReadAdviceFile(receiver), MessageFileError);
  EXPECT_EQ(file->UseCount(), 0u);
}

// A part with fields but no relevance of its own gives its parts the shortest period, not the
// period its parent gave it.
TEST_F(BackgroundReading, APartWithoutRelevanceGivesItsPartsTheShortestPeriod) {
  MessageFile* const file = Load(DigestFile({
      MultipartPart(
          "multipart/digest", "O",
          {"X-Corvane-Id: 20", "X-Relevant-When: true", "X-Relevance-Child-Evaluation-Period: 1 day"},
          {MultipartPart("multipart/digest", "I", {"Subject: inner"},
                         {TextMessage("22", {"X-Relevant-When: true"})})}),
  }));
  ASSERT_EQ(m_list->EntryCount(), 4u);
  ResumeState resume;
  EasyBackgroundReceiver receiver(*m_list, resume);
  ReadWithinTheDay(receiver, file);
  EXPECT_TRUE(Relevant(3));
}

// The end time of an action counts for version-7 actions only.
TEST_F(BackgroundReading, AVersion7ActionExpiresAtItsEndTime) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-End-Time: expired",
                         "X-Relevant-When: true"}),
      TextMessage("12", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-End-Time: later",
                         "X-Relevant-When: true"}),
      TextMessage("13", {"Action-End-Time: expired", "X-Relevant-When: true"}),
  }));
  m_list->Entry(3).SetBeenTargeted();
  ASSERT_TRUE(Walk(file));
  EXPECT_TRUE(m_list->Entry(1).Flag(kMessageExpired));
  EXPECT_FALSE(Relevant(1));
  EXPECT_FALSE(m_list->Entry(2).Flag(kMessageExpired));
  EXPECT_FALSE(m_list->Entry(3).Flag(kMessageExpired));
  EXPECT_TRUE(Relevant(3));
  EXPECT_EQ(m_services.registration.asked, (std::vector<std::string>{"expired", "later"}));
}

// A failed version-7 group whose action stopped on a line stays failed and is the action of
// interest, not tested for applicability; one that never ran is failed only while a child is.
TEST_F(BackgroundReading, AFailedGroupHeaderStaysFailedWhileItsActionStands) {
  for (std::int16_t const line : {0, 3}) {
    m_list = std::make_unique<AdviceList>();
    MessageFile* const file = Load(DigestFile({
        MultipartPart(
            "multipart/digest", "G",
            {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header",
             "X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Relevant-When: true"},
            {TextMessage("13", {"X-Action-Component-Type: Group SubAction", "X-Relevant-When: true"})}),
    }));
    ASSERT_TRUE(m_list->Entry(1).Flag(kMessageMultiActionGroup)) << line;
    m_list->Entry(1).SetFailed(true);
    {
      NotationReference notation(m_list->Entry(1));
      notation.Settable().Action().LastActiveLineNumber = line;
    }
    ASSERT_TRUE(Walk(file)) << line;
    EXPECT_EQ(m_list->Entry(1).Flag(kMessageFailed), line != 0) << line;
    EXPECT_EQ(m_list->Entry(1).Flag(kMessageApplicable), line == 0) << line;
  }
}

TEST_F(BackgroundReading, AnEntryOfAnotherFileIsAFileError) {
  MessageFile* const file = Load(DigestFile({TextMessage("11")}));
  // The list no longer matches the bytes.
  m_bytes = "X-Padding: moves every part\r\n" + m_bytes;
  EXPECT_THROW(Walk(file), MessageFileError);
}

// The timed tests name their message by its id: the longest one is written whole.
TEST_F(BackgroundReading, AMessageWithTheLongestIdIsTimedAndEvaluated) {
  MessageFile* const file = Load(DigestFile({TextMessage("18446744073709551615", {"X-Relevant-When: true"}),
                                             TextMessage("1", {"X-Relevant-When: false"})}));
  ASSERT_TRUE(Walk(file));
  EXPECT_EQ(m_list->Entry(1).Id(), 18446744073709551615u);
  EXPECT_TRUE(Relevant(1));
  EXPECT_FALSE(Relevant(2));
}

TEST_F(BackgroundReading, ACorvaneIdThatChangedIsCorrected) {
  MessageFile* const file = Load(DigestFile({TextMessage("11")}));
  m_list->Entry(1).SetCorvaneID(99);
  ASSERT_TRUE(Walk(file));
  EXPECT_EQ(m_list->Entry(1).Id(), 11u);
}

// Evaluation reads an id as the merge did, so the id the merge stored a message's state under
// stays the message's id: a long one is cut at the same length.
TEST_F(BackgroundReading, AnIdIsReadAsTheMergeReadIt) {
  std::string const zeros(30, '0');
  for (std::string const& id : {zeros + "427", std::string("1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8"), zeros + "12"}) {
    m_list = std::make_unique<AdviceList>();
    MessageFile* const file = Load(DigestFile({TextMessage(id, {"X-Relevant-When: true"})}));
    std::uint64_t const merged = m_list->Entry(1).Id();
    ASSERT_TRUE(Walk(file)) << id;
    EXPECT_EQ(m_list->Entry(1).Id(), merged) << id;
    NotationReference const notation(m_list->Entry(1));
    EXPECT_EQ(notation->CorvaneID(), merged) << id;
    EXPECT_TRUE(Relevant(1)) << id;
  }
}

// A part without a byte has an empty range; the walk passes it and evaluates what follows.
TEST_F(BackgroundReading, APartWithoutBytesIsWalkedPast) {
  MessageFile* const file = Load("Content-Type: multipart/digest; boundary=\"b\"\r\n\r\n--b\r\n--b\r\n" +
                                 TextMessage("7", {"X-Relevant-When: true"}) + "\r\n--b--\r\n");
  ASSERT_EQ(m_list->EntryCount(), 4u);
  ASSERT_EQ(m_list->Entry(1).RangeStart(), m_list->Entry(1).RangeEnd());
  ASSERT_TRUE(Walk(file));
  EXPECT_EQ(m_list->Entry(3).Id(), 7u);
  EXPECT_TRUE(Relevant(3));
  EXPECT_TRUE(m_list->Entry(3).Flag(kMessageBeenReceived));
}

TEST_F(BackgroundReading, TheHeadersSetTheContentBits) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Offer: 1", "X-Action-Suppress-Reporting: 1"}),
      TextMessage("12", {"X-Offer: 0", "X-Action-Suppress-Reporting: 2"}),
      TextMessage("13", {"X-Zelnor-Minimum-Required-Client-Version: 7.0"}),
      TextMessage(
          "14", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Include-In-Group-Applicability: FALSE"}),
      TextMessage("15", {"X-Zelnor-Minimum-Required-Client-Version: 6.9"}),
      // Not "false", though it differs only in its first letter.
      TextMessage(
          "16", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Include-In-Group-Applicability: talse"}),
      // "false" after a longer value, whose last letters it does not carry.
      TextMessage("17", {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                         "X-Include-In-Group-Applicability: falsely"}),
      TextMessage(
          "18", {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "X-Include-In-Group-Applicability: false"}),
  }));
  // The bits the reader sets, cleared first: the merging reader sets some of them too.
  MessageFlags const bits =
      kMessageOffer | kMessageSuppressReporting | kMessageActionContent70 | kMessageIncludeApplicability;
  for (std::uint32_t i = 1; i <= 8; ++i) m_list->Entry(i).PatchFlags(m_list->Entry(i).Flags() & ~bits);
  ASSERT_TRUE(Walk(file));
  MessageFlags const expected[] = {
      kMessageOffer | kMessageSuppressReporting,
      0,
      kMessageActionContent70 | kMessageIncludeApplicability,
      kMessageActionContent70,
      0,
      kMessageActionContent70 | kMessageIncludeApplicability,
      kMessageActionContent70 | kMessageIncludeApplicability,
      kMessageActionContent70,
  };
  for (std::uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(m_list->Entry(i).Flags() & bits, expected[i - 1]) << i;
}

TEST_F(BackgroundReading, AnApplicableActionRestsOnNoFingerprint) {
  MessageFile* const file = Load(DigestFile({
      TextMessage("11", {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                         "X-Relevant-When: computer name = \"x\" or true"}),
      TextMessage("12", {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                         "X-Relevant-When: computer name = \"nobody\""}),
  }));
  ASSERT_TRUE(Walk(file));
  EXPECT_TRUE(m_list->Entry(1).Flag(kMessageApplicable));
  EXPECT_EQ(m_list->Entry(1).Fingerprint(), kNull);
  EXPECT_FALSE(m_list->Entry(2).Flag(kMessageApplicable));
  EXPECT_NE(m_list->Entry(2).Fingerprint(), kNull);
}

// An action tried before waits out its try delay after it turned false: the delay runs on the
// evaluation clock from that date, up to and including its last second. An action never tried,
// or never false, does not wait.
TEST_F(BackgroundReading, ATriedActionWaitsOutItsTryDelay) {
  struct Case {
    std::int64_t secondsSinceFalse;
    bool everFalse;
    std::uint16_t firstActiveCount;
    bool relevant;
  };
  Case const cases[] = {
      {-10, true, 1, false}, {30, true, 1, false}, {60, true, 1, false},
      {61, true, 1, true},   {30, false, 1, true}, {30, true, 0, true},
  };
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    messages.push_back(TextMessage(
        std::to_string(11 + i),
        {"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-Try-Delay: 60", "X-Relevant-When: true"}));
  MessageFile* const file = Load(DigestFile(messages));
  std::vector<std::unique_ptr<NotationReference>> notations;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    notations.push_back(std::make_unique<NotationReference>(m_list->Entry(std::uint32_t(i + 1))));
    Notation& notation = notations.back()->Settable();
    notation.Action().FirstActiveCount = cases[i].firstActiveCount;
    notation.SetDateFalse(cases[i].everFalse
                              ? m_services.now - TimeInterval::FromSeconds(cases[i].secondsSinceFalse)
                              : Instant());
  }
  ASSERT_TRUE(Walk(file));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(m_list->Entry(std::uint32_t(i + 1)).Flag(kMessageApplicable)) << i;
    EXPECT_EQ(Relevant(std::uint32_t(i + 1)), cases[i].relevant) << i;
  }
}

// Every field the reader keeps reaches a receiver of its own, and a name of the same length
// that differs in its last letter is ignored.
TEST_F(BackgroundReading, EachFieldNameIsToldApart) {
  char const* const kept[] = {
      "x-offer",
      "content-type",
      "x-corvane-id",
      "site-context",
      "x-failed-when",
      "action-use-utc",
      "action-end-time",
      "action-try-limit",
      "action-try-delay",
      "x-report-criteria",
      "action-retry-limit",
      "x-success-criteria",
      "x-action-component-type",
      "x-action-suppress-reporting",
      "x-relevance-evaluation-period",
      "x-classify-subsequent-relevance",
      "x-include-in-group-applicability",
      "x-relevance-child-evaluation-period",
      "x-zelnor-minimum-required-client-version",
  };
  ResumeState resume;
  EasyBackgroundReceiver receiver(*m_list, resume);
  std::set<DataReceiver*> targets;
  for (char const* name : kept) {
    std::string text(name);
    DataReceiver* const target = &receiver.StartField(0, ConstData(std::string_view(text)));
    EXPECT_NE(target, &DataReceiver::Ignore()) << name;
    EXPECT_TRUE(targets.insert(target).second) << name;
    text.back() = text.back() == 'x' ? 'y' : 'x';
    EXPECT_EQ(&receiver.StartField(0, ConstData(std::string_view(text))), &DataReceiver::Ignore()) << text;
  }
  EXPECT_EQ(&receiver.StartField(0, ConstData(std::string_view("subject"))), &DataReceiver::Ignore());
}

TEST_F(BackgroundReading, AGroupHeaderOutsideAGroupIsAFileError) {
  MessageFile* const file = Load(DigestFile({
      MultipartPart("multipart/digest", "G", {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header"},
                    {TextMessage("13")}),
  }));
  ASSERT_TRUE(m_list->Entry(1).Flag(kMessageMultiActionGroup));
  ASSERT_TRUE(Walk(file));
  m_list->Entry(1).PatchFlags(m_list->Entry(1).Flags() & ~kMessageMultiActionGroup);
  EXPECT_THROW(Walk(file), MessageFileError);
}

}  // namespace easy_background_receiver_test
