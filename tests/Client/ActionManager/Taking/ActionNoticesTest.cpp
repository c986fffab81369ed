// The texts of the notices: literal override passwords masked in what users see, the restart or
// shutdown a script line names with its bounded delay, the command an action includes, and the
// action request filled by its positions.

#include "Client/ActionManager/Taking/ActionNotices.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Client/ActionScripts/Messages/ActionData.h"

namespace action_notices_test {

namespace {

// `shown` is the expected text after masking. It is also fed back in as input, so a row must hold
// a result that masking leaves alone.
struct MaskCase {
  char const* name;
  char const* script;
  char const* shown;
};

// gtest finds this by argument-dependent lookup. Without it the struct would be printed as raw
// bytes, which include pointer values that change between runs.
void PrintTo(MaskCase const& c, std::ostream* out) { *out << c.name; }

class MaskedPasswords : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedPasswords, HideEveryLiteralAndNothingElse) {
  EXPECT_EQ(MaskScriptPasswords(GetParam().script), GetParam().shown);
  // Masking what is masked changes nothing.
  EXPECT_EQ(MaskScriptPasswords(GetParam().shown), GetParam().shown);
}

// A masked line keeps its leading blanks, but the keyword comes out in lower case, the blanks
// around the equals sign go, and so does what follows the literal: `Password =  "a""b" trailing`
// becomes `password="********"`. The doubled quote does not end the literal, and an unterminated
// one ends at the line break. The mask has eight stars whatever the length, so it does not tell
// how long the password was. A value without an opening quote leaves its line as it was, spacing
// included.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskedPasswords,
    ::testing::Values(
        MaskCase{"a literal", "override run\r\npassword=\"s3cret\"\r\nrun x\r\n",
                 "override run\r\npassword=\"********\"\r\nrun x\r\n"},
        MaskCase{"blanks, letter case and doubled quotes", "\t Password =  \"a\"\"b\" trailing\n",
                 "\t password=\"********\"\n"},
        MaskCase{"the last line without a break", "password=\"x\"", "password=\"********\""},
        MaskCase{"an unterminated literal", "password=\"open\r\nnext", "password=\"********\"\r\nnext"},
        MaskCase{"a password word, not a literal", "password=system\npassword = required\n",
                 "password=system\npassword = required\n"},
        MaskCase{"another keyword", "passwords=\"x\"\nuser=\"password=\"\n", "passwords=\"x\"\nuser=\"password=\"\n"},
        MaskCase{"line breaks of every kind", "a\rpassword=\"1\"\r\n\npassword=\"2\"\n",
                 "a\rpassword=\"********\"\r\n\npassword=\"********\"\n"},
        MaskCase{"nothing", "", ""}));

// `type` is compared only in rows with `found` set. `delay` is compared in every row, and 9 there
// means that the call left the caller's value alone.
struct RestartCase {
  char const* line;
  bool found;
  std::uint32_t type;
  std::uint32_t delay;
  bool useDelay;
};

void PrintTo(RestartCase const& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class RestartLines : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartLines, NameTheCommandAndItsBoundedDelay) {
  RestartCase const& c = GetParam();
  // The starting values 7 and 9 occur as no real result in the table, so an output that was not
  // written can be told from one that was. `useDelay` starts as false, so a call that clears it
  // looks the same as one that leaves it.
  std::uint32_t type = 7;
  std::uint32_t delay = 9;
  bool useDelay = false;
  EXPECT_EQ(GetRestartTypeAndDelay(c.line, type, delay, useDelay), c.found);
  EXPECT_EQ(type, c.found ? c.type : 7u);
  EXPECT_EQ(delay, c.delay);
  EXPECT_EQ(useDelay, c.useDelay);
}

// A delay is capped at 2147483647, the largest signed 32-bit value: 2147483648 gives the cap, and
// so does a number too long for 64 bits, instead of wrapping round. A bare `restart` is found but
// writes no delay. The command must be the first word, so `wait restart 5` is not a restart line.
INSTANTIATE_TEST_SUITE_P(Table, RestartLines,
                         ::testing::Values(RestartCase{"restart", true, 28, 9, false},
                                           RestartCase{"restart 60", true, 28, 60, true},
                                           RestartCase{"Shutdown 5", true, 29, 5, true},
                                           RestartCase{"restart 2147483647", true, 28, 2147483647u, true},
                                           RestartCase{"restart 2147483648", true, 28, 2147483647u, true},
                                           RestartCase{"restart 99999999999999999999999", true, 28, 2147483647u, true},
                                           RestartCase{"restart \"30\"", true, 28, 30, true},
                                           RestartCase{"wait restart 5", false, 0, 9, false},
                                           RestartCase{"no such command", false, 0, 9, false},
                                           RestartCase{"", false, 0, 9, false}));

// The first argument is the restart command being taken, 0 for none. With none, the action's own
// `shutdown 30` is reported as 29 and the delay outputs stay untouched. With 28 taken, the result
// is 0 and the delay of the action's line is handed out instead, even though that line names a
// shutdown and not a restart.
TEST(IncludedRestartCommand, IsTheActionsOwnUnlessARestartIsTaken) {
  ActionData data;
  bool useDelay = false;
  std::uint32_t delay = 4;
  EXPECT_EQ(IncludedRestartCommand(0, data, 4, useDelay, delay), 0u);
  data.postActionShutdown.Start();
  data.postActionShutdown.Receive(ConstData(std::string_view("shutdown 30")));
  EXPECT_EQ(IncludedRestartCommand(0, data, 4, useDelay, delay), 29u);
  EXPECT_FALSE(useDelay);
  EXPECT_EQ(delay, 4u);
  EXPECT_EQ(IncludedRestartCommand(28, data, 4, useDelay, delay), 0u);
  EXPECT_TRUE(useDelay);
  EXPECT_EQ(delay, 30u);
}

// The builder takes a long row of positional arguments, many of the same type, so two swapped ones
// would still compile. The numbers and texts are all different to make such a swap show up here.
TEST(ActionRequestPositions, FillTheFieldsTheChannelReads) {
  TimeObject const deadline(Instant(1'700'000'000'000'000), TimeZone(0));
  std::unique_ptr<UIActionData> const item =
      MakeUIActionData(5, "title", "short", "pre", "preview", true, false, 8, 9, true, "group", deadline, false, true,
                       false, true, 28, 29, false, true, "source", "meta", 23, "site", {"a", "b"}, Instant(26));
  EXPECT_EQ(item->Type(), 1u);
  EXPECT_EQ(item->actionID, 5u);
  EXPECT_EQ(item->title, "title");
  EXPECT_EQ(item->shortDescription, "short");
  EXPECT_EQ(item->preActionMessage, "pre");
  EXPECT_EQ(item->previewText, "preview");
  EXPECT_TRUE(item->cancellable);
  EXPECT_FALSE(item->hasPreview);
  EXPECT_EQ(item->deadlineDelay, 8u);
  EXPECT_EQ(item->forceRunDelay, 9u);
  EXPECT_TRUE(item->forceRun);
  EXPECT_EQ(item->userGroup, "group");
  EXPECT_EQ(item->deadline, deadline);
  EXPECT_FALSE(item->requestSave);
  EXPECT_TRUE(item->includeRemoteSessions);
  EXPECT_FALSE(item->hasDeadlineBehaviour);
  EXPECT_FALSE(item->watchesSessionConstraint);
  EXPECT_TRUE(item->needsLoggedInUser);
  EXPECT_EQ(item->postActionCommand, 28);
  EXPECT_EQ(item->includedCommand, 29);
  EXPECT_FALSE(item->availabilityCheckOnly);
  EXPECT_TRUE(item->useCannedStrings);
  EXPECT_EQ(item->sourceActionTitle, "source");
  EXPECT_EQ(item->metadata, "meta");
  EXPECT_EQ(item->contentID, 23u);
  EXPECT_EQ(item->siteURL, "site");
  EXPECT_EQ(item->actionTags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(item->endsOn, Instant(26));
  // Nothing answered yet.
  EXPECT_FALSE(item->userAccepted);
  // An optional keeps "no answer" apart from a code of 0.
  EXPECT_FALSE(item->constraintCode.has_value());
}

}  // namespace

}  // namespace action_notices_test
