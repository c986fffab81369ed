// The MIME structure of real action message files: which parts are script items, which is the
// main part and where its body lies, the types that make a message no action's, and the walks an
// analysis stops; and the content kind of related bodies as the merging readers record it.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/Messages/ActionContent.h"
#include "Client/Actions/Scripts/Messages/ActionDigest.h"
#include "Client/Actions/Scripts/Messages/LeafContentFiller.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Evaluation/ContentStore/OpenFileCache.h"
#include "Formats/MIME/MessageReader.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Actions/Scripts/Messages/ActionMessageFiles.h"

namespace action_content_test {

namespace {

using action_messages::ActionMessage;
using action_messages::HtmlPart;
using action_messages::ScriptPart;
using zln_test::MimePart;
using zln_test::MultipartBody;
using zln_test::MultipartPart;

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

enum class Outcome { Read, FormatError, NewStyleAnalysis, AnalysisTemplate };

struct Case {
  char const* name;
  std::string message;
  Outcome outcome;
  MIMEType::Type type;
  // The bodies of the items, in order, and of the main part (none when no main part).
  std::vector<std::string> items;
  std::optional<std::string> main;
  std::string subject;
};

void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

MIMEType::Type Application(std::string_view subtype) { return MIMEType::ApplicationType(ConstData(subtype)); }

std::vector<Case> Cases() {
  std::string const related = "; type=\"application/x-zelnor-itclient-analysis\"";
  return {
      {"an action with a description",
       ActionMessage({"Subject: Patch one"}, {ScriptPart("run a\r\nrun b"), HtmlPart("<b>about</b>")}),
       Outcome::Read, MIMEType::multipartRelated, {"run a\r\nrun b"}, "<b>about</b>", "Patch one"},
      {"an action without a description",
       ActionMessage({"Subject: Bare"}, {ScriptPart("run")}), Outcome::Read, MIMEType::multipartRelated, {"run"},
       std::nullopt, "Bare"},
      {"two script parts of different types",
       ActionMessage({}, {ScriptPart("one"), ScriptPart("two", "application/x-corvane-windows-shell"),
                          MimePart({"Content-Type: text/plain"}, "plain words")}),
       Outcome::Read, MIMEType::multipartRelated, {"one", "two"}, "plain words", ""},
      {"a nested related body is skipped, its parts counted",
       ActionMessage({}, {MultipartPart("multipart/related", "inner", {}, {ScriptPart("inner script")})}),
       Outcome::Read, MIMEType::multipartRelated, {"inner script"}, std::nullopt, ""},
      {"an image part is no part of an action",
       ActionMessage({}, {ScriptPart("run"), MimePart({"Content-Type: image/gif"}, "GIF89a")}), Outcome::FormatError,
       MIMEType::multipartRelated, {}, std::nullopt, ""},
      {"an image message is no action",
       MimePart({"Content-Type: image/gif"}, "GIF89a"), Outcome::FormatError, MIMEType::unrecognisedMajor, {},
       std::nullopt, ""},
      {"a related body of the analysis type stops the walk",
       ActionMessage({}, {ScriptPart("run")}, related), Outcome::NewStyleAnalysis, MIMEType::unrecognisedMajor, {},
       std::nullopt, ""},
      {"an analysis template stops the walk where it starts",
       ActionMessage({}, {ScriptPart("run"), MimePart({"Content-Type: application/x-zelnor-analysis-template"}, "t")}),
       Outcome::AnalysisTemplate, MIMEType::multipartRelated, {"run"}, std::nullopt, ""},
      {"a plain message is its own main part",
       MimePart({"Subject: words", "Content-Type: text/plain"}, "the words"), Outcome::Read, MIMEType::textPlain, {},
       "the words", "words"},
      {"an HTML message is its own main part", MimePart({"Content-Type: text/html"}, "<p>x</p>"), Outcome::Read,
       action_types::TextHtmlType(), {}, "<p>x</p>", ""},
      {"an analysis message is its own main part",
       MimePart({"Content-Type: application/x-zelnor-itclient-analysis"}, "relevance"), Outcome::Read,
       action_types::AnalysisType(), {}, "relevance", ""},
      {"the first part of a mixed body is the main part",
       MultipartPart("multipart/mixed", "mixed", {}, {HtmlPart("first"), ScriptPart("second"), HtmlPart("third")}),
       Outcome::Read, MIMEType::multipartMixed,
       // The message itself ends last and counts as a later part.
       {"second", "third", MultipartBody("mixed", {HtmlPart("first"), ScriptPart("second"), HtmlPart("third")})},
       "first", ""},
  };
}

class ActionContentRead : public action_messages::MessageFolder, public ::testing::WithParamInterface<Case> {};

TEST_P(ActionContentRead, FindsThePartsByteRanges) {
  Case const& c = GetParam();
  std::string const prefix = "--leading bytes of the site file--\r\n";
  std::string const bytes = prefix + c.message + "\r\n--trailing--\r\n";
  OpenFileCache file(Write("content.fxf", bytes));
  ActionContent content;
  std::optional<ActionContentFiller> filler;
  if (c.outcome == Outcome::FormatError) {
    EXPECT_THROW(filler.emplace(content, file, prefix.size(), c.message.size()), MessageFormatError);
    EXPECT_EQ(file.UseCount(), 0u);
    return;
  }
  filler.emplace(content, file, prefix.size(), c.message.size());
  EXPECT_EQ(file.UseCount(), 0u);
  EXPECT_EQ(filler->foundNewStyleAnalysis, c.outcome == Outcome::NewStyleAnalysis);
  EXPECT_EQ(filler->foundAnalysisTemplate, c.outcome == Outcome::AnalysisTemplate);
  EXPECT_EQ(content.contentType, c.type);
  EXPECT_EQ(Text(content.subject), c.subject);
  std::vector<std::string> items;
  for (ActionContentItem const& item : content.items) {
    EXPECT_TRUE(item.ended);
    EXPECT_TRUE(item.bodyStarted);
    EXPECT_LE(item.startOffset, item.bodyBegin);
    items.push_back(c.message.substr(item.bodyBegin, item.bodyEnd - item.bodyBegin));
  }
  EXPECT_EQ(items, c.items);
  if (c.main) {
    EXPECT_EQ(c.message.substr(content.mainRange.first, content.mainRange.second - content.mainRange.first), *c.main);
  } else {
    EXPECT_EQ(content.mainRange.first, 0u);
    EXPECT_EQ(content.mainRange.second, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ActionContentRead, ::testing::ValuesIn(Cases()));

class ActionContentParts : public action_messages::MessageFolder {};

TEST_F(ActionContentParts, KeepTheirTypeSubjectAndId) {
  std::string const message = ActionMessage(
      {"Subject: outer"},
      {MimePart({"Content-Type: application/x-zelnor-itclient-action", "Subject: inner \xE9", "Content-ID: \t <id@x> "},
                "run")});
  std::string const previous = GetVKFEncodingName();
  InitializeEncoding("windows-1252", false);
  OpenFileCache file(Write("ids.fxf", message));
  ActionContent content;
  ActionContentFiller filler(content, file, 0, message.size());
  ASSERT_EQ(content.items.size(), 1u);
  ActionContentItem const& item = content.items[0];
  EXPECT_EQ(item.contentType, action_types::ActionType());
  EXPECT_EQ(item.depth, 2u);
  EXPECT_EQ(Text(item.contentId), "<id@x>");
  // The subject is in the content-file character set.
  EXPECT_EQ(Text(item.subject), "inner \xC3\xA9");
  EXPECT_EQ(Text(content.subject), "outer");

  // A subject that does not convert is left empty; the message is still read.
  InitializeEncoding("US-ASCII", false);
  std::string const bad = ActionMessage({"Subject: \xE9\xFF"}, {ScriptPart("run")});
  OpenFileCache badFile(Write("bad.fxf", bad));
  ActionContent badContent;
  ActionContentFiller badFiller(badContent, badFile, 0, bad.size());
  EXPECT_EQ(Text(badContent.subject), "");
  EXPECT_EQ(badContent.items.size(), 1u);
  InitializeEncoding(previous, false);
}

TEST_F(ActionContentParts, ManyScriptPartsAreAFormatError) {
  std::vector<std::string> parts(ActionContent::kMaxItems + 1, ScriptPart("run"));
  std::string const message = ActionMessage({}, parts);
  OpenFileCache file(Write("many.fxf", message));
  ActionContent content;
  EXPECT_THROW(ActionContentFiller(content, file, 0, message.size()), MessageFormatError);
  std::string const fits = ActionMessage({}, std::vector<std::string>(ActionContent::kMaxItems, ScriptPart("run")));
  OpenFileCache fitting(Write("fits.fxf", fits));
  ActionContent all;
  ActionContentFiller filler(all, fitting, 0, fits.size());
  EXPECT_EQ(all.items.size(), ActionContent::kMaxItems);
}

TEST(ActionDigest, IsTheLowerCaseHexOfTheTextsDigest) {
  struct Case {
    char const* text;
    char const* digest;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (Case const& c : cases) EXPECT_EQ(std::string(AsStringView(GetDataSHA256(UTF8Ref(c.text)).Ref())), c.digest);
}

// What a whole message's related body holds, read by the filler as the merging readers would.
struct LeafCase {
  char const* name;
  std::string message;
  std::uint32_t scriptParts;
  bool analysisTemplate;
  bool action;
};

void PrintTo(LeafCase const& c, std::ostream* out) { *out << c.name; }

std::vector<LeafCase> LeafCases() {
  std::string const templatePart = MimePart({"Content-Type: application/x-zelnor-analysis-template"}, "t");
  return {
      {"an action", ActionMessage({}, {ScriptPart("run"), HtmlPart("d")}), 1, false, true},
      {"a template first", ActionMessage({}, {templatePart, ScriptPart("run")}), 1, true, true},
      {"an action after another script part", ActionMessage({}, {ScriptPart("x", "application/x-corvane-windows-shell"),
                                                                  ScriptPart("run"), templatePart}),
       2, false, false},
      {"a plain message", MimePart({"Content-Type: text/plain"}, "words"), 0, false, false},
      {"an image message is not looked into", MimePart({"Content-Type: image/gif"}, "GIF"), 0, false, false},
      {"a mixed body counts no script parts", MultipartPart("multipart/mixed", "m", {}, {ScriptPart("run")}), 0, false,
       false},
  };
}

class LeafContent : public ::testing::TestWithParam<LeafCase> {};

TEST_P(LeafContent, TellsWhatTheRelatedBodyHolds) {
  LeafCase const& c = GetParam();
  LeafContentFiller filler(MIMEType::textPlain);
  MessageMaker message(filler);
  LineMaker lines(message);
  StartReceiveAndEnd(lines, ConstData(std::string_view(c.message)));
  EXPECT_EQ(filler.scriptPartCount, c.scriptParts);
  EXPECT_EQ(filler.AnalysisTemplate(), c.analysisTemplate);
  EXPECT_EQ(filler.ActionContent(), c.action);
}

INSTANTIATE_TEST_SUITE_P(Table, LeafContent, ::testing::ValuesIn(LeafCases()));

// The merging readers, given the factory, record action content and templates in the notation.
class MergedContentKind : public zln_test::AdviceListFolder {};

TEST_F(MergedContentKind, IsTheFillersFinding) {
  LeafContentFillerFactory factory;
  MergeContentReceiver::SetFillerFactory(&factory);
  struct KindCase {
    char const* name;
    std::string part;
    std::uint16_t kind;
  } const cases[] = {
      {"action", ActionMessage({"X-Corvane-Id: 2"}, {ScriptPart("run")}), 0x10},
      {"template",
       ActionMessage({"X-Corvane-Id: 2"}, {MimePart({"Content-Type: application/x-zelnor-analysis-template"}, "t")}),
       0x80},
      {"shell script only", ActionMessage({"X-Corvane-Id: 2"}, {ScriptPart("x", "application/x-corvane-windows-shell")}),
       0x20},
  };
  for (KindCase const& c : cases) {
    m_list = std::make_unique<AdviceList>();
    MessageFile* const file =
        SiteFile(m_actionSite, std::string("kind-") + c.name, zln_test::DigestFile({c.part}));
    Merge(file);
    ASSERT_EQ(m_list->EntryCount(), 2u) << c.name;
    NotationReference const notation(m_list->Entry(1));
    EXPECT_EQ(notation->Action().StateFlags & ActionState::kContentKind, c.kind) << c.name;
  }
}

}  // namespace

}  // namespace action_content_test
