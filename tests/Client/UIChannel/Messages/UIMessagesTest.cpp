#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Formats/XML/XMLTreeParser.h"
#include "tests/TestRoot.h"

namespace {

UIText T(char const* text) { return UIText(UTF8Ref(text)); }

template <typename Message>
std::string Document(Message const& message) {
  return std::string(AsStringView(ConvertToXML(message).Ref()));
}

// The message element of a document.
std::unique_ptr<XMLElement> MessageElement(std::string const& document) {
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(UTF8Ref(document));
  EXPECT_EQ(AsStringView(root->Name()), "ClientToUI");
  EXPECT_EQ(root->Children().size(), 1u);
  return std::make_unique<XMLElement>(root->Children().front());
}

template <typename Message>
std::vector<std::string> ChildNames(Message const& message) {
  std::vector<std::string> names;
  std::unique_ptr<XMLElement> const element = MessageElement(Document(message));
  for (XMLElement const& child : element->Children())
    names.emplace_back(AsStringView(child.Name()));
  return names;
}

// Written, parsed and read back, a message writes the same document again: the reader misses
// no field the writer wrote.
template <typename Message>
void ExpectRoundTrip(Message const& message) {
  std::string const first = Document(message);
  Message const back = LoadMessage<Message>(*MessageElement(first));
  EXPECT_EQ(Document(back), first);
}

// The golden file of a document; ZLN_WRITE_GOLDEN=1 writes it afresh.
void ExpectGolden(std::string const& name, std::string const& document) {
  std::string const path = std::string(ZLN_UI_GOLDEN_DIR) + "/" + name + ".xml";
  if (std::getenv("ZLN_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << document;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string const golden((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(document, golden) << name;
}

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(UIMessageDocumentTest, TheTwoDocumentsGivenWordForWord) {
  EXPECT_EQ(Document(QuietModeEnd{}),
            std::string(kDeclaration) + "\n<ClientToUI>\n\t<QuietModeEnd></QuietModeEnd>\n</ClientToUI>");
  EXPECT_EQ(Document(ActionProgress(42, ActionProgress::kBusy)),
            std::string(kDeclaration) +
                "\n<ClientToUI>\n\t<ActionProgress>\n\t\t<ID>42</ID>\n\t\t<ClientActionState>Busy</ClientActionState>"
                "\n\t</ActionProgress>\n</ClientToUI>");
}

TEST(UIMessageDocumentTest, ValuesAreWrittenByTheirRules) {
  auto title = [](char const* text) {
    ActionScript script;
    script.type = T(text);
    std::string const document = Document(script);
    std::size_t const start = document.find("<Type>");
    return document.substr(start, document.find("</Type>") - start + 7);
  };
  EXPECT_EQ(title(""), "<Type></Type>");
  EXPECT_EQ(title("a<b"), "<Type><![CDATA[a<b]]></Type>");
  EXPECT_EQ(title("x]]>y<"), "<Type>x]]&gt;y&lt;</Type>");
  EXPECT_EQ(title("two\nlines"), "<Type>two\nlines</Type>");

  struct Interval {
    std::int64_t microseconds;
    char const* text;
  };
  for (Interval const& row : {Interval{0, "PT0S"}, Interval{86'400'000'000, "P1D"}, Interval{90'000'000, "PT1M30S"},
                              Interval{-5'000'000, "-PT5S"}, Interval{1, "PT0.000001S"}}) {
    UpdatePowerHistoryIdleThreshold message;
    message.value = TimeInterval(row.microseconds);
    EXPECT_NE(Document(message).find(std::string("<Threshold>") + row.text + "</Threshold>"), std::string::npos)
        << row.text;
  }
  OfferNotification offer;
  EXPECT_NE(Document(offer).find("<EndsOn>Thu, 01 Jan 1970 00:00:00 +0000</EndsOn>"), std::string::npos);
  // Page bytes travel as Base64, never as markup.
  PageAvailable page("<html>&</html>", T("_page.html"), T(""));
  std::string const document = Document(page);
  EXPECT_NE(document.find("<Content>PGh0bWw+JjwvaHRtbD4=</Content>"), std::string::npos) << document;
  EXPECT_EQ(document.find("CDATA"), std::string::npos);
}

TEST(UIMessageDocumentTest, ChildCountsAndOrders) {
  EXPECT_EQ(ChildNames(ActionRequest{}),
            (std::vector<std::string>{"ShortDescription", "ID", "Title", "Cancellable", "Restart", "Shutdown",
                                      "IncludedCommand", "ForceRun", "RequestSave", "UseCannedStrings", "ContentID",
                                      "SiteURL", "ActionTags", "EndsOn"}));
  EXPECT_NE(Document(ActionRequest{}).find("<Restart>false</Restart>"), std::string::npos);
  EXPECT_NE(Document(ActionRequest{}).find("<Shutdown>false</Shutdown>"), std::string::npos);

  ProgressNotification progress;
  progress.progressID = ProgressID{5, 1};
  EXPECT_EQ(ChildNames(progress), (std::vector<std::string>{"ProgressID", "IsOffer", "Status"}));
  EXPECT_NE(Document(progress).find("<Status></Status>"), std::string::npos);

  std::vector<std::string> settings;
  std::unique_ptr<XMLElement> const start = MessageElement(Document(InitializationInfo{}));
  for (XMLElement const& child : start->GetChildElement(UTF8Ref("InitialUISettings")).Children())
    settings.emplace_back(AsStringView(child.Name()));
  EXPECT_EQ(settings.size(), 20u);

  InitializationInfo info;
  info.baseDirectory = FileLocation(UTF8Ref("/var/tmp/ZLN/ClientUI/.501"));
  info.supportFiles = {FileTransfer("a", T("_brand.xlat"), T("")), FileTransfer("b", T("x.png"), T("img"))};
  EXPECT_EQ(ChildNames(info), (std::vector<std::string>{"BaseDirectory", "SupportFiles", "SupportFiles", "InitialUISettings"}));

  std::vector<std::string> const offer = ChildNames(OfferNotification{});
  ASSERT_EQ(offer.size(), 19u);
  EXPECT_EQ(offer[17], "ActionTags");
  EXPECT_EQ(offer[18], "EndsOn");
  EXPECT_NE(Document(OfferNotification{}).find("<ActionTags></ActionTags>"), std::string::npos);

  EXPECT_EQ(ChildNames(ActionHistoryInfo{}),
            (std::vector<std::string>{"ProgressID", "ActionScript", "ActionType", "LineNumber", "RetryCount"}));
  ActionHistoryInfo accepted;
  accepted.localAcceptor = NullOr<LocalAcceptor>(LocalAcceptor{T("ann"), true});
  EXPECT_EQ(ChildNames(accepted), (std::vector<std::string>{"ProgressID", "ActionScript", "ActionType", "LineNumber",
                                                            "LocalAcceptor", "RetryCount"}));
  EXPECT_EQ(ChildNames(MessageRequest{}),
            (std::vector<std::string>{"IsCompletionMessage", "Title", "Message", "ID", "ActionState"}));

  RemoveRequest remove;
  remove.id = 42;
  remove.type = RemoveRequest::kOffer;
  remove.deleted = true;
  EXPECT_EQ(ChildNames(remove), (std::vector<std::string>{"RemoveType", "ID", "Deleted"}));
  EXPECT_NE(Document(remove).find("<RemoveType>Offer</RemoveType>"), std::string::npos);
  remove.type = 9;
  EXPECT_EQ(ChildNames(remove), (std::vector<std::string>{"ID", "Deleted"}));

  UIActionStatus status;
  EXPECT_EQ(ChildNames(ProgressNotification{ProgressID{}, false, status}).size(), 3u);
  status.SetActionState("");
  status.SetDownloadStatus(0, 0);
  ProgressNotification counted;
  counted.status = status;
  EXPECT_NE(Document(counted).find("<BytesDownloaded>0</BytesDownloaded>"), std::string::npos);
  EXPECT_NE(Document(counted).find("<ActionStateString></ActionStateString>"), std::string::npos);
  DownloadProgress download;
  EXPECT_NE(Document(download).find("<TotalIsValid>false</TotalIsValid>\n\t\t<TotalBytes>0</TotalBytes>"),
            std::string::npos);
}

// Every class with every optional field set.
struct Full {
  static TimeObject When() { return TimeObject(DateRecord{15, Month::December, 2026}, TimeOfDay{10, 0, 0}, TimeZone(-5 * 3600)); }
  static ActionRequest Request() {
    ActionRequest r;
    r.id = 18446744073709551615ull;
    r.deadline = NullOr<TimeObject>(When());
    r.preview = NullOr<UIText>(T("preview <b>"));
    r.preActionMessage = NullOr<UIText>(T("before & after"));
    r.sourceActionTitle = NullOr<UIText>(T("source"));
    r.metadata = NullOr<UIText>(T("{\"k\":1}"));
    r.SetTitle(UTF8Ref("Update \xc3\xa9"));
    r.SetDescription(UTF8Ref("line one\nline two"));
    r.cancellable = r.restart = r.includedCommand = r.useCannedStrings = true;
    r.contentID = 7;
    r.SetSiteURL(UTF8Ref("http://relay:52311/cgi-bin/site"));
    r.tags.tags = {T("a"), T("b<c")};
    r.endsOn = Instant(1'765'800'000'000'000);
    return r;
  }
  static MessageRequest Message() {
    MessageRequest m;
    m.title = T("t");
    m.message = T("m]]>x");
    m.actionState = T(":s=1:");
    m.isCompletionMessage = true;
    m.timeout = NullOr<TimeInterval>(TimeInterval(30'000'000));
    m.id = 3;
    return m;
  }
  static ProgressNotification Progress() {
    ProgressNotification p;
    p.progressID = ProgressID{9, 65535};
    p.isOffer = true;
    p.status.SetActionState(":a=b:");
    p.status.SetDownloadStatus(10, 20);
    p.status.maxRetryCount = NullOr<std::uint32_t>(4);
    p.issuer = NullOr<UIText>(T("admin"));
    p.issuedTime = NullOr<TimeObject>(When());
    p.lastChange = NullOr<TimeObject>(When() + 60);
    p.name = NullOr<UIText>(T("name"));
    p.destination = NullOr<UIText>(T("dest"));
    p.subactionIDs = NullOr<UIText>(T("1,2"));
    p.metadata = NullOr<UIText>(T("meta"));
    p.isTrivial = NullOr<bool>(true);
    p.noUI = NullOr<bool>(false);
    p.isGroup = NullOr<bool>(true);
    return p;
  }
  static OfferNotification Offer() {
    OfferNotification o;
    o.id = 11;
    o.title = T("Offer");
    o.category = T("Cat");
    o.announce = o.relevant = o.isGroup = true;
    o.subactionCount = 2;
    o.subactionIDs = T("4 5");
    o.postActionBehavior = T("Restart");
    o.metadata = T("m");
    o.correlationTag = T("c");
    o.actionStateString = T(":x=y:");
    o.actionIssueDate = Instant(1'000'000);
    o.contentID = 12;
    o.siteURL = T("http://s");
    o.tags.tags = {T("one")};
    o.endsOn = Instant(2'000'000);
    return o;
  }
  static InitializationInfo Info() {
    InitializationInfo i;
    i.baseDirectory = FileLocation(UTF8Ref("/var/tmp/ZLN/ClientUI/.501"));
    i.supportFiles = {FileTransfer("icon", T("_clientui.ico"), T("")), FileTransfer("page", T("p.html"), T("pages"))};
    InitialUISettings& s = i.settings;
    s.remindInterval = TimeInterval(5'400'000'000);
    s.remindTime = NullOr<TimeObject>(When());
    s.historyMode = 3;
    s.techHistoryMode = 1;
    s.maxHistoryAge = NullOr<TimeInterval>(TimeInterval(129'600'000'000));
    s.maxTechHistoryAge = NullOr<TimeInterval>(TimeInterval(1'500'000));
    s.balloonMode = 2;
    s.trayMode = 3;
    s.hasMainDialog = s.allowSnooze = s.useLocale = s.actionRunningTray = s.ozkV3Enable = true;
    s.idleThreshold = TimeInterval(500);
    s.initialTabID = NullOr<UIText>(T("tab"));
    s.mainDialogMinWidth = 640;
    s.mainDialogMinHeight = 480;
    s.selfServiceApp = NullOr<UIText>(T("/opt/ozk"));
    s.ozkV2Mode = 1;
    return i;
  }
};

TEST(UIMessageDocumentTest, GoldenDocumentsFullAndEmpty) {
  ExpectGolden("ActionRequest-full", Document(Full::Request()));
  ExpectGolden("ActionRequest-empty", Document(ActionRequest{}));
  ExpectGolden("MessageRequest-full", Document(Full::Message()));
  ExpectGolden("MessageRequest-empty", Document(MessageRequest{}));
  ExpectGolden("ActionScript", Document(ActionScript{4, T("application/x-sh"), T("echo <hi>")}));
  ActionHistoryInfo history{ProgressID{1, 2}, T("script"), T("type"), 70, 3,
                            NullOr<LocalAcceptor>(LocalAcceptor{T("ann"), false})};
  ExpectGolden("ActionHistoryInfo-full", Document(history));
  ExpectGolden("ActionHistoryInfo-empty", Document(ActionHistoryInfo{}));
  ExpectGolden("ProgressNotification-full", Document(Full::Progress()));
  ExpectGolden("ProgressNotification-empty", Document(ProgressNotification{}));
  ExpectGolden("DownloadProgress", Document(DownloadProgress{1, true, 300, 200}));
  ExpectGolden("StartingDownload", Document(StartingDownload{77}));
  ExpectGolden("OfferAvailable-full", Document(Full::Offer()));
  ExpectGolden("OfferAvailable-empty", Document(OfferNotification{}));
  OfferDescription description;
  description.id = 5;
  description.htmlDocument = FileTransfer("<p>offer</p>", T("_offer5.html"), T(""));
  ExpectGolden("OfferDescription", Document(description));
  ExpectGolden("OfferRelevanceChange", Document(OfferRelevanceChange{5, true}));
  ExpectGolden("PageAvailable", Document(PageAvailable("<p>", T("_currentDashboard.html"), T(""))));
  ExpectGolden("SiteCorvaneTagsNotification", Document(SiteCorvaneTagsNotification{T("")}));
  ExpectGolden("RemoveRequest", Document(RemoveRequest{42, RemoveRequest::kOffer, true}));
  ExpectGolden("InitializationInfo-full", Document(Full::Info()));
  ExpectGolden("InitializationInfo-empty", Document(InitializationInfo{}));
  ExpectGolden("QuietModeStart", Document(QuietModeStart{TimeObject(Instant(0), TimeZone(0)),
                                                         TimeObject(Instant(3'600'000'000), TimeZone(0))}));
  ExpectGolden("PowerSaveModeStart", Document(PowerSaveModeStart{}));
  ExpectGolden("PowerSaveModeEnd", Document(PowerSaveModeEnd{}));
  ExpectGolden("UpdatePowerHistoryIdleThreshold", Document(UpdatePowerHistoryIdleThreshold{TimeInterval(300'000'000)}));
  ExpectGolden("PowerHistoryEnable", Document(PowerHistoryEnable{true}));
  ExpectGolden("MainDialogEnable", Document(MainDialogEnable{false}));
  ExpectGolden("TrayModeMessage", Document(TrayModeMessage{3}));
  ExpectGolden("BalloonModeMessage", Document(BalloonModeMessage{0}));
  ExpectGolden("ActionRunningTray", Document(ActionRunningTray{true}));
  ExpectGolden("ActionRunningTopmost", Document(ActionRunningTopmost{true}));
}

TEST(UIMessageDocumentTest, EveryClassReadsBackWhatItWrote) {
  ExpectRoundTrip(Full::Request());
  ExpectRoundTrip(ActionRequest{});
  ExpectRoundTrip(Full::Message());
  ExpectRoundTrip(ActionScript{4, T("t"), T("b")});
  ExpectRoundTrip(ActionHistoryInfo{ProgressID{1, 2}, T("s"), T("t"), 70, 3,
                                    NullOr<LocalAcceptor>(LocalAcceptor{T("ann"), true})});
  ExpectRoundTrip(Full::Progress());
  ExpectRoundTrip(ProgressNotification{});
  ExpectRoundTrip(ActionProgress(1, ActionProgress::kRunningThisAction));
  ExpectRoundTrip(DownloadProgress{1, true, 300, 200});
  ExpectRoundTrip(StartingDownload{77});
  ExpectRoundTrip(Full::Offer());
  ExpectRoundTrip(OfferDescription{});
  ExpectRoundTrip(OfferRelevanceChange{5, true});
  ExpectRoundTrip(PageAvailable("<p>", T("a"), T("b")));
  ExpectRoundTrip(SiteCorvaneTagsNotification{T("tags")});
  ExpectRoundTrip(RemoveRequest{42, RemoveRequest::kMessage, true});
  ExpectRoundTrip(Full::Info());
  ExpectRoundTrip(InitializationInfo{});
  ExpectRoundTrip(QuietModeStart{TimeObject(Instant(0), TimeZone(0)), TimeObject(Instant(60'000'000), TimeZone(0))});
  ExpectRoundTrip(UpdatePowerHistoryIdleThreshold{TimeInterval(1)});
  ExpectRoundTrip(TrayModeMessage{1});
  ExpectRoundTrip(MainDialogEnable{true});
}

TEST(UIMessageReaderTest, ReadersKeepDefaultsTakeTheLastAndCheckWidths) {
  auto element = [](std::string const& inner) {
    return SimpleXML::ParseXMLToTree(UTF8Ref("<M>" + inner + "</M>"));
  };
  RemoveRequest lower = LoadMessage<RemoveRequest>(*element("<RemoveType>offer</RemoveType><ID>4</ID>"));
  EXPECT_EQ(lower.type, RemoveRequest::kAll);
  EXPECT_EQ(lower.id, 4u);
  RemoveRequest two = LoadMessage<RemoveRequest>(*element("<RemoveType>Action</RemoveType><ID>1</ID><ID>2</ID>"));
  EXPECT_EQ(two.type, RemoveRequest::kAction);
  EXPECT_EQ(two.id, 2u);
  EXPECT_THROW(LoadMessage<ActionHistoryInfo>(*element("<RetryCount>65536</RetryCount>")), NumeralTooLarge);
  EXPECT_EQ(LoadMessage<ActionHistoryInfo>(*element("<RetryCount>65535</RetryCount>")).retryCount, 65535u);
  EXPECT_THROW(LoadMessage<ProgressNotification>(*element("<ProgressID><TryCount>65536</TryCount></ProgressID>")),
               NumeralTooLarge);
  MessageRequest const none = LoadMessage<MessageRequest>(*element(""));
  EXPECT_TRUE(none.timeout.IsNull());
  EXPECT_FALSE(none.isCompletionMessage);
  ActionRequest const tagged =
      LoadMessage<ActionRequest>(*element("<ActionTags><Tag>a</Tag></ActionTags><ActionTags><Tag>b</Tag><Tag>c</Tag></ActionTags>"));
  ASSERT_EQ(tagged.tags.tags.size(), 2u);
  EXPECT_EQ(AsStringView(tagged.tags.tags[0].Ref()), "b");
  EXPECT_TRUE(LoadMessage<ActionRequest>(*element("")).Deadline().IsNull());
  ActionRequest const dated =
      LoadMessage<ActionRequest>(*element("<Deadline>Tue, 15 Dec 2026 10:00:00 -0500</Deadline>"));
  ASSERT_FALSE(dated.Deadline().IsNull());
  EXPECT_EQ((*dated.Deadline()).Microseconds(), 1'797'346'800'000'000);
}

TEST(ProgressIDTest, OrderAndEquality) {
  ProgressID const first{7, 1};
  ProgressID const second{7, 2};
  EXPECT_TRUE(first < second);
  EXPECT_FALSE(second < first);
  EXPECT_NE(first, second);
  ProgressID any = second;
  any.anyTry = true;
  EXPECT_EQ(first, any);
  EXPECT_EQ(any, first);
  EXPECT_EQ(ProgressID::Compare(first, any), 0);
  ProgressID pending{7, 9, true, false};
  EXPECT_TRUE(pending < first);
  EXPECT_NE(pending, (ProgressID{7, 9}));
  EXPECT_TRUE((ProgressID{6, 60000}) < (ProgressID{7, 0}));
  EXPECT_TRUE((ProgressID{7, 65535, true}) < (ProgressID{7, 0}));
  EXPECT_FALSE((ProgressID{8, 0}) < (ProgressID{7, 5}));
}

TEST(UIMessageValuesTest, ExpiryPagesAndModes) {
  MessageRequest timed;
  timed.timeout = NullOr<TimeInterval>(TimeInterval(30'000'000));
  MessageRequestElement const lapsing(timed, T("admins"), true, Instant(1'000));
  ASSERT_FALSE(lapsing.expiry.IsNull());
  EXPECT_EQ((*lapsing.expiry).Microseconds(), 30'001'000);
  EXPECT_TRUE(MessageRequestElement(MessageRequest{}, T(""), false).expiry.IsNull());

  zln_test::TestRoot const scratchRoot("uimsg");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const folder = std::string(pattern) + "/a/b";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/_offer7.html") << "<p>offer 7</p>";
  OfferDescription const description(7, FileLocation(UTF8Ref(folder + "/_offer7.html")));
  EXPECT_EQ(AsStringView(description.htmlDocument.fileName.Ref()), "_offer7.html");
  EXPECT_TRUE(description.htmlDocument.subFolder.empty());
  std::vector<unsigned char> const bytes = description.htmlDocument.Decode();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<p>offer 7</p>");
  std::filesystem::remove_all(pattern);

  EXPECT_EQ(GetTrayModeFromString("alwaystray"), 3u);
  EXPECT_EQ(GetTrayModeFromString("NOTRAY"), 0u);
  EXPECT_EQ(GetTrayModeFromString("actionsTray"), 1u);
  EXPECT_EQ(GetTrayModeFromString(""), 2u);
  EXPECT_EQ(GetTrayModeFromString("Tray"), 2u);
  EXPECT_EQ(GetBalloonModeFromString("NOBALLOON"), 0u);
  EXPECT_EQ(GetBalloonModeFromString("alwaysballoon"), 2u);
  EXPECT_EQ(GetBalloonModeFromString("None"), 1u);
  EXPECT_EQ(GetBalloonModeFromString(""), 1u);
}

TEST(FileTransferTest, WritesOnlyBelowItsBaseFolder) {
  zln_test::TestRoot const scratchRoot("uitransfer");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const base = pattern;
  FileTransfer("bytes\n", T("f.txt"), T("sub")).WriteToFile(base);
  std::ifstream in(base + "/sub/f.txt", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "bytes\n");
  // The subfolder is made for the UI to read, never for others to write.
  mode_t const mask = ::umask(0);
  ::umask(mask);
  struct stat folder {};
  ASSERT_EQ(::stat((base + "/sub").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755u & ~mask);
  FileTransfer("x", T("top.txt"), T("")).WriteToFile(base);
  EXPECT_TRUE(std::filesystem::exists(base + "/top.txt"));

  struct Row {
    std::string name;
    std::string folder;
  };
  for (Row const& row : {Row{"", ""}, Row{".", ""}, Row{"..", ""}, Row{"a/b", ""}, Row{std::string("a\0b", 3), ""},
                         Row{"ok", "."}, Row{"ok", ".."}, Row{"ok", "x/y"}, Row{"ok", std::string("\0", 1)}}) {
    FileTransfer transfer("x", UIText(UTF8Ref(row.name)), UIText(UTF8Ref(row.folder)));
    EXPECT_THROW(transfer.WriteToFile(base), UnsafeTransferName) << row.name << " in " << row.folder;
  }
  FileTransfer broken;
  broken.fileName = T("b.txt");
  for (char const* content : {"@@@@", "QQ=", "QQ==QQ==", "Q Q=", "QU\nJ"}) {
    broken.content = content;
    EXPECT_THROW(broken.WriteToFile(base), InvalidTransferContent) << content;
  }
  EXPECT_FALSE(std::filesystem::exists(base + "/b.txt"));
  std::filesystem::remove_all(base);
}

TEST(FileTransferTest, SupportFilesAreReadAgainAndOnesThatWentAreLeftOut) {
  zln_test::TestRoot const scratchRoot("uitransfer");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const base = pattern;
  FileTransfer("top", T("a.txt"), T("")).WriteToFile(base);
  FileTransfer("inner", T("b.txt"), T("sub")).WriteToFile(base);
  InitializationInfo info;
  info.supportFiles = {FileTransfer("stale", T("old.txt"), T(""))};
  std::set<FileLocation> const top = {FileLocation(UTF8Ref(base + "/a.txt")), FileLocation(UTF8Ref(base + "/gone.txt"))};
  std::set<std::pair<FileLocation, std::string>> const inner = {{FileLocation(UTF8Ref(base + "/sub/b.txt")), "sub"}};
  info.LoadSupportFiles(top, inner);
  ASSERT_EQ(info.supportFiles.size(), 2u);
  EXPECT_EQ(AsStringView(info.supportFiles[0].fileName.Ref()), "a.txt");
  EXPECT_EQ(AsStringView(info.supportFiles[0].subFolder.Ref()), "");
  std::vector<unsigned char> const first = info.supportFiles[0].Decode();
  EXPECT_EQ(std::string(first.begin(), first.end()), "top");
  EXPECT_EQ(AsStringView(info.supportFiles[1].fileName.Ref()), "b.txt");
  EXPECT_EQ(AsStringView(info.supportFiles[1].subFolder.Ref()), "sub");
  std::vector<unsigned char> const second = info.supportFiles[1].Decode();
  EXPECT_EQ(std::string(second.begin(), second.end()), "inner");
  std::filesystem::remove_all(base);
}

// A file travels as Base64 lines of 64 characters, each ended by a line feed; a length that is a
// multiple of 48 bytes ends with an empty line, an empty file is one line feed.
TEST(FileTransferTest, FileContentTravelsAsLinesOfSixtyFourCharacters) {
  zln_test::TestRoot const scratchRoot("uitransfer");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const base = pattern;
  struct Row {
    std::size_t length;
    std::string expected;
  };
  auto repeated = [](std::string const& group, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += group;
    return text;
  };
  std::string const fullLine = repeated("YWFh", 16);  // 48 bytes of 'a' (0x61)
  for (Row const& row : {Row{0, "\n"}, Row{1, "YQ==\n"}, Row{2, "YWE=\n"}, Row{48, fullLine + "\n\n"},
                         Row{50, fullLine + "\nYWE=\n"}, Row{96, fullLine + "\n" + fullLine + "\n\n"},
                         Row{100, fullLine + "\n" + fullLine + "\nYWFhYQ==\n"}}) {
    std::string const path = base + "/f" + std::to_string(row.length) + ".bin";
    std::ofstream(path, std::ios::binary) << std::string(row.length, 'a');
    FileTransfer const transfer = FileTransfer::FromFile(FileLocation(UTF8Ref(path)));
    EXPECT_EQ(transfer.content, row.expected) << row.length;
    EXPECT_EQ(AsStringView(transfer.fileName.Ref()), "f" + std::to_string(row.length) + ".bin");
    std::vector<unsigned char> const decoded = transfer.Decode();
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), std::string(row.length, 'a')) << row.length;
  }
  // A text's bytes stay in one piece, however long.
  EXPECT_EQ(FileTransfer(std::string(100, 'a'), T("t"), T("")).content, fullLine + fullLine + "YWFhYQ==");
  std::filesystem::remove_all(base);
}

TEST(DynamicCastTest, MovesOnlyItemsOfTheClass) {
  std::unique_ptr<UIData> item = std::make_unique<UIEndQuietModeData>();
  std::unique_ptr<UIStartDeepPowerSaveModeData> wrong;
  EXPECT_THROW(DynamicCast(wrong, item), DynamicCastFailed);
  EXPECT_NE(item, nullptr);
  EXPECT_EQ(wrong, nullptr);
  std::unique_ptr<UIEndQuietModeData> right;
  DynamicCast(right, item);
  EXPECT_EQ(item, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->Type(), 18u);
  std::unique_ptr<UIData> empty;
  EXPECT_THROW(DynamicCast(right, empty), DynamicCastFailed);
  EXPECT_NE(right, nullptr);
}

}  // namespace
