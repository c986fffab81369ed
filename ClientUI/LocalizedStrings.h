#pragma once
// The named texts of the UI. Each member looks its English text up in the translations at every
// call (the English text is the key, character for character), so a translation loaded later
// reaches every later call. Platform strings are the zero-terminated form the windows take.

#include <cstdint>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"

// The plain English texts that the code looks up where it uses them.
inline constexpr char cOKString[] = "OK";
inline constexpr char cRestartNowString[] = "Restart Now";
inline constexpr char cShutdownNowString[] = "Shutdown Now";

class LocalizedStrings {
 public:
  using Text = AutoUString<UTF8>;
  using PlatformText = AutoNullTerminated<UTF8>;

  static PlatformText OK();
  static PlatformText Cancel();
  static PlatformText AboutMenu();
  static Text Offers();
  static Text SupportDashboard();
  static Text TechnicianTab();
  static Text Progress();
  static PlatformText MainDialogTitle();
  static PlatformText AboutVersion();
  static PlatformText AboutTitle();
  // Not translated.
  static PlatformText AboutCopyright();
  static PlatformText ViewPostponed();
  static PlatformText ProgressCaption();
  static PlatformText SearchCaption();
  static PlatformText ToggleHiddenOffersCheck();
  static PlatformText HideOffersButton();
  static PlatformText AcceptOffersButton();
  static Text AnnounceOffers(std::uint64_t count);
  static PlatformText Dismiss();
  static PlatformText ActionRequestTitle();
  static PlatformText TakeAllActions();
  static PlatformText SnoozeCaption();
  static PlatformText PreActionTitle();
  static PlatformText ConfirmationCaption();
  static PlatformText PreviewAction();
  static Text RestartNow();
  static Text ShutdownNow();
  static Text RestartNowDescription();
  static Text ShutdownNowDescription();
  static PlatformText MenuFile();
  static PlatformText MenuExit();
  static PlatformText MenuHelp();
  static PlatformText MenuHelpContents();
  static PlatformText MenuHelpAbout();
  static PlatformText MenuViewActionDialog();
  static PlatformText MenuOpen();
  static PlatformText MenuEdit();
  static PlatformText MenuCut();
  static PlatformText MenuCopy();
  static PlatformText MenuPaste();
  static PlatformText MenuViewPostponed();
  static PlatformText TrayTip(std::uint64_t count);
  static PlatformText Loading();
  static PlatformText ActionHistoryTitle();
  static PlatformText NameCap();
  static PlatformText IDCap();
  static PlatformText TryCap();
  static PlatformText RetryCap();
  static PlatformText ScriptBoxCap();
  static PlatformText TypeCap();
  static PlatformText LineCap();
  static PlatformText IssuerCap();
  static PlatformText CategoryCap();
  static PlatformText IssueTimeCap();
  static PlatformText LastChangeCap();
  static PlatformText PreviewDialogTitle();
  // The times of day of both instants in the process's local zone; the date is not shown.
  static PlatformText QuietModeExplanation(Instant start, Instant end);
  static PlatformText EnteringQuietModeExplanation(Instant start, Instant end);
  static PlatformText EnteringQuietModeTitle();
  static PlatformText QuietModeTitle();
  static PlatformText CloseWindow();
  static PlatformText QuitZelnorSupportCenter();
};

// The build's version: four numbers.
char const* ClientUIBuildVersion();
