#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "ClientUI/MainWindow/ActionHistoryDialog.h"
#include "Strings/FormattedValues.h"
#include "tests/ClientUI/MainWindow/MainWindowFixture.h"

namespace {

using namespace zln_test;
using Field = ActionHistoryController::Field;

TEST(FormattedActionIDTest, LargeIDsAreDecimalSmallOnesAreSplitAtBit24) {
  struct Case {
    std::uint64_t id;
    char const* text;
  };
  for (Case const& c : {Case{4294967296ULL, "4294967296"}, Case{1, "00-1"}, Case{(1ULL << 24) + 5, "01-5"},
                        Case{4294967295ULL, "255-16777215"}, Case{0, "00-0"}, Case{(100ULL << 24), "100-0"}}) {
    EXPECT_EQ(FormattedActionID(c.id), c.text) << c.id;
  }
}

class ActionHistoryDialogTest : public MainWindowTest {
 protected:
  ActionHistoryDialogTest() {
    Start(BaseInfo());
    run.id = 4294967296ULL;
    run.tryCount = 3;
    session->Progress().CreateProgress(run, Text("Patch"), Text("Security"), true);
  }
  ActionHistoryController& History() { return window->History(); }
  ActionHistoryInfo Answer(char const* type = "zelnor/action", std::uint16_t retries = 1) {
    ActionHistoryInfo info;
    info.progressID = run;
    info.actionScript = Text("run thing");
    info.actionType = Text(type);
    info.lineNumber = 7;
    info.retryCount = retries;
    return info;
  }
  void Receive(ActionHistoryInfo const& info) { session->Progress().HistoryInfoReceived(info); }

  ProgressID run;
};

TEST_F(ActionHistoryDialogTest, TheEntryShowsAtOnceAndTheHistoryIsAskedFor) {
  window->ShowActionHistory(run);
  EXPECT_TRUE(History().Showing());
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(History().Window())), GTK_WINDOW(Controller().Window()));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(History().Window())));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(History().Window())), "Action Details");
  EXPECT_EQ(History().FieldText(Field::kName), "Patch");
  EXPECT_EQ(History().FieldText(Field::kID), "4294967296");
  EXPECT_EQ(History().FieldText(Field::kTry), "3");
  EXPECT_EQ(History().FieldText(Field::kCategory), "Security");
  EXPECT_EQ(History().FieldText(Field::kIssuer), "");
  EXPECT_EQ(History().CaptionText(Field::kLine), "Last Complete Line Number:");
  EXPECT_EQ(History().CaptionText(Field::kName), "Action Name:");
  EXPECT_TRUE(History().LineCaptionVisible());
  EXPECT_EQ(History().ScriptText(), "Loading...");
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "RequestActionHistory");
  EXPECT_TRUE(NothingSent());
}

TEST_F(ActionHistoryDialogTest, TheRetryCountShowsOneLessButNeverBelowZero) {
  window->ShowActionHistory(run);
  for (auto const& [count, text] : std::vector<std::pair<std::uint16_t, char const*>>{{0, "0"}, {1, "0"}, {3, "2"}}) {
    Receive(Answer("zelnor/action", count));
    EXPECT_EQ(History().FieldText(Field::kRetry), text) << count;
  }
}

TEST_F(ActionHistoryDialogTest, TheLineShowsOnlyForTheSystemsOwnScriptType) {
  window->ShowActionHistory(run);
  Receive(Answer("zelnor/action"));
  EXPECT_TRUE(History().LineCaptionVisible());
  EXPECT_EQ(History().FieldText(Field::kLine), "7");
  EXPECT_EQ(History().FieldText(Field::kType), "zelnor/action");
  EXPECT_EQ(History().ScriptText(), "run thing");
  Receive(Answer("application/x-sh"));
  EXPECT_FALSE(History().LineCaptionVisible());
  EXPECT_EQ(History().FieldText(Field::kLine), "");
  EXPECT_EQ(History().FieldText(Field::kType), "application/x-sh");
  Receive(Answer("x-Corvane-Windows-Shell"));
  EXPECT_EQ(History().FieldText(Field::kType), "Action Script");
}

TEST_F(ActionHistoryDialogTest, TheLocalAcceptorIsNamedInQuotationMarks) {
  window->ShowActionHistory(run);
  ActionHistoryInfo info = Answer();
  info.localAcceptor = NullOr<LocalAcceptor>(LocalAcceptor{Text("kim"), true});
  Receive(info);
  EXPECT_EQ(History().FieldText(Field::kLocalAcceptor), "This action was cancelled by local user \"kim\"");
  info.localAcceptor = NullOr<LocalAcceptor>(LocalAcceptor{Text("lee"), false});
  Receive(info);
  EXPECT_EQ(History().FieldText(Field::kLocalAcceptor), "This action was accepted by local user \"lee\"");
  Receive(Answer());
  EXPECT_EQ(History().FieldText(Field::kLocalAcceptor), "");
}

TEST_F(ActionHistoryDialogTest, AScriptHoldingAZeroByteShowsAsAnInvalidString) {
  window->ShowActionHistory(run);
  ActionHistoryInfo info = Answer();
  info.actionScript = UIText(UTF8Ref(std::string_view("run\0thing", 9)));
  Receive(info);
  EXPECT_EQ(History().ScriptText(), "<Invalid String>");
}

TEST_F(ActionHistoryDialogTest, AnswersForOtherRunsAreIgnored) {
  window->ShowActionHistory(run);
  ActionHistoryInfo other = Answer();
  other.progressID.tryCount = 4;
  Receive(other);
  EXPECT_EQ(History().ScriptText(), "Loading...");
  other.progressID = run;
  other.progressID.id = 1;
  Receive(other);
  EXPECT_EQ(History().ScriptText(), "Loading...");
}

TEST_F(ActionHistoryDialogTest, OpeningItAgainWhileShownMakesNoSecondCopy) {
  window->ShowActionHistory(run);
  CActionHistoryDialog* first = History().Link();
  ASSERT_NE(first, nullptr);
  ASSERT_FALSE(NextRequest().IsNull());
  window->ShowActionHistory(run);
  EXPECT_EQ(History().Link(), first);
  EXPECT_TRUE(NothingSent());
  gtk_dialog_response(GTK_DIALOG(History().Window()), GTK_RESPONSE_OK);
  EXPECT_FALSE(History().Showing());
  EXPECT_EQ(History().Link(), nullptr);
  // Closed, it hears no more answers; the next opening asks again.
  Receive(Answer());
  window->ShowActionHistory(run);
  EXPECT_EQ(History().ScriptText(), "Loading...");
  EXPECT_FALSE(NextRequest().IsNull());
}

TEST_F(ActionHistoryDialogTest, AnUnknownRunSaysSoAndAsksNothing) {
  ProgressID unknown;
  unknown.id = 1;
  window->ShowActionHistory(unknown);
  EXPECT_EQ(History().FieldText(Field::kName), "ERROR: Attempt to read history info for unknown ID.");
  EXPECT_EQ(History().FieldText(Field::kID), "");
  EXPECT_TRUE(NothingSent());
}

TEST_F(ActionHistoryDialogTest, TheIssuerAndTimesShowWhenKnown) {
  ProgressID known;
  known.id = 77;
  known.tryCount = 2;
  ProgressInfo info(Text("Known"), Text("Cat"), true);
  info.Issuer = NullOr<UIText>(Text("admin"));
  Instant const issued{1'700'000'000'000'000};
  info.IssuedTime = NullOr<TimeObject>(TimeObject(issued, TimeZone(0)));
  info.LastChange = NullOr<TimeObject>(TimeObject(Instant(issued.Microseconds() + 60'000'000), TimeZone(0)));
  ProgressStore::Creations creations;
  creations.emplace_back(known, info);
  session->Progress().ProcessBulkUpdate(std::move(creations), {});
  window->ShowActionHistory(known);
  EXPECT_EQ(History().FieldText(Field::kIssuer), "admin");
  EXPECT_EQ(History().FieldText(Field::kIssueTime), std::string(AsStringView(MacintoshPlatform::FormattedLocalTime(issued).Ref())));
  EXPECT_NE(History().FieldText(Field::kLastChange), History().FieldText(Field::kIssueTime));
  EXPECT_FALSE(History().FieldText(Field::kLastChange).empty());
  EXPECT_EQ(History().FieldText(Field::kTry), "2");
}

TEST_F(ActionHistoryDialogTest, ASmallIDIsSplitAndTimesShowWhenKnown) {
  ProgressID small;
  small.id = 1;
  small.tryCount = 1;
  session->Progress().CreateProgress(small, Text("Small"), Text(""), true);
  window->ShowActionHistory(small);
  EXPECT_EQ(History().FieldText(Field::kID), "00-1");
  EXPECT_EQ(History().FieldText(Field::kIssueTime), "");
  EXPECT_EQ(History().FieldText(Field::kLastChange), "");
}

}  // namespace

namespace {

using namespace zln_test;

TEST_F(MainWindowTest, AnEntryWithoutDetailsGetsAnAlertOverTheWindow) {
  Start(BaseInfo());
  Controller().ShowNoDetailedInformation("Nothing to show yet.", "No Details");
  GtkWidget* alert = Controller().Alert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(alert)), GTK_WINDOW(Controller().Window()));
  gchar* text = nullptr;
  gchar* secondary = nullptr;
  g_object_get(alert, "text", &text, "secondary-text", &secondary, nullptr);
  EXPECT_STREQ(text, "No Details");
  EXPECT_STREQ(secondary, "Nothing to show yet.");
  g_free(text);
  g_free(secondary);
  gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
  EXPECT_EQ(Controller().Alert(), nullptr);
}

}  // namespace
