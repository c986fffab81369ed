// The header fields of real action message files read into the action's record: names in any
// case, the activate-when guards evaluated in order until one is false, the integer, raw, text
// and parameter kinds with their limits, and context-only reading.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/Evaluation/ContentStore/OpenFileCache.h"
#include "tests/Client/Actions/Scripts/Messages/ActionMessageFiles.h"

namespace action_field_receiver_test {

namespace {

using action_messages::ActionMessage;
using action_messages::ScriptPart;

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

std::string Parameter(ActionData const& data, std::string const& name) {
  UStringRef<UTF8> value;
  bool secure = false;
  if (!data.parameters->Find(UTF8Ref(name), value, secure)) return "<none>";
  return std::string(AsStringView(value));
}

struct Case {
  char const* name;
  std::vector<std::string> headers;
  bool every;
  bool contextOnly;
  std::function<void(ActionData const&, ActionFieldReceiver const&)> check;
};

void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> Repeated(std::string const& line, int count) { return std::vector<std::string>(count, line); }

std::vector<std::string> Concat(std::vector<std::string> a, std::vector<std::string> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Case const kCases[] = {
    {"a mixed-case activate-when is matched and stops the reading",
     {"Activate-When: false", "Action-UI-Name: after"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const& r) {
       EXPECT_TRUE(d.constrained);
       EXPECT_EQ(d.constraintCode, 1);
       EXPECT_EQ(d.ConstraintState(), 257);
       EXPECT_FALSE(r.readMore);
       EXPECT_EQ(Text(r.activateWhenText), "false");
       EXPECT_EQ(Text(d.uiName), "");
     }},
    {"only the first activate-when unless every one is asked for",
     {"activate-when: true", "activate-when: false", "action-ui-name: read"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const& r) {
       EXPECT_FALSE(d.constrained);
       EXPECT_EQ(d.constraintCode, 1);
       EXPECT_EQ(d.ConstraintState(), 0);
       EXPECT_EQ(Text(r.activateWhenText), "true");
       EXPECT_EQ(Text(d.uiName), "read");
     }},
    {"every activate-when until one is false",
     {"activate-when: true", "activate-when: 1 = 2", "activate-when: true", "action-ui-name: after"},
     true,
     false,
     [](ActionData const& d, ActionFieldReceiver const& r) {
       EXPECT_TRUE(d.constrained);
       EXPECT_EQ(d.constraintCode, 2);
       EXPECT_EQ(d.ConstraintState(), 258);
       EXPECT_EQ(Text(r.activateWhenText), "1 = 2");
       EXPECT_FALSE(r.readMore);
       EXPECT_EQ(Text(d.uiName), "");
     }},
    {"every activate-when true reads on",
     {"activate-when: true", "activate-when: 2 = 2", "action-ui-name: after"},
     true,
     false,
     [](ActionData const& d, ActionFieldReceiver const& r) {
       EXPECT_FALSE(d.constrained);
       EXPECT_EQ(d.constraintCode, 2);
       EXPECT_FALSE(r.readMore);  // the body ends the reading
       EXPECT_EQ(Text(d.uiName), "after");
     }},
    {"the count of activate-when fields stops at 200",
     Concat(Repeated("activate-when: true", 203), {"action-ui-name: after"}),
     true,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_FALSE(d.constrained);
       EXPECT_EQ(d.constraintCode, 200);
       EXPECT_EQ(Text(d.uiName), "after");
     }},
    {"a false activate-when leaves a later site-context unread",
     {"site-context: http://before.example/site", "activate-when: false", "site-context: http://after.example/site"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_TRUE(d.constrained);
       EXPECT_EQ(Text(d.siteContext), "http://before.example/site");
     }},
    {"context-only reading evaluates no activate-when",
     {"activate-when: false", "site-context: http://site.example/", "corvane-context: 42", "action-ui-name: not read",
      "trivial-action: 1"},
     false,
     true,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_FALSE(d.constrained);
       EXPECT_EQ(d.constraintCode, 0);
       EXPECT_EQ(Text(d.siteContext), "http://site.example/");
       EXPECT_EQ(Text(d.corvaneContext), "42");
       EXPECT_EQ(Text(d.uiName), "");
       EXPECT_FALSE(d.trivial);
       EXPECT_EQ(d.contentType, MIMEType::multipartRelated);
     }},
    {"integer digits with a blank between them",
     {"action-ui-autorun-seconds: 1 2", "action-ui-allow-postpone-seconds: 4294967295"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(d.uiAutorunSeconds, 12u);
       EXPECT_EQ(d.uiAllowPostponeSeconds, 4294967295u);
     }},
    {"a letter after the digits keeps the earlier value",
     {"action-ui-autorun-seconds: 7", "action-ui-autorun-seconds: 12a", "action-ui-remote-consoles: 3",
      "action-ui-remote-consoles:"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(d.uiAutorunSeconds, 7u);
       EXPECT_EQ(d.uiRemoteConsoles, 3u);
     }},
    {"eleven nines keep the earlier value",
     {"action-ui-autorun-seconds: 7", "action-ui-autorun-seconds: 99999999999", "action-ui-request-save: 4294967296"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(d.uiAutorunSeconds, 7u);
       EXPECT_EQ(d.uiRequestSave, 0u);
     }},
    {"each integer field has its own target",
     {"post-action-ui-shutdown-allow-cancel: 1", "post-action-ui-shutdown-postpone-seconds: 60",
      "action-ui-request-save: 2", "action-ui-remote-consoles: 5"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(d.postActionShutdownAllowCancel, 1u);
       EXPECT_EQ(d.postActionShutdownPostponeSeconds, 60u);
       EXPECT_EQ(d.uiRequestSave, 2u);
       EXPECT_EQ(d.uiRemoteConsoles, 5u);
     }},
    {"a raw value keeps its capacity, the last occurrence wins",
     {"action-distribution-period: " + std::string(50, 'p'), "post-action-shutdown: first",
      "post-action-shutdown: restart", "action-ui-1: " + std::string(40, 'u'),
      "action-ui-deadline-to-run: " + std::string(300, 'd')},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(d.distributionPeriod.Text(), std::string(40, 'p'));
       EXPECT_EQ(d.postActionShutdown.Text(), "restart");
       EXPECT_EQ(d.actionUI1.Text(), std::string(32, 'u'));
       EXPECT_EQ(d.uiDeadlineToRun.Text(), std::string(256, 'd'));
     }},
    {"trivial-action 1 sets trivial",
     {"trivial-action: 1"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) { EXPECT_TRUE(d.trivial); }},
    {"trivial-action 2 does not",
     {"trivial-action: 2"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) { EXPECT_FALSE(d.trivial); }},
    {"texts as they stand, the end-user group decoded",
     {"action-ui-name: Patch %41", "action-ui-end-user-group: Group%20%41", "action-distributor: Ops",
      "action-issuer-name: Issuer", "action-ui-progress-title: Title", "action-ui-progress-text: Text",
      "action-ui-short-description: Short", "action-ui-confirmation-message: Sure?", "locking-exempt: yes",
      "post-action-ui-message-title: After", "post-action-ui-message-text: Done", "action-ui-name: Patch \xC3\xA9",
      "x-unknown-field: ignored"},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(Text(d.uiName), "Patch \xC3\xA9");
       EXPECT_EQ(Text(d.uiEndUserGroup), "Group A");
       EXPECT_EQ(Text(d.distributor), "Ops");
       EXPECT_EQ(Text(d.issuerName), "Issuer");
       EXPECT_EQ(Text(d.uiProgressTitle), "Title");
       EXPECT_EQ(Text(d.uiProgressText), "Text");
       EXPECT_EQ(Text(d.uiShortDescription), "Short");
       EXPECT_EQ(Text(d.uiConfirmationMessage), "Sure?");
       EXPECT_EQ(Text(d.lockingExempt), "yes");
       EXPECT_EQ(Text(d.postActionMessageTitle), "After");
       EXPECT_EQ(Text(d.postActionMessageText), "Done");
     }},
    {"a text is kept up to its bound",
     {"action-ui-name: " + std::string(ActionFieldReceiver::kMaxTextBytes + 10, 'n')},
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(Text(d.uiName), std::string(ActionFieldReceiver::kMaxTextBytes, 'n'));
     }},
    {"parameter fields add decoded parameters, also in context-only mode",
     {"action-parameter: \"first\"=\"one%20two\"", "action-parameter: \"second\"=\"2\"",
      "action-parameter: \"first\"=\"again\"", "action-parameter: malformed"},
     false,
     true,
     [](ActionData const& d, ActionFieldReceiver const&) {
       EXPECT_EQ(d.parameters->Count(), 2u);
       EXPECT_EQ(Parameter(d, "first"), "one two");
       EXPECT_EQ(Parameter(d, "second"), "2");
     }},
    {"parameter fields beyond the bound are not taken",
     Repeated("action-parameter: \"same\"=\"v\"", int(ActionFieldReceiver::kMaxParameterFields) + 5),
     false,
     false,
     [](ActionData const& d, ActionFieldReceiver const&) { EXPECT_EQ(d.parameters->Count(), 1u); }},
};

class ActionFields : public action_messages::MessageFolder, public ::testing::WithParamInterface<Case> {};

TEST_P(ActionFields, AreReadFromTheMessageFile) {
  Case const& c = GetParam();
  std::string const message = ActionMessage(c.headers, {ScriptPart("// script\r\n")});
  std::string const prefix = "unrelated bytes before the message\r\n";
  FileLocation const location = Write("actions.fxf", prefix + message + "trailing bytes");
  ActionData data;
  ActionFieldReceiver receiver(data, c.every, c.contextOnly, nullptr);
  {
    OpenFileCache file(location);
    ReadActionFields(file, prefix.size(), message.size(), receiver);
    EXPECT_EQ(file.UseCount(), 0u);
  }
  c.check(data, receiver);
  if (!data.constrained) {
    // The body starts after the header's empty line, relative to the message.
    std::size_t const body = message.find("\r\n\r\n") + 4;
    EXPECT_EQ(data.bodyRange.first, body);
    EXPECT_GE(data.bodyRange.second, data.bodyRange.first);
    EXPECT_EQ(data.contentType, MIMEType::multipartRelated);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ActionFields, ::testing::ValuesIn(kCases));

// A trivial-action field read in context-only mode leaves the flag as it was.
TEST(ActionFieldsContextOnly, LeaveTrivialAsItWas) {
  for (bool const before : {false, true}) {
    ActionData data;
    data.trivial = before;
    ActionFieldReceiver receiver(data, false, true, nullptr);
    MessageMaker message(receiver);
    LineMaker lines(message);
    std::string const text = "trivial-action: 1\r\ntrivial-action: 0\r\n\r\nbody";
    StartReceiveAndEnd(lines, ConstData(std::string_view(text)));
    EXPECT_EQ(data.trivial, before);
  }
}

// A content type the structured-field parser refuses ends the reading with its error, unless a
// false guard ended the reading before it.
TEST(ActionFieldsContentType, AMalformedOneIsTheParsersError) {
  for (bool const guardFirst : {false, true}) {
    ActionData data;
    ActionFieldReceiver receiver(data, false, false, nullptr);
    MessageMaker message(receiver);
    LineMaker lines(message);
    std::string const text = std::string(guardFirst ? "activate-when: false\r\n" : "") +
                             "content-type: multipart/related; bound)ary=\"b\"\r\n\r\nbody";
    if (guardFirst) {
      StartReceiveAndEnd(lines, ConstData(std::string_view(text)));
      EXPECT_TRUE(data.constrained);
    } else {
      EXPECT_THROW(StartReceiveAndEnd(lines, ConstData(std::string_view(text))), InvalidMIMEData);
    }
  }
}

}  // namespace

}  // namespace action_field_receiver_test
