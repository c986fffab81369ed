/*
 * Turns fixed English texts into translated ones, either as plain text or in the zero-terminated
 * form. A text without arguments goes through Platform, which translates first and then lets
 * MakePlatformString check the result; texts with numbers, times or the version format those
 * values first and pass them as arguments. Arguments are matched to the placeholders of the
 * English text by position, so their order in the call has to follow that text. No state is kept
 * here, and changing a literal also changes the key its translation is found under.
 */
#include "ClientUI/LocalizedStrings.h"

#include <string_view>

#include "ClientUI/LocalizedText.h"
#include "ClientUI/PlatformString.h"
#include "Core/Calendar.h"
#include "Strings/FormattedValues.h"

namespace {

using PlatformText = LocalizedStrings::PlatformText;

// Gives no arguments, so the English text may hold only placeholders that start with an
// underscore; with any other one FormatTranslated throws std::logic_error.
PlatformText Platform(std::string_view english) { return MacintoshPlatform::MakePlatformString(LocalizedText(english).Ref()); }

// The first placeholder of the English text gets the start and the second the end. A translation
// may name them in the other order, because it is filled by name. The instants are not compared,
// so a period that runs past midnight simply shows its two times of day.
PlatformText QuietModeText(std::string_view english, Instant start, Instant end) {
  // The formatted times are held in named variables because only references to them are passed on,
  // and these have to stay valid until the text is expanded.
  AutoUString<UTF8> const from = MacintoshPlatform::FormattedTimeOfDay(TimeObject(start, TimeZone::Local()).time);
  AutoUString<UTF8> const to = MacintoshPlatform::FormattedTimeOfDay(TimeObject(end, TimeZone::Local()).time);
  return MacintoshPlatform::MakePlatformString(LocalizedText(english, {from.Ref(), to.Ref()}).Ref());
}

}  // namespace

namespace MacintoshPlatform {

// A zero byte inside the text would end it early for a reader of a zero-terminated string, so such
// a text is replaced as a whole instead of being shown cut off. The check comes after translation
// and expansion, and so also covers zero bytes brought in by a translation or an argument.
AutoNullTerminated<UTF8> MakePlatformString(UStringRef<UTF8> const& text) {
  if (AsStringView(text).find('\0') == std::string_view::npos) return AutoNullTerminated<UTF8>(text, false);
  // Built directly rather than through Platform, which would call this function again and could
  // recurse without end if the translation of this message held a zero byte too.
  AutoUString<UTF8> const invalid = LocalizedText("<Invalid String>");
  return AutoNullTerminated<UTF8>(invalid.Ref(), false);
}

}  // namespace MacintoshPlatform

// The macro has to expand to a narrow string that stays alive after the return, such as a literal.
char const* ClientUIBuildVersion() { return ZLN_UI_BUILD_VERSION; }

PlatformText LocalizedStrings::OK() { return Platform("OK"); }
PlatformText LocalizedStrings::Cancel() { return Platform("Cancel"); }
PlatformText LocalizedStrings::AboutMenu() { return Platform("&About Zelnor Support Center..."); }
LocalizedStrings::Text LocalizedStrings::Offers() { return LocalizedText("Offers"); }
LocalizedStrings::Text LocalizedStrings::SupportDashboard() { return LocalizedText("Dashboard"); }
LocalizedStrings::Text LocalizedStrings::TechnicianTab() { return LocalizedText("Technician"); }
LocalizedStrings::Text LocalizedStrings::Progress() { return LocalizedText("Progress"); }
PlatformText LocalizedStrings::MainDialogTitle() { return Platform("Zelnor Support Center"); }
PlatformText LocalizedStrings::AboutVersion() {
  // The version is an argument and not part of the key, so one translation serves every build.
  return MacintoshPlatform::MakePlatformString(
      LocalizedText("Zelnor Support Center version {version}", {UTF8Ref(ClientUIBuildVersion())}).Ref());
}
PlatformText LocalizedStrings::AboutTitle() { return Platform("About Zelnor Support Center"); }
PlatformText LocalizedStrings::AboutCopyright() {
  // Skips LocalizedText, so braces in this text would be shown as they are and no translation can
  // replace it.
  return MacintoshPlatform::MakePlatformString(UTF8Ref("Copyright (c) 2026. All rights reserved."));
}
PlatformText LocalizedStrings::ViewPostponed() { return Platform("View Postponed Actions"); }
PlatformText LocalizedStrings::ProgressCaption() {
  return Platform("The following actions are currently running on this computer:");
}
PlatformText LocalizedStrings::SearchCaption() { return Platform("Search:"); }
PlatformText LocalizedStrings::ToggleHiddenOffersCheck() { return Platform("Show Hidden Offers"); }
PlatformText LocalizedStrings::HideOffersButton() { return Platform("Hide"); }
PlatformText LocalizedStrings::AcceptOffersButton() { return Platform("Accept"); }
LocalizedStrings::Text LocalizedStrings::AnnounceOffers(std::uint64_t count) {
  // The singular is a key of its own without a placeholder, so it takes no argument; passing one
  // would throw. A count of 0 uses the plural text.
  if (count == 1) return LocalizedText("You Have 1 New Offer");
  AutoUString<UTF8> const number = MacintoshPlatform::FormattedNumber(static_cast<unsigned long long>(count));
  // With a count of 5 the placeholder {number} is bound to the formatted 5, and a translation can
  // put it anywhere in its sentence.
  return LocalizedText("You Have {number} New Offers", {number.Ref()});
}
PlatformText LocalizedStrings::Dismiss() { return Platform("Dismiss"); }
PlatformText LocalizedStrings::ActionRequestTitle() { return Platform("Zelnor Action Requests"); }
PlatformText LocalizedStrings::TakeAllActions() { return Platform("Take All Actions"); }
PlatformText LocalizedStrings::SnoozeCaption() { return Platform("Click Snooze to be reminded again:"); }
PlatformText LocalizedStrings::PreActionTitle() { return Platform("Confirmation Required"); }
PlatformText LocalizedStrings::ConfirmationCaption() {
  return Platform("This action requires you to acknowledge the following confirmation message:");
}
PlatformText LocalizedStrings::PreviewAction() { return Platform("Preview Action..."); }
// The key comes from the header's constant, so code that looks up the same constant elsewhere gets
// the same translation.
LocalizedStrings::Text LocalizedStrings::RestartNow() { return LocalizedText(cRestartNowString); }
LocalizedStrings::Text LocalizedStrings::ShutdownNow() { return LocalizedText(cShutdownNowString); }
LocalizedStrings::Text LocalizedStrings::RestartNowDescription() {
  // The two literals are joined into one key before the lookup. Where the source line breaks does
  // not matter, but the double space after the full stop belongs to the key.
  return LocalizedText(
      "Your system administrator is requesting that you restart your computer.  Please save any unsaved work and "
      "then take this action to restart your computer.");
}
LocalizedStrings::Text LocalizedStrings::ShutdownNowDescription() {
  return LocalizedText(
      "Your system administrator is requesting that you shutdown your computer.  Please save any unsaved work and "
      "then take this action to shutdown your computer.");
}
// The ampersand is part of the key, so the same words with and without it, or with it in another
// place, need separate translations.
PlatformText LocalizedStrings::MenuFile() { return Platform("&File"); }
PlatformText LocalizedStrings::MenuExit() { return Platform("E&xit Support Center"); }
PlatformText LocalizedStrings::MenuHelp() { return Platform("&Help"); }
PlatformText LocalizedStrings::MenuHelpContents() { return Platform("Zelnor Support Center &Help Topics"); }
PlatformText LocalizedStrings::MenuHelpAbout() { return Platform("&About Support Center"); }
PlatformText LocalizedStrings::MenuViewActionDialog() { return Platform("Open Zelnor &Action Requests"); }
PlatformText LocalizedStrings::MenuOpen() { return Platform("&Open Zelnor Support Center"); }
PlatformText LocalizedStrings::MenuEdit() { return Platform("&Edit"); }
// {_tab} takes no argument: FormatTranslated skips names that start with an underscore when it
// hands out arguments, and LocalizedValue evaluates them as expressions. A translation has to
// repeat the placeholder to keep it.
PlatformText LocalizedStrings::MenuCut() { return Platform("Cu&t{_tab}Ctrl-X"); }
PlatformText LocalizedStrings::MenuCopy() { return Platform("&Copy{_tab}Ctrl-C"); }
PlatformText LocalizedStrings::MenuPaste() { return Platform("&Paste{_tab}Ctrl-V"); }
PlatformText LocalizedStrings::MenuViewPostponed() { return Platform("&View Postponed Actions..."); }
PlatformText LocalizedStrings::TrayTip(std::uint64_t count) {
  // Both 0 and 1 have sentences without a placeholder; from 2 on the number is formatted and
  // filled in.
  if (count == 0) return Platform("Click to open Zelnor Support Center");
  if (count == 1) return Platform("You have 1 pending action.");
  AutoUString<UTF8> const number = MacintoshPlatform::FormattedNumber(static_cast<unsigned long long>(count));
  return MacintoshPlatform::MakePlatformString(
      LocalizedText("You have {number} pending actions.", {number.Ref()}).Ref());
}
PlatformText LocalizedStrings::Loading() { return Platform("Loading..."); }
PlatformText LocalizedStrings::ActionHistoryTitle() { return Platform("Action Details"); }
PlatformText LocalizedStrings::NameCap() { return Platform("Action Name:"); }
PlatformText LocalizedStrings::IDCap() { return Platform("Action ID:"); }
PlatformText LocalizedStrings::TryCap() { return Platform("Application Count:"); }
PlatformText LocalizedStrings::RetryCap() { return Platform("Retry Count:"); }
PlatformText LocalizedStrings::ScriptBoxCap() { return Platform("Action Script"); }
PlatformText LocalizedStrings::TypeCap() { return Platform("Script Type:"); }
PlatformText LocalizedStrings::LineCap() { return Platform("Last Complete Line Number:"); }
PlatformText LocalizedStrings::IssuerCap() { return Platform("Action Issuer:"); }
PlatformText LocalizedStrings::CategoryCap() { return Platform("Category:"); }
PlatformText LocalizedStrings::IssueTimeCap() { return Platform("Issued Time:"); }
PlatformText LocalizedStrings::LastChangeCap() { return Platform("Last Status Change:"); }
PlatformText LocalizedStrings::PreviewDialogTitle() { return Platform("Action Script Preview"); }
PlatformText LocalizedStrings::QuietModeExplanation(Instant start, Instant end) {
  // The text has to name exactly two placeholders, start before end, to match what QuietModeText
  // passes.
  return QuietModeText("Your administrator has disabled this feature between {start} and {end}.", start, end);
}
PlatformText LocalizedStrings::EnteringQuietModeExplanation(Instant start, Instant end) {
  return QuietModeText(
      "Your administrator has disabled the Zelnor Support Center between {start} and {end}.  The application will "
      "now close.",
      start, end);
}
PlatformText LocalizedStrings::EnteringQuietModeTitle() { return Platform("Entering Restricted Mode"); }
PlatformText LocalizedStrings::QuietModeTitle() { return Platform("Not Currently Available"); }
PlatformText LocalizedStrings::CloseWindow() { return Platform("Close Window"); }
PlatformText LocalizedStrings::QuitZelnorSupportCenter() { return Platform("Quit Zelnor Support Center"); }
