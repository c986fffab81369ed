#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MergeBackgroundReceiver.h"
#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace merge_read_test {

using zln_test::DigestFile;
using zln_test::MimePart;
using zln_test::MultipartPart;
using zln_test::TextMessage;

constexpr MessageFlags kShape = kMessageLeaf | kMessageMultiActionGroup | kMessageAnalysis | kMessageComplete;

class MergeRead : public zln_test::AdviceListFolder {
 protected:
  MessageFile* Read(std::string const& name, std::string const& bytes) {
    m_bytes = bytes;
    MessageFile* const file = SiteFile(m_actionSite, name, bytes);
    Merge(file);
    return file;
  }
  std::uint16_t Kind(std::uint32_t index) {
    NotationReference const notation(m_list->Entry(index));
    return notation->Action().StateFlags & ActionState::kContentKind;
  }
  std::string At(std::uint32_t index, std::size_t length) const {
    return m_bytes.substr(m_list->Entry(index).RangeStart(), length);
  }
  std::string Before(std::uint32_t index, std::size_t length) const {
    std::uint32_t const end = m_list->Entry(index).RangeEnd();
    return m_bytes.substr(end - length, length);
  }

  std::string m_bytes;
};

// An id is read only while it fits: the longest numbers are checked digit by digit.
TEST(MessageId, AnIdIsItsDigitsOrNothing) {
  struct Case {
    char const* text;
    std::uint64_t id;
  };
  for (Case const c : {
           Case{"", 0},
           Case{"   ", 0},
           Case{"0", 0},
           Case{"12345", 12345},
           Case{" 12 34 ", 1234},
           Case{"12a", 0},
           Case{"-5", 0},
           Case{"9999999999999999999", 9999999999999999999u},
           Case{"0000000000000000000000012", 12},
           Case{"18446744073709551615", 18446744073709551615u},
           Case{"1844674407 3709551615", 18446744073709551615u},
           Case{"18446744073709551616", 0},
           Case{"18446744073709551620", 0},
           Case{"99999999999999999999", 0},
           Case{"184467440737095516150", 0},
       }) {
    EXPECT_EQ(MergeContentReceiver::ParseId(c.text), c.id) << '"' << c.text << '"';
  }
}

TEST_F(MergeRead, AFileOfEveryKindOfPartGivesItsEntries) {
  std::string const signature = MimePart({"Content-Type: application/pkcs7-signature", "X-Corvane-Id: 99"}, "SIG");
  Read("all", DigestFile({
                  TextMessage("11"),
                  MultipartPart("multipart/digest", "G", {"X-Corvane-Id: 12", "X-Action-Component-Type: Group Header"},
                                {TextMessage("13"), TextMessage("14")}),
                  MultipartPart("multipart/signed", "S", {"X-Corvane-Id: 15"},
                                {MimePart({"X-Corvane-Id: 16"}, "signed text"), signature},
                                "; protocol=\"application/pkcs7-signature\""),
                  MultipartPart("multipart/related", "R", {"X-Corvane-Id: 17"},
                                {MimePart({"Content-Type: text/plain"}, "analysis text")},
                                "; type=\"application/x-zelnor-itclient-analysis\""),
                  MimePart({"X-Corvane-Id: 18"}, MimePart({"Subject: inner"}, "inner text")),
              }));
  struct Expected {
    std::uint64_t id;
    std::uint32_t parentOffset;
    MessageFlags shape;
    char const* startsWith;
    char const* endsWith;
    std::uint16_t kind;
  } const expected[] = {
      {0, 0, kMessageComplete, "Content-Type: multipart/digest", "--file-boundary--\r\n", 0x20},
      {11, 1, kMessageLeaf | kMessageComplete, "Content-Type: text/plain\r\nX-Corvane-Id: 11", "body of the message", 0x20},
      {12, 2, kMessageMultiActionGroup | kMessageComplete, "Content-Type: multipart/digest; boundary=\"G\"", "--G--\r\n", 0x20},
      {13, 1, kMessageLeaf | kMessageMultiActionGroup | kMessageComplete, "Content-Type: text/plain\r\nX-Corvane-Id: 13",
       "body of the message", 0x20},
      {14, 2, kMessageLeaf | kMessageMultiActionGroup | kMessageComplete, "Content-Type: text/plain\r\nX-Corvane-Id: 14",
       "body of the message", 0x20},
      {15, 5, kMessageComplete, "Content-Type: multipart/signed", "--S--\r\n", 0x20},
      {16, 1, kMessageLeaf | kMessageComplete, "X-Corvane-Id: 16\r\n\r\nsigned text", "signed text", 0x20},
      {17, 7, kMessageLeaf | kMessageAnalysis | kMessageComplete, "Content-Type: multipart/related", "--R--\r\n", 0x40},
      {18, 8, kMessageComplete, "X-Corvane-Id: 18", "inner text", 0x20},
      {0, 1, kMessageLeaf | kMessageComplete, "Subject: inner", "inner text", 0x20},
  };
  ASSERT_EQ(m_list->EntryCount(), std::size(expected));
  for (std::uint32_t i = 0; i < std::size(expected); ++i) {
    Expected const& e = expected[i];
    MessageLocation const& entry = m_list->Entry(i);
    EXPECT_EQ(entry.Id(), e.id) << i;
    EXPECT_EQ(entry.Ordinal(), i);
    EXPECT_EQ(entry.ParentOffset(), e.parentOffset) << i;
    EXPECT_EQ(entry.Flags() & kShape, e.shape) << i;
    EXPECT_EQ(At(i, std::string(e.startsWith).size()), e.startsWith) << i;
    EXPECT_EQ(Before(i, std::string(e.endsWith).size()), e.endsWith) << i;
    EXPECT_EQ(Kind(i), e.kind) << i;
    EXPECT_EQ(entry.Fingerprint(), InspectionFingerprint::NotFingerprintable()) << i;
    if (e.parentOffset != 0) {
      MessageLocation const& parent = m_list->Entry(i - e.parentOffset);
      EXPECT_GE(entry.RangeStart(), parent.RangeStart()) << i;
      EXPECT_LE(entry.RangeEnd(), parent.RangeEnd()) << i;
    }
  }
  EXPECT_TRUE(m_list->IsMultiActionGroupLeader(2));
  EXPECT_TRUE(m_list->IsSubAction(4));
  EXPECT_EQ(m_list->StartFile(*m_list->Entry(0).File()), 0u);
}

struct HeaderCase {
  char const* name;
  std::vector<std::string> headers;
  MessageFlags mask;
  MessageFlags expected;
  std::uint64_t id = 1;
};

TEST_F(MergeRead, TheIdentifyingHeadersOfAMessage) {
  std::string const longId = std::string(30, '0') + "427";
  HeaderCase const cases[] = {
      {"lower-case group header", {"X-Action-Component-Type: group header"}, kMessageMultiActionGroup, 0},
      {"group header", {"X-Action-Component-Type: Group Header"}, kMessageMultiActionGroup, kMessageMultiActionGroup},
      {"FALSE excludes", {"X-Include-In-Group-Applicability: FALSE"}, kMessageIncludeApplicability, 0},
      {"false excludes", {"X-Include-In-Group-Applicability: false"}, kMessageIncludeApplicability, 0},
      {"no includes", {"X-Include-In-Group-Applicability: no"}, kMessageIncludeApplicability,
       kMessageIncludeApplicability},
      {"absent includes", {}, kMessageIncludeApplicability, kMessageIncludeApplicability},
      {"offer 2", {"X-Offer: 2"}, kMessageOffer, 0},
      {"offer 1", {"X-Offer: 1"}, kMessageOffer, kMessageOffer},
      {"offer with spaces", {"X-Offer:  1 "}, kMessageOffer, kMessageOffer},
      {"offer not a number", {"X-Offer: 1x"}, kMessageOffer, 0},
      {"suppressed", {"X-Action-Suppress-Reporting: 1"}, kMessageSuppressReporting, kMessageSuppressReporting},
      {"suppress 0", {"X-Action-Suppress-Reporting: 0"}, kMessageSuppressReporting, 0},
      {"urgent", {"X-Corvane-Urgent: true"}, kMessageUrgent, kMessageUrgent},
      {"urgent in capitals", {"X-Corvane-Urgent: TRUE"}, kMessageUrgent, 0},
      {"version 7", {"X-Zelnor-Minimum-Required-Client-Version: 7.0"}, kMessageActionContent70, kMessageActionContent70},
      {"version 9.1", {"X-Zelnor-Minimum-Required-Client-Version: 9.1.2"}, kMessageActionContent70,
       kMessageActionContent70},
      {"version 6.9", {"X-Zelnor-Minimum-Required-Client-Version: 6.9"}, kMessageActionContent70, 0},
      {"a long id is cut", {"X-Corvane-Id: " + longId}, 0, 0, 42},
      {"an id of letters", {"X-Corvane-Id: 12ab"}, 0, 0, 0},
      {"an id with spaces", {"X-Corvane-Id: 1 2"}, 0, 0, 12},
      {"an id beyond 64 bits", {"X-Corvane-Id: 18446744073709551616"}, 0, 0, 0},
      {"the largest id", {"X-Corvane-Id: 18446744073709551615"}, 0, 0, 18446744073709551615u},
  };
  for (HeaderCase const& c : cases) {
    m_list = std::make_unique<AdviceList>();
    std::vector<std::string> headers = c.headers;
    bool const hasId = std::any_of(headers.begin(), headers.end(),
                                   [](std::string const& h) { return h.rfind("X-Corvane-Id", 0) == 0; });
    if (!hasId) headers.push_back("X-Corvane-Id: 1");
    headers.insert(headers.begin(), "Content-Type: text/plain");
    Read(std::string("case") + std::to_string(&c - cases), DigestFile({MimePart(headers, "text")}));
    ASSERT_EQ(m_list->EntryCount(), 2u) << c.name;
    EXPECT_EQ(m_list->Entry(1).Flags() & c.mask, c.expected) << c.name;
    EXPECT_EQ(m_list->Entry(1).Id(), c.id) << c.name;
  }
}

TEST_F(MergeRead, AGroupsChildrenInheritItsGroupAndContentVersion) {
  struct Case {
    char const* name;
    std::vector<std::string> leader;
    std::vector<std::string> child;
    MessageFlags childFlags;
  } const cases[] = {
      {"inherited", {"X-Action-Component-Type: Group Header", "X-Zelnor-Minimum-Required-Client-Version: 7.0"},
       {"X-Action-Component-Type: none", "X-Zelnor-Minimum-Required-Client-Version: 6.0"},
       kMessageMultiActionGroup | kMessageActionContent70},
      {"lower-case header in a group", {"X-Action-Component-Type: Group Header"},
       {"X-Action-Component-Type: group header"}, kMessageMultiActionGroup},
      {"no group", {"X-Action-Component-Type: group header"}, {"X-Zelnor-Minimum-Required-Client-Version: 7"},
       kMessageActionContent70},
  };
  for (Case const& c : cases) {
    m_list = std::make_unique<AdviceList>();
    std::vector<std::string> child = c.child;
    child.insert(child.begin(), "Content-Type: text/plain");
    Read(std::string("group") + std::to_string(&c - cases),
         DigestFile({MultipartPart("multipart/digest", "G", c.leader, {MimePart(child, "sub-action")})}));
    ASSERT_EQ(m_list->EntryCount(), 3u) << c.name;
    EXPECT_EQ(m_list->Entry(2).Flags() & (kMessageMultiActionGroup | kMessageActionContent70), c.childFlags) << c.name;
  }
}

TEST_F(MergeRead, TheContentKindIsRecordedInTheNotation) {
  zln_test::FixedFillerFactory fillers;
  struct Case {
    char const* name;
    std::string part;
    bool analysisTemplate, actionContent;
    std::uint16_t kind;
    bool analysis;
  } const cases[] = {
      {"related analysis",
       MultipartPart("multipart/related", "R", {}, {TextMessage("2")}, "; type=\"application/x-zelnor-itclient-analysis\""),
       false, false, 0x40, true},
      {"related analysis in capitals",
       MultipartPart("multipart/related", "R", {}, {TextMessage("2")}, "; type=\"APPLICATION/X-ZELNOR-ITCLIENT-ANALYSIS\""),
       false, false, 0x20, true},
      {"analysis content", MimePart({"Content-Type: application/x-zelnor-itclient-analysis"}, "a"), false, false, 0x08,
       false},
      {"template", MultipartPart("multipart/related", "R", {}, {TextMessage("2")}), true, false, 0x80, false},
      {"action", MultipartPart("multipart/related", "R", {}, {TextMessage("2")}), false, true, 0x10, false},
      {"template before action", MultipartPart("multipart/related", "R", {}, {TextMessage("2")}), true, true, 0x80,
       false},
      {"plain", TextMessage("2"), false, false, 0x20, false},
  };
  MergeContentReceiver::SetFillerFactory(&fillers);
  for (Case const& c : cases) {
    m_list = std::make_unique<AdviceList>();
    fillers.analysisTemplate = c.analysisTemplate;
    fillers.actionContent = c.actionContent;
    Read(std::string("kind") + std::to_string(&c - cases), DigestFile({c.part}));
    ASSERT_EQ(m_list->EntryCount(), 2u) << c.name;
    EXPECT_EQ(Kind(1), c.kind) << c.name;
    EXPECT_EQ(m_list->Entry(1).Flag(kMessageAnalysis), c.analysis) << c.name;
  }
  // Every related body but the one of the analysis type exactly went to a filler.
  EXPECT_EQ(fillers.made, 4);
}

TEST_F(MergeRead, AKindAlreadyRecordedIsNotRecordedAgain) {
  MessageFile* const file = Read("again", DigestFile({TextMessage("2")}));
  NotationHolder holder;
  m_actionSite->SetChanged(false);
  m_list->AdviceTransferEnd(false, false, false, false, holder, 1, m_list->Entry(1).RangeEnd());
  EXPECT_EQ(Kind(1), 0x20);
  EXPECT_FALSE(m_actionSite->Changed());
  m_list->AdviceTransferEnd(false, false, false, true, holder, 1, m_list->Entry(1).RangeEnd());
  EXPECT_EQ(Kind(1), 0x30);
  EXPECT_TRUE(m_actionSite->Changed());
  EXPECT_EQ(file->FirstAdviceIndex(), 0u);
}

// An action whose state asks to hear that its relevance ended is told so when its content is
// gathered again; a plain message with that state is not an action and is never handed over.
TEST_F(MergeRead, OnlyAnActionHearsThatItIsNoLongerRelevant) {
  Read("handover", DigestFile({TextMessage("2")}));
  {
    NotationReference notation(m_list->Entry(1));
    notation.Settable().Action().StateFlags |= 0x1000;
  }
  NotationHolder holder;
  m_actions.added.clear();
  m_list->AdviceTransferEnd(false, false, false, false, holder, 1, m_list->Entry(1).RangeEnd());
  ASSERT_FALSE(m_list->Entry(1).Flag(kMessageRelevant));
  EXPECT_TRUE(m_actions.added.empty());
  m_list->AdviceTransferEnd(false, false, false, true, holder, 1, m_list->Entry(1).RangeEnd());
  ASSERT_EQ(m_actions.added.size(), 1u);
  EXPECT_EQ(m_actions.added[0].index, 1u);
}

TEST_F(MergeRead, TheBackgroundReaderHoldsAndCommitsItsOwnNotations) {
  MessageFile* const file = SiteFile(m_actionSite, "background", DigestFile({TextMessage("5"), TextMessage("6")}));
  MergeBackgroundReceiver receiver(*m_list);
  EXPECT_EQ(receiver.Holder(), nullptr);
  receiver.StartFile(*file);
  ASSERT_NE(receiver.Holder(), nullptr);
  ASSERT_TRUE(m_list->ReadAdviceFile(receiver));
  // Read to its end, the reader committed and released its holder.
  EXPECT_EQ(receiver.Holder(), nullptr);
  EXPECT_TRUE(receiver.Invalid());
  ASSERT_EQ(m_list->EntryCount(), 3u);
  EXPECT_EQ(m_list->Entry(2).Id(), 6u);
}

// A part without a single byte (nothing between two boundary lines, or a message that encloses
// an empty one) has a range that ends where it starts. Its notation is stored and read back like
// any other, so the file merges and the messages after it get their entries.
TEST_F(MergeRead, APartWithoutBytesIsMergedLikeAnyOther) {
  struct Case {
    char const* name;
    std::string parts;
    std::uint32_t emptyEntry;
  } const cases[] = {
      {"boundary after boundary", "--b\r\n--b\r\n", 1},
      {"only the line break before the boundary", "--b\r\n\r\n--b\r\n", 1},
      {"an empty header and no body", "--b\r\n\r\n\r\n--b\r\n", 2},
      {"an enclosed message without bytes", "--b\r\nContent-Type: message/rfc822\r\n\r\n--b\r\n", 2},
  };
  for (Case const& c : cases) {
    m_list = std::make_unique<AdviceList>();
    std::string const bytes =
        "Content-Type: multipart/digest; boundary=\"b\"\r\n\r\n" + c.parts + TextMessage("7") + "\r\n--b--\r\n";
    ASSERT_NO_THROW(Read(std::string("empty") + std::to_string(&c - cases), bytes)) << c.name;
    ASSERT_EQ(m_list->EntryCount(), 4u) << c.name;
    MessageLocation const& empty = m_list->Entry(c.emptyEntry);
    EXPECT_EQ(empty.RangeStart(), empty.RangeEnd()) << c.name;
    EXPECT_TRUE(empty.Flag(kMessageComplete)) << c.name;
    EXPECT_EQ(m_list->Entry(3).Id(), 7u) << c.name;
    EXPECT_EQ(At(3, 24), "Content-Type: text/plain") << c.name;
    // Every record reads back from the notation storage, not from the cache.
    NotationCache::TheNotationCache().ReleaseAll();
    for (std::uint32_t i = 0; i < m_list->EntryCount(); ++i) {
      std::optional<NotationReference> notation;
      ASSERT_NO_THROW(notation.emplace(m_list->Entry(i))) << c.name << ' ' << i;
      EXPECT_EQ((*notation)->LocationData().rangeEnd, m_list->Entry(i).RangeEnd()) << c.name << ' ' << i;
    }
  }
}

}  // namespace merge_read_test
