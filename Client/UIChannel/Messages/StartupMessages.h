#pragma once
// The first message of every channel (the UI's base folder, support files and start-up
// settings) and the small messages that switch the UI's modes as the agent's state changes.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Core/Calendar.h"
#include "Core/Time.h"

// Tray mode numbers: 0 "NoTray", 1 "ActionsTray", 2 "OffersTray", 3 "AlwaysTray"; empty or
// unknown text is 2. Balloon mode numbers: 0 "NoBalloon", 1 "HalfBalloon", 2 "AlwaysBalloon";
// empty or unknown text is 1. Both ignore ASCII case.
std::uint32_t GetTrayModeFromString(std::string_view text);
std::uint32_t GetBalloonModeFromString(std::string_view text);

// The UI's start-up settings.
struct InitialUISettings {
  TimeInterval remindInterval{0};
  NullOr<TimeObject> remindTime;
  std::uint32_t historyMode = 0;
  std::uint32_t techHistoryMode = 0;
  NullOr<TimeInterval> maxHistoryAge;
  NullOr<TimeInterval> maxTechHistoryAge;
  std::uint32_t balloonMode = 0;
  std::uint32_t trayMode = 0;
  bool hasMainDialog = false;
  bool allowSnooze = false;
  bool alwaysTopmost = false;
  bool displaySingleActionSummary = false;
  bool useLocale = false;
  TimeInterval idleThreshold{0};
  bool useActivityTracking = false;
  bool actionRunningTray = false;
  NullOr<UIText> initialTabID;
  bool hideProgressTab = false;
  std::uint32_t mainDialogMinWidth = 0;
  std::uint32_t mainDialogMinHeight = 0;
  // The path of the child UI program.
  NullOr<UIText> selfServiceApp;
  bool persistRunningMessage = false;
  bool topmostRunningMessage = false;
  std::uint32_t ozkV2Mode = 0;
  bool ozkV3Enable = false;
};
void XMLSave(XMLWriter& writer, InitialUISettings const& value);
void XMLLoad(XMLElement const& element, InitialUISettings& value);

struct InitializationInfo {
  static constexpr char kElement[] = "InitializationInfo";

  FileLocation baseDirectory;
  std::vector<FileTransfer> supportFiles;
  InitialUISettings settings;

  // The first support file of the top level with that name (ignoring ASCII case), or null.
  FileTransfer const* FindSupportFile(std::string_view name) const;
  FileTransfer const* BrandIcon() const { return FindSupportFile("_clientui.ico"); }
  FileTransfer const* BrandTranslation() const { return FindSupportFile("_brand.xlat"); }
  FileTransfer const* NoSelectionPage() const { return FindSupportFile("_noselection.html"); }
  FileTransfer const* Dashboard() const { return FindSupportFile("_currentDashboard.html"); }
  FileTransfer const* TechnicianPage() const { return FindSupportFile("_currentTechnician.html"); }
  // "{prefix}{first}.xlat", else "{prefix}{second}.xlat"; an empty language is not tried.
  FileTransfer const* GetLocalization(std::string_view prefix, std::string_view first, std::string_view second) const;
  FileTransfer const* LocalizedBrandTranslation(std::string_view first, std::string_view second) const {
    return GetLocalization("_brand", first, second);
  }
  FileTransfer const* GeneralLocalization(std::string_view first, std::string_view second) const {
    return GetLocalization("", first, second);
  }
  NullOr<UIText> const& InitialTabID() const { return settings.initialTabID; }
  // The base folder and the settings, not the support files.
  void CopyPersistentData(InitializationInfo const& other) {
    baseDirectory = other.baseDirectory;
    settings = other.settings;
  }
  // Replaces the support files by the current contents of those files: each of the first set
  // under its own name in the base folder, each of the second in the folder named beside it. A
  // file that can no longer be read (gone, too large, no longer a regular file) is left out.
  void LoadSupportFiles(std::set<FileLocation> const& topLevel,
                        std::set<std::pair<FileLocation, std::string>> const& inSubfolders);
};
void XMLSave(XMLWriter& writer, InitializationInfo const& value);
void XMLLoad(XMLElement const& element, InitializationInfo& value);

struct QuietModeStart {
  static constexpr char kElement[] = "QuietModeStart";
  TimeObject startTime;
  TimeObject endTime;
};
void XMLSave(XMLWriter& writer, QuietModeStart const& value);
void XMLLoad(XMLElement const& element, QuietModeStart& value);

// The messages without values.
template <char const* Element>
struct EmptyUIMessage {
  static constexpr char const* kElement = Element;
};
inline constexpr char kQuietModeEnd[] = "QuietModeEnd";
inline constexpr char kPowerSaveModeStart[] = "PowerSaveModeStart";
inline constexpr char kPowerSaveModeEnd[] = "PowerSaveModeEnd";
using QuietModeEnd = EmptyUIMessage<kQuietModeEnd>;
// Sent for the light and the deep power-save state alike.
using PowerSaveModeStart = EmptyUIMessage<kPowerSaveModeStart>;
using PowerSaveModeEnd = EmptyUIMessage<kPowerSaveModeEnd>;
template <char const* Element>
void XMLSave(XMLWriter&, EmptyUIMessage<Element> const&) {}
template <char const* Element>
void XMLLoad(XMLElement const&, EmptyUIMessage<Element>&) {}

// The messages of one value, each in one child.
template <char const* Element, char const* Child, typename T>
struct SingleValueUIMessage {
  static constexpr char const* kElement = Element;
  T value{};
};
template <char const* Element, char const* Child, typename T>
void XMLSave(XMLWriter& writer, SingleValueUIMessage<Element, Child, T> const& message) {
  XMLSave(writer, Child, message.value);
}
template <char const* Element, char const* Child, typename T>
void XMLLoad(XMLElement const& element, SingleValueUIMessage<Element, Child, T>& message) {
  XMLLoad(element, Child, message.value);
}

inline constexpr char kUpdatePowerHistoryIdleThreshold[] = "UpdatePowerHistoryIdleThreshold";
inline constexpr char kPowerHistoryEnable[] = "PowerHistoryEnable";
inline constexpr char kMainDialogEnable[] = "MainDialogEnable";
inline constexpr char kTrayModeMessage[] = "TrayModeMessage";
inline constexpr char kBalloonModeMessage[] = "BalloonModeMessage";
inline constexpr char kActionRunningTray[] = "ActionRunningTray";
inline constexpr char kActionRunningTopmost[] = "ActionRunningTopmost";
inline constexpr char kThresholdChild[] = "Threshold";
inline constexpr char kEnabledChild[] = "Enabled";
inline constexpr char kModeChild[] = "Mode";

using UpdatePowerHistoryIdleThreshold =
    SingleValueUIMessage<kUpdatePowerHistoryIdleThreshold, kThresholdChild, TimeInterval>;
using PowerHistoryEnable = SingleValueUIMessage<kPowerHistoryEnable, kEnabledChild, bool>;
using MainDialogEnable = SingleValueUIMessage<kMainDialogEnable, kEnabledChild, bool>;
using TrayModeMessage = SingleValueUIMessage<kTrayModeMessage, kModeChild, std::uint32_t>;
using BalloonModeMessage = SingleValueUIMessage<kBalloonModeMessage, kModeChild, std::uint32_t>;
using ActionRunningTray = SingleValueUIMessage<kActionRunningTray, kEnabledChild, bool>;
using ActionRunningTopmost = SingleValueUIMessage<kActionRunningTopmost, kEnabledChild, bool>;
