#include "ClientUI/LocalizedStrings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ClientUI/LocalizedText.h"
#include "ClientUI/PlatformString.h"
#include "Core/Calendar.h"
#include "Strings/FormatOverrides.h"

namespace {

using Platform = LocalizedStrings::PlatformText;
using Plain = LocalizedStrings::Text;

std::string TextOfPlatform(Platform const& text) { return std::string(AsStringView(text.Ref())); }
std::string TextOfPlain(Plain const& text) { return std::string(AsStringView(text.Ref())); }

// Holds a translation in the process-wide overrides while it lives.
class Translation {
 public:
  explicit Translation(std::string lines)
      : m_lines(std::move(lines)), m_set(UTF8Ref(m_lines), UTF8Ref("Test")), m_scope(m_set, GlobalFormatOverrideContext()) {}

 private:
  std::string m_lines;
  FormatOverrideSet m_set;
  FormatOverrideScope m_scope;
};

// The process's zone set to UTC for the quiet-mode texts, and restored.
class UTCZone {
 public:
  UTCZone() {
    if (char const* zone = ::getenv("TZ")) m_previous = std::make_unique<std::string>(zone);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UTCZone() {
    if (m_previous)
      ::setenv("TZ", m_previous->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::unique_ptr<std::string> m_previous;
};

Instant At(std::uint32_t day, std::uint32_t hour, std::uint32_t minute) {
  return static_cast<Instant>(
      TimeObject(DateRecord{static_cast<std::uint8_t>(day), Month::December, 2026},
                 TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), 0}, TimeZone(0)));
}

std::map<std::string, std::function<std::string()>> Members() {
  using L = LocalizedStrings;
  auto p = [](Platform (*member)()) { return [member] { return TextOfPlatform(member()); }; };
  auto u = [](Plain (*member)()) { return [member] { return TextOfPlain(member()); }; };
  Instant const start = At(19, 22, 30);
  Instant const end = At(20, 6, 15);
  return {
      {"OK", p(&L::OK)}, {"Cancel", p(&L::Cancel)}, {"AboutMenu", p(&L::AboutMenu)}, {"Offers", u(&L::Offers)},
      {"SupportDashboard", u(&L::SupportDashboard)}, {"TechnicianTab", u(&L::TechnicianTab)},
      {"Progress", u(&L::Progress)}, {"MainDialogTitle", p(&L::MainDialogTitle)},
      {"AboutVersion", p(&L::AboutVersion)}, {"AboutTitle", p(&L::AboutTitle)},
      {"AboutCopyright", p(&L::AboutCopyright)}, {"ViewPostponed", p(&L::ViewPostponed)},
      {"ProgressCaption", p(&L::ProgressCaption)}, {"SearchCaption", p(&L::SearchCaption)},
      {"ToggleHiddenOffersCheck", p(&L::ToggleHiddenOffersCheck)}, {"HideOffersButton", p(&L::HideOffersButton)},
      {"AcceptOffersButton", p(&L::AcceptOffersButton)},
      {"AnnounceOffers(0)", [] { return TextOfPlain(L::AnnounceOffers(0)); }},
      {"AnnounceOffers(1)", [] { return TextOfPlain(L::AnnounceOffers(1)); }},
      {"AnnounceOffers(2)", [] { return TextOfPlain(L::AnnounceOffers(2)); }}, {"Dismiss", p(&L::Dismiss)},
      {"ActionRequestTitle", p(&L::ActionRequestTitle)}, {"TakeAllActions", p(&L::TakeAllActions)},
      {"SnoozeCaption", p(&L::SnoozeCaption)}, {"PreActionTitle", p(&L::PreActionTitle)},
      {"ConfirmationCaption", p(&L::ConfirmationCaption)}, {"PreviewAction", p(&L::PreviewAction)},
      {"RestartNow", u(&L::RestartNow)}, {"ShutdownNow", u(&L::ShutdownNow)},
      {"RestartNowDescription", u(&L::RestartNowDescription)},
      {"ShutdownNowDescription", u(&L::ShutdownNowDescription)}, {"MenuFile", p(&L::MenuFile)},
      {"MenuExit", p(&L::MenuExit)}, {"MenuHelp", p(&L::MenuHelp)}, {"MenuHelpContents", p(&L::MenuHelpContents)},
      {"MenuHelpAbout", p(&L::MenuHelpAbout)}, {"MenuViewActionDialog", p(&L::MenuViewActionDialog)},
      {"MenuOpen", p(&L::MenuOpen)}, {"MenuEdit", p(&L::MenuEdit)}, {"MenuCut", p(&L::MenuCut)},
      {"MenuCopy", p(&L::MenuCopy)}, {"MenuPaste", p(&L::MenuPaste)},
      {"MenuViewPostponed", p(&L::MenuViewPostponed)},
      {"TrayTip(0)", [] { return TextOfPlatform(L::TrayTip(0)); }},
      {"TrayTip(1)", [] { return TextOfPlatform(L::TrayTip(1)); }},
      {"TrayTip(7)", [] { return TextOfPlatform(L::TrayTip(7)); }}, {"Loading", p(&L::Loading)},
      {"ActionHistoryTitle", p(&L::ActionHistoryTitle)}, {"NameCap", p(&L::NameCap)}, {"IDCap", p(&L::IDCap)},
      {"TryCap", p(&L::TryCap)}, {"RetryCap", p(&L::RetryCap)}, {"ScriptBoxCap", p(&L::ScriptBoxCap)},
      {"TypeCap", p(&L::TypeCap)}, {"LineCap", p(&L::LineCap)}, {"IssuerCap", p(&L::IssuerCap)},
      {"CategoryCap", p(&L::CategoryCap)}, {"IssueTimeCap", p(&L::IssueTimeCap)},
      {"LastChangeCap", p(&L::LastChangeCap)}, {"PreviewDialogTitle", p(&L::PreviewDialogTitle)},
      {"QuietModeExplanation(22:30:00,06:15:00)",
       [=] { return TextOfPlatform(L::QuietModeExplanation(start, end)); }},
      {"EnteringQuietModeExplanation(22:30:00,06:15:00)",
       [=] { return TextOfPlatform(L::EnteringQuietModeExplanation(start, end)); }},
      {"EnteringQuietModeTitle", p(&L::EnteringQuietModeTitle)}, {"QuietModeTitle", p(&L::QuietModeTitle)},
      {"CloseWindow", p(&L::CloseWindow)}, {"QuitZelnorSupportCenter", p(&L::QuitZelnorSupportCenter)}};
}

TEST(LocalizedStringsTest, WithoutATranslationEveryMemberIsItsEnglishText) {
  UTCZone const zone;
  std::ifstream golden(ZLN_CLIENTUI_GOLDEN_DIR "/LocalizedStrings.txt");
  ASSERT_TRUE(golden.good());
  std::map<std::string, std::function<std::string()>> members = Members();
  std::string line;
  std::size_t rows = 0;
  while (std::getline(golden, line)) {
    std::size_t const tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string const name = line.substr(0, tab);
    std::string expected = line.substr(tab + 1);
    for (std::size_t at = expected.find("\\t"); at != std::string::npos; at = expected.find("\\t"))
      expected.replace(at, 2, "\t");
    auto const member = members.find(name);
    ASSERT_NE(member, members.end()) << name;
    EXPECT_EQ(member->second(), expected) << name;
    members.erase(member);
    ++rows;
  }
  EXPECT_EQ(rows, 66u);
  EXPECT_TRUE(members.empty()) << members.begin()->first << " is missing from the golden file";
}

TEST(LocalizedStringsTest, CountedTextsAreSeparateKeys) {
  Translation const german("You have {number} pending actions.\tSie haben {number} offene Aktionen.\n");
  EXPECT_EQ(TextOfPlatform(LocalizedStrings::TrayTip(7)), "Sie haben 7 offene Aktionen.");
  EXPECT_EQ(TextOfPlatform(LocalizedStrings::TrayTip(1)), "You have 1 pending action.");
  EXPECT_EQ(TextOfPlatform(LocalizedStrings::TrayTip(0)), "Click to open Zelnor Support Center");
}

TEST(LocalizedStringsTest, ATranslationMayNamePlaceholdersInAnotherOrder) {
  UTCZone const zone;
  Translation const reordered(
      "Your administrator has disabled this feature between {start} and {end}.\tBis {end}, ab {start}.\n");
  EXPECT_EQ(TextOfPlatform(LocalizedStrings::QuietModeExplanation(At(19, 22, 30), At(20, 6, 15))),
            "Bis 06:15:00, ab 22:30:00.");
  EXPECT_EQ(TextOfPlatform(LocalizedStrings::QuietModeExplanation(At(19, 8, 0), At(19, 17, 45))),
            "Bis 17:45:00, ab 08:00:00.");
}

TEST(LocalizedStringsTest, ATranslationIsLookedUpAgainAtEveryCall) {
  EXPECT_EQ(TextOfPlain(LocalizedStrings::Offers()), "Offers");
  {
    Translation const french("Offers\tOffres\n");
    EXPECT_EQ(TextOfPlain(LocalizedStrings::Offers()), "Offres");
    EXPECT_EQ(TextOfPlatform(LocalizedStrings::OK()), "OK");
  }
  EXPECT_EQ(TextOfPlain(LocalizedStrings::Offers()), "Offers");
}

struct UnsafeTranslationCase {
  char const* name;
  char const* replacement;
  char const* expected;
};
void PrintTo(UnsafeTranslationCase const& value, std::ostream* out) { *out << value.name; }

class UnsafeTranslationTest : public ::testing::TestWithParam<UnsafeTranslationCase> {};

TEST_P(UnsafeTranslationTest, FormatsOnlyWithTheArgumentsGiven) {
  Translation const odd(std::string("You Have {number} New Offers\t") + GetParam().replacement + "\n");
  EXPECT_EQ(TextOfPlain(LocalizedStrings::AnnounceOffers(3)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Translations, UnsafeTranslationTest,
    ::testing::Values(UnsafeTranslationCase{"UnknownName", "{number} und {count}", "3 und {count}"},
                      UnsafeTranslationCase{"UnknownReservedName", "{_nothing}{number}{_obrace}", "{_nothing}3{"},
                      UnsafeTranslationCase{"OmitsThePlaceholder", "Neue Angebote", "Neue Angebote"},
                      UnsafeTranslationCase{"Repeats", "{number}/{number}", "3/3"},
                      UnsafeTranslationCase{"UnclosedBrace", "{number neue", "You Have 3 New Offers"},
                      UnsafeTranslationCase{"BadName", "{n-m} {number}", "{n-m} 3"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(LocalizedTextTest, TheArgumentCountMustMatchTheEnglishText) {
  EXPECT_THROW(LocalizedText("{a} and {b}", {UTF8Ref("x")}), std::logic_error);
  EXPECT_THROW(LocalizedText("plain", {UTF8Ref("x")}), std::logic_error);
  EXPECT_EQ(std::string(AsStringView(LocalizedText("{a}{_tab}{b}", {UTF8Ref("x"), UTF8Ref("y")}).Ref())), "x\ty");
}

TEST(PlatformStringTest, ATextWithAZeroByteIsInvalid) {
  std::string const withZero("a\0b", 3);
  EXPECT_EQ(TextOfPlatform(MacintoshPlatform::MakePlatformString(UTF8Ref(withZero))), "<Invalid String>");
  Translation const german("<Invalid String>\t<Ungültig>\n");
  EXPECT_EQ(TextOfPlatform(MacintoshPlatform::MakePlatformString(UTF8Ref(withZero))), "<Ungültig>");
  EXPECT_EQ(TextOfPlatform(MacintoshPlatform::MakePlatformString(UTF8Ref("ab"))), "ab");
  Platform const terminated = MacintoshPlatform::MakePlatformString(UTF8Ref("ab"));
  EXPECT_EQ(terminated.Get()[2], 0);
}

}  // namespace
