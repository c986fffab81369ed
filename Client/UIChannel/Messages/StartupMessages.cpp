#include "Client/UIChannel/Messages/StartupMessages.h"

#include <cctype>
#include <exception>

namespace {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    char x = a[at];
    char y = b[at];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <std::size_t N>
std::uint32_t ModeFromString(std::string_view text, char const* const (&words)[N], std::uint32_t fallback) {
  for (std::uint32_t at = 0; at < N; ++at)
    if (EqualIgnoringAsciiCase(text, words[at])) return at;
  return fallback;
}

}  // namespace

void InitializationInfo::LoadSupportFiles(std::set<FileLocation> const& topLevel,
                                          std::set<std::pair<FileLocation, std::string>> const& inSubfolders) {
  std::vector<FileTransfer> files;
  auto const add = [&files](FileLocation const& location, std::string const& folder) {
    try {
      files.push_back(FileTransfer::FromFile(location));
      files.back().subFolder = UIText(UTF8Ref(folder));
    } catch (std::exception const&) {
      // Left out: the rest still reaches the child.
    }
  };
  for (FileLocation const& location : topLevel) add(location, std::string());
  for (auto const& [location, folder] : inSubfolders) add(location, folder);
  supportFiles = std::move(files);
}

std::uint32_t GetTrayModeFromString(std::string_view text) {
  static char const* const kWords[] = {"NoTray", "ActionsTray", "OffersTray", "AlwaysTray"};
  return ModeFromString(text, kWords, 2);
}

std::uint32_t GetBalloonModeFromString(std::string_view text) {
  static char const* const kWords[] = {"NoBalloon", "HalfBalloon", "AlwaysBalloon"};
  return ModeFromString(text, kWords, 1);
}

void XMLSave(XMLWriter& writer, InitialUISettings const& value) {
  XMLSave(writer, "RemindInterval", value.remindInterval);
  XMLSerialize(writer, "RemindTime", value.remindTime);
  XMLSave(writer, "HistoryMode", value.historyMode);
  XMLSave(writer, "TechHistoryMode", value.techHistoryMode);
  XMLSerialize(writer, "MaxHistoryAge", value.maxHistoryAge);
  XMLSerialize(writer, "MaxTechHistoryAge", value.maxTechHistoryAge);
  XMLSave(writer, "BalloonMode", value.balloonMode);
  XMLSave(writer, "TrayMode", value.trayMode);
  XMLSave(writer, "HasMainDialog", value.hasMainDialog);
  XMLSave(writer, "AllowSnooze", value.allowSnooze);
  XMLSave(writer, "AlwaysTopmost", value.alwaysTopmost);
  XMLSave(writer, "DisplaySingleActionSummary", value.displaySingleActionSummary);
  XMLSave(writer, "UseLocale", value.useLocale);
  XMLSave(writer, "IdleThreshold", value.idleThreshold);
  XMLSave(writer, "UseActivityTracking", value.useActivityTracking);
  XMLSave(writer, "ActionRunningTray", value.actionRunningTray);
  XMLSerialize(writer, "InitialTabID", value.initialTabID);
  XMLSave(writer, "HideProgressTab", value.hideProgressTab);
  XMLSave(writer, "MainDialogMinWidth", value.mainDialogMinWidth);
  XMLSave(writer, "MainDialogMinHeight", value.mainDialogMinHeight);
  XMLSerialize(writer, "SelfServiceApp", value.selfServiceApp);
  XMLSave(writer, "PersistRunningMessage", value.persistRunningMessage);
  XMLSave(writer, "TopmostRunningMessage", value.topmostRunningMessage);
  XMLSave(writer, "OZKv2Mode", value.ozkV2Mode);
  XMLSave(writer, "OZKv3Enable", value.ozkV3Enable);
}

void XMLLoad(XMLElement const& element, InitialUISettings& value) {
  XMLLoad(element, "RemindInterval", value.remindInterval);
  XMLSerialize(element, "RemindTime", value.remindTime);
  XMLLoad(element, "HistoryMode", value.historyMode);
  XMLLoad(element, "TechHistoryMode", value.techHistoryMode);
  XMLSerialize(element, "MaxHistoryAge", value.maxHistoryAge);
  XMLSerialize(element, "MaxTechHistoryAge", value.maxTechHistoryAge);
  XMLLoad(element, "BalloonMode", value.balloonMode);
  XMLLoad(element, "TrayMode", value.trayMode);
  XMLLoad(element, "HasMainDialog", value.hasMainDialog);
  XMLLoad(element, "AllowSnooze", value.allowSnooze);
  XMLLoad(element, "AlwaysTopmost", value.alwaysTopmost);
  XMLLoad(element, "DisplaySingleActionSummary", value.displaySingleActionSummary);
  XMLLoad(element, "UseLocale", value.useLocale);
  XMLLoad(element, "IdleThreshold", value.idleThreshold);
  XMLLoad(element, "UseActivityTracking", value.useActivityTracking);
  XMLLoad(element, "ActionRunningTray", value.actionRunningTray);
  XMLSerialize(element, "InitialTabID", value.initialTabID);
  XMLLoad(element, "HideProgressTab", value.hideProgressTab);
  XMLLoad(element, "MainDialogMinWidth", value.mainDialogMinWidth);
  XMLLoad(element, "MainDialogMinHeight", value.mainDialogMinHeight);
  XMLSerialize(element, "SelfServiceApp", value.selfServiceApp);
  XMLLoad(element, "PersistRunningMessage", value.persistRunningMessage);
  XMLLoad(element, "TopmostRunningMessage", value.topmostRunningMessage);
  XMLLoad(element, "OZKv2Mode", value.ozkV2Mode);
  XMLLoad(element, "OZKv3Enable", value.ozkV3Enable);
}

void XMLSave(XMLWriter& writer, InitializationInfo const& value) {
  XMLSave(writer, "BaseDirectory", value.baseDirectory);
  XMLSaveContainer(writer, "SupportFiles", value.supportFiles);
  XMLSave(writer, "InitialUISettings", value.settings);
}

void XMLLoad(XMLElement const& element, InitializationInfo& value) {
  XMLLoad(element, "BaseDirectory", value.baseDirectory);
  value.supportFiles.clear();
  XMLLoad(element, "SupportFiles", value.supportFiles);
  XMLLoad(element, "InitialUISettings", value.settings);
}

void XMLSave(XMLWriter& writer, QuietModeStart const& value) {
  XMLSave(writer, "StartTime", value.startTime);
  XMLSave(writer, "EndTime", value.endTime);
}

void XMLLoad(XMLElement const& element, QuietModeStart& value) {
  XMLLoad(element, "StartTime", value.startTime);
  XMLLoad(element, "EndTime", value.endTime);
}

FileTransfer const* InitializationInfo::FindSupportFile(std::string_view name) const {
  for (FileTransfer const& file : supportFiles)
    if (file.subFolder.empty() && EqualIgnoringAsciiCase(AsStringView(file.fileName.Ref()), name)) return &file;
  return nullptr;
}

FileTransfer const* InitializationInfo::GetLocalization(std::string_view prefix, std::string_view first,
                                                        std::string_view second) const {
  for (std::string_view const language : {first, second}) {
    if (language.empty()) continue;
    std::string name(prefix);
    name += language;
    name += ".xlat";
    if (FileTransfer const* const found = FindSupportFile(name)) return found;
  }
  return nullptr;
}
