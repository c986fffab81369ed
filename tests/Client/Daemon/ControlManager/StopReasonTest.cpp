/*
 * Checks the tables that turn stop reasons and registration reasons into text, and how a
 * ControlManager settles on one stop reason when several are requested. The first tests call the
 * text functions directly, at the ends of the tables and past them. The StopCodes cases then pass
 * a list of requests to SetStopRequest and compare the stored reason, the returned code and the
 * text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"
#include "Client/Daemon/ControlManager/StopReason.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"

namespace stop_reason_test {

TEST(StopReasons, EveryRowHasATextOfItsOwnAndNoRowReadsAsNoReason) {
  std::set<std::string_view> texts;
  for (std::uint32_t reason = 1; reason <= kLastStopReason; ++reason) {
    std::string_view const text = StopReasonDescription(reason);
    EXPECT_FALSE(text.empty()) << reason;
    EXPECT_NE(text, "No reason specified") << reason;
    // The insertion fails when an earlier reason already has this text, so two rows sharing one
    // description are reported with their number.
    EXPECT_TRUE(texts.insert(text).second) << reason << ": " << text;
  }
  // Fixes the size of the table: 36 is the last row and 37 the first value beyond it. A new reason
  // means changing both numbers here.
  EXPECT_EQ(texts.size(), 36u);
  EXPECT_EQ(StopReasonDescription(0), "No reason specified");
  EXPECT_EQ(StopReasonDescription(37), "No reason specified");
  EXPECT_EQ(StopReasonDescription(0xFFFFFFFFu), "No reason specified");
}

// The texts that the shut-down line names for the stops the agent makes itself.
TEST(StopReasons, TheShutDownLineNamesTheseTexts) {
  // Pairs the named enumerators with their texts. The loop over numbers above would not notice two
  // rows changing places; this list does for the reasons in it.
  struct Row {
    StopReason reason;
    char const* text;
  };
  for (Row const& row : std::vector<Row>{
           {StopReason::NoInitialActionSite, "No initial action site"},
           {StopReason::InitialRegistrationFailure, "Initial registration failure"},
           {StopReason::UnexpectedError, "Unexpected error"},
           {StopReason::ExitActionWhileEvaluating, "Exit action while evaluating relevance"},
           {StopReason::UnexpectedErrorWhileEvaluating, "Unexpected error while evaluating relevance"},
           {StopReason::ServiceStopRequest, "Service manager stop request"},
           {StopReason::ServiceShutdownRequest, "Service manager shutdown request"},
           {StopReason::StorageCreationError, "Storage creation error"},
           {StopReason::AlreadyRunning, "An instance of ZLNClient.exe is already running"},
           {StopReason::FipsSetupFailed, "Failed setting up FIPS compatible OpenSSL"},
           {StopReason::MissingActionSiteMasthead, "Missing action site masthead"},
           {StopReason::NewMastheadOrProfileOption,
            "New masthead extracted from plist, or ProfileDriven GlobalOption found"},
           {StopReason::FatalCommunicationError, "Fatal communication error"},
           {StopReason::CryptoLibraryLoadFailed, "Failed to load libZLNcrypto shared library"},
           {StopReason::AllowedSitesReadFailed, "Failed to read the Allowed Sites file"},
           {StopReason::ClientCertificateExpired,
            "Failed to load the current client certificate because it has expired"},
       })
    EXPECT_EQ(StopReasonDescription(static_cast<std::uint32_t>(row.reason)), row.text);
}

TEST(RegisterOrRelaySelectReasons, HaveTheirTextsAndNoneBeyondTheTable) {
  std::set<std::string_view> texts;
  // Stops at the last reason because the next value, 18, repeats the text of 0 and its insertion
  // would fail.
  for (std::uint32_t reason = 0; reason <= kLastRegisterOrRelaySelectReason; ++reason)
    EXPECT_TRUE(texts.insert(RegisterOrRelaySelectReasonText(reason)).second) << reason;
  EXPECT_EQ(RegisterOrRelaySelectReasonText(0), "No reason specified");
  EXPECT_EQ(RegisterOrRelaySelectReasonText(8), "Server is now up");
  EXPECT_EQ(RegisterOrRelaySelectReasonText(17), "Epoch changed");
  EXPECT_EQ(RegisterOrRelaySelectReasonText(18), "No reason specified");
}

// The stored reason and the code are separate, since the two service manager requests are stored
// as 15 and 16 but give the code 0.
struct StopCase {
  char const* name;
  std::vector<std::uint32_t> requests;
  std::uint32_t stored;
  std::uint32_t code;
  char const* text;
};
void PrintTo(StopCase const& c, std::ostream* out) { *out << c.name; }

class StopCodes : public control_doubles::ControlFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopCodes, TheFirstReasonStaysAndTheNormalEndsGiveZero) {
  StopCase const& c = GetParam();
  // The loop may go on until a stop is requested, so this must be asked before the first request.
  EXPECT_TRUE(Control().ServiceMessageLoop());
  for (std::uint32_t reason : c.requests) Control().SetStopRequest(reason);
  // The number of requests decides here and not their reasons: a request with reason 0 counts as
  // well.
  EXPECT_EQ(Control().GetStopRequest(), !c.requests.empty());
  EXPECT_EQ(Control().ServiceMessageLoop(), c.requests.empty());
  EXPECT_EQ(Control().GetStoredStopReason(), c.stored);
  EXPECT_EQ(Control().GetStopReason(), c.code);
  EXPECT_EQ(Control().GetStopReasonDescription(), c.text);
}

// The first reason other than 0 stays. After 15 and then 7 the stored reason is 15 and the code 0,
// so a later error does not turn a normal end into a failure; after 26 and then 15 the code stays
// 26. A first request of 0 leaves room for 28. The neighbours 14 and 17 keep their own codes,
// which bounds the normal ends to 15 and 16. Reason 40 has no row, so its text falls back while
// its code is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, StopCodes,
    ::testing::Values(
        StopCase{"None", {}, 0, 0, "No reason specified"},
        StopCase{
            "AlreadyRunningThenSignal", {26, 15}, 26, 26, "An instance of ZLNClient.exe is already running"},
        StopCase{"Signal", {15}, 15, 0, "Service manager stop request"},
        StopCase{"Shutdown", {16}, 16, 0, "Service manager shutdown request"},
        StopCase{"SignalThenError", {15, 7}, 15, 0, "Service manager stop request"},
        StopCase{"Storage", {20}, 20, 20, "Storage creation error"},
        StopCase{"Fourteen", {14}, 14, 14, "WM_ENDSESSION message received while displaying UI"},
        StopCase{"Seventeen", {17}, 17, 17, "Minimum system requirements not met"},
        StopCase{"WithoutReasonThenOne", {0, 28}, 28, 28, "Failed setting up FIPS compatible OpenSSL"},
        StopCase{"BeyondTheTable", {40}, 40, 40, "No reason specified"}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace stop_reason_test
