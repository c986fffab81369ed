#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Formats/XML/XMLTreeParser.h"

namespace uitoclienttest {

UIText T(char const* text) { return UIText(UTF8Ref(text)); }

template <typename Message>
std::string Document(Message const& message) {
  return std::string(AsStringView(ConvertToUIToClientXML(message).Ref()));
}

std::unique_ptr<XMLElement> Element(std::string const& inner) {
  return SimpleXML::ParseXMLToTree(UTF8Ref("<M>" + inner + "</M>"));
}

template <typename Message>
Message Read(std::string const& inner, Message defaults = {}) {
  XMLLoad(*Element(inner), defaults);
  return defaults;
}

// Written, parsed and read back, a message writes the same document again.
template <typename Message>
void ExpectRoundTrip(Message const& message) {
  std::string const first = Document(message);
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(first));
  ASSERT_EQ(AsStringView(root->Name()), "UIToClient");
  ASSERT_EQ(root->Children().size(), 1u);
  EXPECT_EQ(AsStringView(root->Children().front().Name()), Message::kElement);
  Message const back = LoadMessage<Message>(root->Children().front());
  EXPECT_EQ(Document(back), first) << Message::kElement;
}

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(UIToClientDocumentTest, OneAnswerAndAListOfAnswers) {
  ActionTaken taken;
  taken.id = 7;
  taken.isOffer = true;
  EXPECT_EQ(Document(taken),
            std::string(kDeclaration) +
                "\n<UIToClient>\n\t<ActionTaken>\n\t\t<IsCancel>false</IsCancel>\n\t\t<IsOffer>true"
                "</IsOffer>\n\t\t<ID>7</ID>\n\t</ActionTaken>\n</UIToClient>");
  ActionTaken second;
  second.id = 8;
  second.isCancel = true;
  second.SetOriginator(UTF8Ref("ChildUI"));
  std::string const list =
      std::string(AsStringView(ConvertToUIToClientXML(std::vector{taken, second}).Ref()));
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(list));
  ASSERT_EQ(root->Children().size(), 2u);
  ActionTaken const back = LoadMessage<ActionTaken>(*std::next(root->Children().begin()));
  EXPECT_EQ(back.id, 8u);
  EXPECT_TRUE(back.isCancel);
  EXPECT_FALSE(back.isOffer);
  EXPECT_TRUE(back.IsFromChildUI());
  EXPECT_FALSE(LoadMessage<ActionTaken>(root->Children().front()).IsFromChildUI());
}

TEST(UIToClientDocumentTest, EveryClassReadsBackWhatItWrote) {
  NullOr<UIText> const child(T("ChildUI"));
  ReadyForData ready;
  ready.protocolVersionMin = 1;
  ready.newProtocolVersionMax = 3;
  ready.clientUIPid = -4242;
  ExpectRoundTrip(ready);
  ActionTaken taken;
  taken.id = 18446744073709551615ull;
  taken.SetOriginator(UTF8Ref("x & <y>"));
  ExpectRoundTrip(taken);
  RemindTime remind;
  remind.timeObject = TimeObject(Instant(1'797'346'800'000'000), TimeZone(-5 * 3600));
  ExpectRoundTrip(remind);
  RemindInterval interval;
  interval.timeInterval = TimeInterval(90'000'000);
  interval.originator = child;
  ExpectRoundTrip(interval);
  ClientUIVisibility visibility;
  visibility.visible = true;
  ExpectRoundTrip(visibility);
  ExpectRoundTrip(DescriptionRequest(5, child));
  ExpectRoundTrip(HideOfferMessage(6));
  ExpectRoundTrip(LoadRequest(T("cid:load?page=a.html"), T("Dashboard")));
  ExpectRoundTrip(RequestActionHistory(ProgressID{9, 3}, child));
  RequestHistoryRange range;
  range.rangeEnd = TimeObject(Instant(1'797'346'800'000'000), TimeZone(0));
  ExpectRoundTrip(range);
  ExpectRoundTrip(ActionProgressRequest(10, {}));
  ExpectRoundTrip(DownloadProgressRequest(11, child));
  ActionRetry retry;
  retry.id = 12;
  ExpectRoundTrip(retry);
  UILogMessage log;
  log.message = T("started");
  log.isDebug = true;
  ExpectRoundTrip(log);
  ExpectRoundTrip(ClientUIErrorMessage(ClientUIErrorMessage::kTranscodeError, T("bad bytes")));
  ActivityTracking activity;
  activity.eventTime = TimeInterval(1'000'000);
  activity.eventType = ActivityTracking::kIdle;
  ExpectRoundTrip(activity);
  ChildUIAppState state;
  state.failed = true;
  ExpectRoundTrip(state);
}

TEST(UIToClientDocumentTest, TheChildProgramsStateIsOneFlagTheAgentReads) {
  ChildUIAppState state;
  state.failed = true;
  std::string const text(AsStringView(ConvertToUIToClientXML(state).Ref()));
  EXPECT_NE(text.find("<UIToClient>"), std::string::npos) << text;
  EXPECT_NE(text.find("<ChildUIAppState>"), std::string::npos) << text;
  EXPECT_NE(text.find("<failed>true</failed>"), std::string::npos) << text;
  state.failed = false;
  std::string const success(AsStringView(ConvertToUIToClientXML(state).Ref()));
  EXPECT_NE(success.find("<failed>false</failed>"), std::string::npos) << success;
}

TEST(UIToClientReaderTest, AnElementWithoutChildrenGivesZeroFalseEmptyAndAbsent) {
  ReadyForData const ready = Read<ReadyForData>("");
  EXPECT_EQ(ready.protocolVersionMin + ready.protocolVersionMax + ready.newProtocolVersionMin +
                ready.newProtocolVersionMax,
            0u);
  EXPECT_EQ(ready.clientUIPid, 0);
  ActionTaken const taken = Read<ActionTaken>("");
  EXPECT_FALSE(taken.isCancel);
  EXPECT_FALSE(taken.isOffer);
  EXPECT_EQ(taken.id, 0u);
  EXPECT_TRUE(taken.originator.IsNull());
  EXPECT_FALSE(Read<ClientUIVisibility>("").visible);
  EXPECT_EQ(Read<RemindInterval>("").timeInterval.Microseconds(), 0);
  EXPECT_TRUE(Read<RemindTime>("").timeObject == TimeObject());
  RequestHistoryRange const range = Read<RequestHistoryRange>("");
  EXPECT_TRUE(range.rangeStart == TimeObject());
  EXPECT_TRUE(range.rangeEnd == TimeObject());
  EXPECT_EQ(Read<RequestActionHistory>("").progressID, (ProgressID{0, 0}));
  EXPECT_EQ(Read<DescriptionRequest>("").id + Read<HideOfferMessage>("").id +
                Read<ActionProgressRequest>("").id + Read<DownloadProgressRequest>("").id +
                Read<ActionRetry>("").id,
            0u);
  LoadRequest const load = Read<LoadRequest>("");
  EXPECT_TRUE(load.href.empty());
  EXPECT_TRUE(load.tabID.empty());
  UILogMessage const log = Read<UILogMessage>("");
  EXPECT_TRUE(log.message.empty());
  EXPECT_FALSE(log.isDebug);
  ClientUIErrorMessage const error = Read<ClientUIErrorMessage>("");
  EXPECT_EQ(error.errorCode, 0u);
  EXPECT_TRUE(error.debugString.empty());
  ActivityTracking const activity = Read<ActivityTracking>("");
  EXPECT_EQ(activity.eventTime.Microseconds(), 0);
  EXPECT_EQ(activity.eventType, 0u);
}

TEST(UIToClientReaderTest, BooleansAreFalseOnlyForZeroAndLowerCaseFalse) {
  struct Case {
    char const* text;
    bool expected;
  };
  for (Case const& c : std::vector<Case>{{"False", true},
                                         {"false", false},
                                         {"0", false},
                                         {"", true},
                                         {"1", true},
                                         {"true", true},
                                         {"no", true},
                                         {"FALSE", true}}) {
    ClientUIVisibility const read =
        Read<ClientUIVisibility>(std::string("<visible>") + c.text + "</visible>");
    EXPECT_EQ(read.visible, c.expected) << '"' << c.text << '"';
  }
}

TEST(UIToClientReaderTest, DefaultsStayLastPlainChildCountsFirstOriginatorCounts) {
  ReadyForData defaults;
  defaults.protocolVersionMin = defaults.protocolVersionMax = defaults.newProtocolVersionMin =
      defaults.newProtocolVersionMax = 1;
  ReadyForData const bare = Read<ReadyForData>("", defaults);
  EXPECT_EQ(bare.protocolVersionMin, 1u);
  EXPECT_EQ(bare.newProtocolVersionMax, 1u);
  EXPECT_EQ(bare.clientUIPid, 0);
  EXPECT_EQ(Read<ReadyForData>("<ClientUIPid>4242</ClientUIPid><Unknown>x</Unknown>", defaults).clientUIPid,
            4242);

  ActionTaken const twice =
      Read<ActionTaken>("<ID>1</ID><ID>2</ID><Originator>ChildUI</Originator><Originator>Other</Originator>");
  EXPECT_EQ(twice.id, 2u);
  EXPECT_TRUE(twice.IsFromChildUI());
  EXPECT_FALSE(
      Read<ActionTaken>("<Originator>Other</Originator><Originator>ChildUI</Originator>").IsFromChildUI());
  EXPECT_FALSE(Read<ActionTaken>("<Originator>childui</Originator>").IsFromChildUI());
  EXPECT_FALSE(Read<ActionTaken>("<originator>ChildUI</originator>").IsFromChildUI());
  // A present originator that the element lacks becomes absent.
  ActionTaken relayed;
  relayed.SetOriginator(UTF8Ref("ChildUI"));
  EXPECT_TRUE(Read<ActionTaken>("", relayed).originator.IsNull());

  ActivityTracking tracking;
  tracking.eventType = ActivityTracking::kActive;
  ActivityTracking const untyped = Read<ActivityTracking>("<EventTime>PT2S</EventTime>", tracking);
  EXPECT_EQ(untyped.eventType, 101u);
  EXPECT_EQ(untyped.eventTime.Microseconds(), 2'000'000);
  EXPECT_EQ(Read<RemindInterval>("<TimeInterval>PT1M</TimeInterval>").timeInterval.Microseconds(),
            60'000'000);
  RemindTime const remind = Read<RemindTime>("<TimeObject>Tue, 15 Dec 2026 10:00:00 -0500</TimeObject>");
  EXPECT_EQ(Instant(remind.timeObject).Microseconds(), 1'797'346'800'000'000);
  RequestActionHistory const history =
      Read<RequestActionHistory>("<ProgressID><ID>44</ID><TryCount>2</TryCount></ProgressID>");
  EXPECT_EQ(history.progressID.id, 44u);
  EXPECT_EQ(history.progressID.tryCount, 2u);
  LoadRequest const load = Read<LoadRequest>("<HREF>a.html</HREF><TabID>Offers</TabID>");
  EXPECT_EQ(AsStringView(load.href.Ref()), "a.html");
  EXPECT_EQ(AsStringView(load.tabID.Ref()), "Offers");
}

TEST(UIToClientReaderTest, NumeralsAreCheckedForTheirWidth) {
  EXPECT_EQ(Read<ClientUIErrorMessage>("<ErrorCode>4294967295</ErrorCode>").errorCode, 4294967295u);
  EXPECT_THROW(Read<ClientUIErrorMessage>("<ErrorCode>4294967296</ErrorCode>"), NumeralTooLarge);
  EXPECT_THROW(Read<ActivityTracking>("<EventType>4294967296</EventType>"), NumeralTooLarge);
  EXPECT_THROW(Read<ReadyForData>("<ProtocolVersionMax>4294967296</ProtocolVersionMax>"), NumeralTooLarge);
  EXPECT_THROW(Read<ReadyForData>("<NewProtocolVersionMin>99999999999</NewProtocolVersionMin>"),
               NumeralTooLarge);
  EXPECT_EQ(Read<ActionTaken>("<ID>18446744073709551615</ID>").id, 18446744073709551615ull);
  EXPECT_THROW(Read<ActionTaken>("<ID>18446744073709551616</ID>"), NumeralTooLarge);
  EXPECT_THROW(Read<ActionTaken>("<ID></ID>"), NotANumeral);
  EXPECT_THROW(Read<ActionTaken>("<ID>-1</ID>"), NotANumeral);
  EXPECT_EQ(Read<ReadyForData>("<ClientUIPid>-7</ClientUIPid>").clientUIPid, -7);
  EXPECT_EQ(Read<ReadyForData>("<ClientUIPid>+7</ClientUIPid>").clientUIPid, 7);
  EXPECT_THROW(Read<ReadyForData>("<ClientUIPid>-</ClientUIPid>"), NotANumeral);
  EXPECT_THROW(Read<ReadyForData>("<ClientUIPid>9223372036854775808</ClientUIPid>"), NumeralTooLarge);
  EXPECT_THROW(Read<RequestActionHistory>("<ProgressID><TryCount>65536</TryCount></ProgressID>"),
               NumeralTooLarge);
  EXPECT_THROW(Read<RemindInterval>("<TimeInterval>soon</TimeInterval>"), std::exception);
}

}  // namespace uitoclienttest
