// An action message's script and description found in a real site file, the messages that are
// no action, the user-interface flags, the transcoding constraint as the manager records it, and
// the agent's transform of the action's file read from the site's file list with a test key.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <unistd.h>

#include <algorithm>

#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsing.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageReference.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/FileList/STDFileEncoder.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Keys/Keys.h"
#include "Formats/MIME/TransferEncodings.h"
#include "tests/Client/Actions/Execution/Parsing/ActionParsingFixture.h"

namespace action_parsing_test {

namespace {

using action_messages::ActionMessage;
using action_messages::HtmlPart;
using action_messages::ScriptPart;
using zln_test::DigestFile;
using zln_test::MimePart;

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// What one message must parse to. Where action is false, script and description are not compared:
// the test expects empty ranges and an unchanged subject instead.
struct ParseCase {
  char const* name;
  std::string message;
  bool action;
  std::string script;
  std::string description;
};

void PrintTo(ParseCase const& c, std::ostream* out) { *out << c.name; }

// Each message carries id 31, the one the test looks up. The first two rows are actions; every
// later row departs from that shape in one respect, such as a second script, a different script
// type, an extra image part or another multipart type.
std::vector<ParseCase> ParseCases() {
  std::string const id = "X-Corvane-Id: 31";
  return {
      {"an action with a description", ActionMessage({id, "Subject: Patch"}, {ScriptPart("run a\r\nrun b"), HtmlPart("<p>why</p>")}),
       true, "run a\r\nrun b", "<p>why</p>"},
      {"an action without a description", ActionMessage({id, "Subject: Patch"}, {ScriptPart("run")}), true, "run", ""},
      {"two action scripts", ActionMessage({id}, {ScriptPart("one"), ScriptPart("two")}), false, "", ""},
      {"a shell script alone", ActionMessage({id}, {ScriptPart("ls", "application/x-corvane-windows-shell")}), false,
       "", ""},
      {"an analysis",
       ActionMessage({id}, {ScriptPart("run")}, "; type=\"application/x-zelnor-itclient-analysis\""), false, "", ""},
      {"an image part", ActionMessage({id}, {ScriptPart("run"), MimePart({"Content-Type: image/gif"}, "GIF")}), false,
       "", ""},
      {"a plain message", MimePart({"Content-Type: text/plain", id}, "words"), false, "", ""},
      {"a mixed message", zln_test::MultipartPart("multipart/mixed", "m", {id}, {ScriptPart("run")}), false, "", ""},
  };
}

class ParseActionTable : public action_parsing::ActionSiteFolder, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseActionTable, FindsTheScriptAndDescriptionOfAnActionOnly) {
  ParseCase const& c = GetParam();
  // The message of id 30 comes first, so the tested one does not start at the head of the file.
  // Offsets counted from the start of the message instead of the file would then cut out the wrong
  // text.
  std::string const file = DigestFile({zln_test::TextMessage("30"), c.message});
  Merge(SiteFile(m_actionSite, "parse.fxf", file));
  MessageLocation* const location = Entry(31);
  ASSERT_NE(location, nullptr);
  // Both ranges start at 7,7 and the subject at "before", so the checks can tell a value that was
  // reset from one that was left alone: a refused message resets the ranges to 0,0 but does not
  // touch the subject.
  ActionByteRange script{7, 7}, description{7, 7};
  CopiedUString<UTF8> subject(UTF8Ref("before"));
  EXPECT_EQ(ParseAction(*location, script, description, subject), c.action);
  if (!c.action) {
    EXPECT_EQ(script, ActionByteRange(0, 0));
    EXPECT_EQ(description, ActionByteRange(0, 0));
    EXPECT_EQ(Text(subject), "before");
    return;
  }
  // The ranges are offsets in the file.
  EXPECT_EQ(file.substr(script.first, script.second - script.first), c.script);
  // A missing description does not fail the parse. It shows as the range 0,0, which callers have
  // to tell from a real offset.
  if (c.description.empty()) {
    EXPECT_EQ(description, ActionByteRange(0, 0));
  } else {
    EXPECT_EQ(file.substr(description.first, description.second - description.first), c.description);
  }
  EXPECT_EQ(Text(subject), "Patch");
}

INSTANTIATE_TEST_SUITE_P(Table, ParseActionTable, ::testing::ValuesIn(ParseCases()));

class ActionParsing : public action_parsing::ActionSiteFolder {};

TEST_F(ActionParsing, AFileThatCannotBeReadIsAMessageFileError) {
  // The message is a valid action, so the only thing that can stop the parse is the file that goes
  // missing below.
  std::string const file = DigestFile({ActionMessage({"X-Corvane-Id: 31"}, {ScriptPart("run")})});
  MessageFile* const messageFile = SiteFile(m_actionSite, "gone.fxf", file);
  Merge(messageFile);
  MessageLocation* const location = Entry(31);
  ASSERT_NE(location, nullptr);
  // The header summary stays cached, so only reading the body meets the missing file.
  MessageReference const held(*location);
  // Unlinking removes just the name, and a descriptor still open would go on reading the bytes.
  // The file is therefore closed first, which makes the parse open it again and fail.
  messageFile->RealClose();
  ASSERT_EQ(::unlink(std::string(AsStringView(messageFile->Location().Path())).c_str()), 0);
  ActionByteRange script, description;
  CopiedUString<UTF8> subject;
  try {
    ParseAction(*location, script, description, subject);
    ADD_FAILURE() << "no error";
  } catch (MessageFileError const& error) {
    // Compared by address: the error carries the very MessageFile that could not be read, so a
    // handler can tell which file is affected.
    EXPECT_EQ(error.File(), messageFile);
  }
  EXPECT_NE(std::find(m_log.entries.begin(), m_log.entries.end(),
                      "MFE: Turning FileIOError into MessageFileError in ParseAction"),
            m_log.entries.end());
}

// A location whose range ends before it starts reads nothing; a file of no site record has no
// transform.
TEST_F(ActionParsing, ALocationOutsideTheSitesReadsNothing) {
  std::string const message = ActionMessage({"X-Corvane-Id: 31"}, {ScriptPart("run")});
  MessageFile* const file = NewFile("loose.fxf", message);
  // Begin 20 lies past end 10. Taken as an unsigned 32-bit length, 10 - 20 would wrap to
  // 4294967286, so the case checks that such a location is refused with empty ranges before any
  // length is used.
  MessageLocation& backwards = NewLocation(file, 20, 10, 31);
  ActionByteRange script{7, 7}, description{7, 7};
  CopiedUString<UTF8> subject;
  EXPECT_FALSE(ParseAction(backwards, script, description, subject));
  EXPECT_EQ(script, ActionByteRange(0, 0));
  // The same file over its full length does parse, which pins the refusal above on the range and
  // not on the message. It also shows that parsing needs no site record, while the transform below
  // does.
  MessageLocation& whole = NewLocation(file, 0, std::uint32_t(message.size()), 31);
  EXPECT_TRUE(ParseAction(whole, script, description, subject));
  RelevantActionItem item;
  EXPECT_THROW(GetAgentTransform(item, whole), ActionParameterDecryptionFailure);
}

TEST_F(ActionParsing, CallParseActionRefusesWhatIsNoActionAndResetsTheDownloadsOfAnAction) {
  // Message 31 is a proper action; message 32 has two action scripts, which ParseAction refuses.
  std::string const file = DigestFile({ActionMessage({"X-Corvane-Id: 31"}, {ScriptPart("run")}),
                                       ActionMessage({"X-Corvane-Id: 32"}, {ScriptPart("a"), ScriptPart("b")})});
  Merge(SiteFile(m_actionSite, "call.fxf", file));
  RelevantActionItem item;
  // Each field is set to the opposite of what a successful parse must leave, so every check below
  // sees a change and not a default.
  item.reparseDownloads = false;
  item.hasDownloadLines = item.downloadListNotEmpty = true;
  item.downloads.resize(2);
  ActionByteRange script, description;
  CopiedUString<UTF8> subject;
  CallParseAction(*Entry(31), script, description, 31, &item, subject);
  EXPECT_EQ(file.substr(script.first, script.second - script.first), "run");
  EXPECT_TRUE(item.reparseDownloads);
  EXPECT_FALSE(item.hasDownloadLines);
  EXPECT_FALSE(item.downloadListNotEmpty);
  EXPECT_TRUE(item.downloads.empty());
  EXPECT_TRUE(m_manager.removed.empty());

  // Set up like the first item, to show that a refused message leaves the caller's download state
  // as it was.
  RelevantActionItem untouched;
  untouched.reparseDownloads = false;
  untouched.downloads.resize(1);
  try {
    CallParseAction(*Entry(32), script, description, 32, &untouched, subject);
    ADD_FAILURE() << "no error";
  } catch (ActionSyntaxError const& error) {
    EXPECT_EQ(error.LineNumber(), 0);
    EXPECT_STREQ(error.Message(), "Non-specific syntax error.");
  }
  // The id in the list is the one passed to the call. Together with the empty list checked after
  // message 31, this shows that a refusal alone takes the action off the pending list.
  EXPECT_EQ(m_manager.removed, std::vector<std::uint64_t>{32});
  EXPECT_FALSE(untouched.reparseDownloads);
  EXPECT_EQ(untouched.downloads.size(), 1u);
}

// The text of the flags and the state it must leave. The result can be false while some flags are
// true, since the flags are stored one at a time as they are read.
struct UICase {
  char const* text;
  bool result, read, requireUser, flag2, flag3;
};

void PrintTo(UICase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ActionUIFlags : public ::testing::TestWithParam<UICase> {};

TEST_P(ActionUIFlags, AreReadInOrderUntilOneIsWrong) {
  UICase const& c = GetParam();
  ActionData action;
  // A false result does not undo what was read before the wrong character, so a caller has to look
  // at the result and cannot conclude from uiSettingsRead that all three flags were present.
  EXPECT_EQ(ParseActionUI(c.text, action), c.result);
  EXPECT_EQ(action.uiSettingsRead, c.read);
  EXPECT_EQ(action.uiRequireUser, c.requireUser);
  EXPECT_EQ(action.uiFlag2, c.flag2);
  EXPECT_EQ(action.uiFlag3, c.flag3);
}

// In "1,2,1" the leading 1 sets uiSettingsRead and uiRequireUser, then the 2 is neither 0 nor 1,
// so the call returns false with the other two flags still false. Blanks and tabs around a flag
// are accepted, and so is text after the third one, as in "0,1,1 and more". Any separator but a
// comma ends the reading: "1 ,1 ;0" keeps its first two flags and fails at the semicolon.
INSTANTIATE_TEST_SUITE_P(Table, ActionUIFlags,
                         ::testing::Values(UICase{"1 , 0 , 1", true, true, true, false, true},
                                           UICase{"1,2,1", false, true, true, false, false},
                                           UICase{"\t0,1,1 and more", true, true, false, true, true},
                                           UICase{"0,1,0", true, true, false, true, false},
                                           UICase{"1 ,1", false, true, true, true, false},
                                           UICase{"1 ,1 ;0", false, true, true, true, false},
                                           UICase{"1;1,1", false, true, true, false, false},
                                           UICase{"1 1,1", false, true, true, false, false},
                                           UICase{"1,0 1", false, true, true, false, false},
                                           UICase{"", false, false, false, false, false},
                                           UICase{"x,1,1", false, false, false, false, false}));

TEST_F(ActionParsing, TheTranscodingConstraintHoldsTheActionThroughTheManager) {
  for (bool const withItem : {true, false}) {
    // A new recorder for each round starts with empty vectors, so whole vectors can be compared
    // with the calls of one round. It takes the place of the fixture's m_manager.
    action_parsing::RecordingManager manager;
    ActionParsingServices::Install({&manager, &m_credentials});
    ActionData action;
    RelevantActionItem item;
    // The index 5 goes to ComputeActionIdentifier, which returns 1005, and that identifier is the
    // one removed, logged and reset. With a null item there is nothing to reset, but the other
    // calls are still made.
    SetTranscodeConstraint(action, 5, withItem ? &item : nullptr);
    EXPECT_TRUE(action.constrained);
    EXPECT_EQ(action.constraintCode, 237);
    // The state is the code with 256 added, 493 here, which puts it above every value an 8-bit
    // code can have.
    EXPECT_EQ(action.ConstraintState(), 256 + 237);
    EXPECT_EQ(manager.identified, std::vector<std::uint32_t>{5});
    EXPECT_EQ(manager.removed, std::vector<std::uint64_t>{1005});
    EXPECT_EQ(manager.logged, std::vector<std::string>{"1005: Action bytes did not transcode to UTF8."});
    // Fatal on a mismatch, because the lines below index the first element.
    ASSERT_EQ(manager.resets.size(), withItem ? 1u : 0u);
    if (withItem) {
      EXPECT_EQ(manager.resets[0].item, &item);
      EXPECT_EQ(manager.resets[0].actionId, 1005u);
      EXPECT_EQ(manager.resets[0].code, 237);
    }
  }
}

std::vector<unsigned char> Bytes(std::size_t count, unsigned char value) { return std::vector<unsigned char>(count, value); }

// Builds the form a secure parameter's value has in a script: the text encoded with the transform,
// then written as base64.
std::string Published(std::string const& text, STDFileTransform const& transform) {
  std::vector<unsigned char> cipherText;
  VectorAppender collector;
  STDFileEncoder encoder;
  // The chain is put together from its far end: the encoder applies the transform and passes its
  // output to the collector, which appends it to cipherText. The vector is complete only after
  // ReceiveEnd, so the base64 step has to come last.
  DataReceiver& stream = encoder(collector(cipherText), transform);
  stream.Start();
  stream.Receive(ConstData(std::string_view(text)));
  stream.ReceiveEnd();
  return Base64Encode(ConstData(cipherText.data(), cipherText.data() + cipherText.size()));
}

class AgentTransform : public action_parsing::ActionSiteFolder {
 protected:
  // The site's list: one entry per name, each with its transform encrypted to the key.
  void WriteList(std::vector<std::pair<std::string, STDFileTransform>> const& entries, evp_pkey_st* key) {
    // Any text works as long as the same string stands in the Content-Type header and in each
    // delimiter line, and does not occur inside a part.
    std::string const boundary = "list-boundary";
    std::string text = "MIME-Version: 1.0\r\nVersion: 1\r\nContent-Type: multipart/x-directory2; boundary=\"" + boundary +
                       "\"\r\n\r\n";
    for (auto const& [name, transform] : entries) {
      OpenSSLHashValue const digest(ConstData(std::string_view("0123456789012345678901234567890x")), NID_sha256);
      // The record's size, 10, agrees with the Size line written below. Size and digest are the
      // same for each entry, as these tests compare the transform alone.
      std::vector<unsigned char> const record = WriteSTDFileMetadata(transform, 10, digest);
      std::vector<unsigned char> encrypted;
      // Encrypted with the public half of the key, so the agent can read the record only if it
      // holds the matching private half. Passing another key here yields an entry that is present
      // but unreadable to the client.
      RSAEncryptWithPublicKey(ConstData(record.data(), record.data() + record.size()), encrypted, key);
      text += "--" + boundary + "\r\n\r\nName: " + name + "\r\nType: FILE\r\nSize: 10\r\nURL: http://relay/" + name +
              "\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\nEncrypted-Data: " +
              Base64Encode(ConstData(encrypted.data(), encrypted.data() + encrypted.size())) + "\r\n\r\n";
    }
    text += "--" + boundary + "--\r\n";
    WriteBytes(std::string(AsStringView(StoragePath::SiteFileList(m_actionSite->DataFolder()).Path())), text);
  }

  // The file's name is what ties the message to its entry in the list: the transform found is the
  // one listed under the same name. The returned reference leads into m_list.
  MessageLocation& ActionIn(std::string const& fileName) {
    Merge(SiteFile(m_actionSite, fileName, DigestFile({ActionMessage({"X-Corvane-Id: 31"}, {ScriptPart("run")})})));
    return *Entry(31);
  }

  // These bytes differ from the 9s used for the other entry, so a transform taken from the wrong
  // entry does not compare equal.
  STDFileTransform const m_transform = STDFileTransform::Encrypted(Bytes(16, 3), Bytes(32, 4));
};

TEST_F(AgentTransform, DecryptsTheSecureParameterWithTheClientKey) {
  // The entry for other.fxf stands first, so a lookup that took the first entry and ignored the
  // name would fail the comparison below.
  WriteList({{"other.fxf", STDFileTransform::Encrypted(Bytes(16, 9), Bytes(32, 9))}, {"actions.fxf", m_transform}},
            action_parsing::ClientTestKey());
  MessageLocation& location = ActionIn("actions.fxf");
  RelevantActionItem item;
  STDFileTransform const& transform = GetAgentTransform(item, location);
  EXPECT_TRUE(item.transformLoaded);
  EXPECT_EQ(transform, m_transform);
  ActionParameterTable parameters;
  // The value is encoded with m_transform, while the table later decrypts with the transform
  // loaded from the list. Getting "the value" back therefore shows that the two work alike and not
  // merely compare equal.
  ASSERT_EQ(parameters.Add(UTF8Ref("\"secret\"=secure \"" + Published("the value", m_transform) + "\""), false),
            ActionParameterTable::kAdded);
  parameters.DecryptSecureActionParameters(transform);
  UStringRef<UTF8> value;
  bool secure = false;
  ASSERT_TRUE(parameters.Find(UTF8Ref("secret"), value, secure));
  EXPECT_EQ(AsStringView(value), "the value");
  // Loaded once: the list is not read again.
  std::filesystem::remove(std::string(AsStringView(StoragePath::SiteFileList(m_actionSite->DataFolder()).Path())));
  EXPECT_EQ(GetAgentTransform(item, location), m_transform);
}

// Each row takes away one of the three things the lookup needs: an entry under the file's name, a
// record encrypted to the client's key, or the client key itself.
struct TransformFailure {
  char const* name;
  bool listed;
  bool otherKey;
  bool noKey;
};

void PrintTo(TransformFailure const& c, std::ostream* out) { *out << c.name; }

class AgentTransformFailure : public AgentTransform, public ::testing::WithParamInterface<TransformFailure> {};

TEST_P(AgentTransformFailure, IsTheDecryptionFailureOnceAndThenNothing) {
  TransformFailure const& c = GetParam();
  AutoEVP_PKEY const other(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  WriteList({{c.listed ? "actions.fxf" : "elsewhere.fxf", m_transform}},
            c.otherKey ? other.Get() : action_parsing::ClientTestKey());
  // TestCredentials returns its key field at each call, so clearing it here takes effect although
  // SetUp has already installed the port.
  if (c.noKey) m_credentials.key = nullptr;
  MessageLocation& location = ActionIn("actions.fxf");
  RelevantActionItem item;
  try {
    GetAgentTransform(item, location);
    ADD_FAILURE() << "no error";
  } catch (ActionSyntaxError const& error) {
    // All three causes give the same text, and the error can be caught as an ActionSyntaxError, so
    // a handler for script errors meets this failure as well.
    EXPECT_STREQ(error.what(), "Action Parameter Decryption Failure.");
  }
  // The item counts as loaded even after the failure. A second call for the same item does not
  // throw but returns a plain transform, so a caller has to act on the first exception; a retry on
  // the same item would not report the problem again.
  EXPECT_TRUE(item.transformLoaded);
  STDFileTransform after;
  EXPECT_NO_THROW(after = GetAgentTransform(item, location));
  EXPECT_TRUE(after.IsPlain());
}

INSTANTIATE_TEST_SUITE_P(Table, AgentTransformFailure,
                         ::testing::Values(TransformFailure{"no entry", false, false, false},
                                           TransformFailure{"encrypted to another key", true, true, false},
                                           TransformFailure{"no client key", true, false, true}));

}  // namespace

}  // namespace action_parsing_test
