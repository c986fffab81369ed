#include "QueryTool/AgentState/YOQProcessTable.h"

#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"

YOQProcessTable& YOQProcessTable::The() {
  static YOQProcessTable table;
  return table;
}

void YOQProcessTable::ReadConfigurationStatistics(FileLocation const& folder) {
  ReadConfigurationStatistics(folder, UsageConfiguration::FromSettings());
}

void YOQProcessTable::ReadConfigurationStatistics(FileLocation const& folder,
                                                  UsageConfiguration const& configuration) {
  ApplyUsageConfiguration(folder, configuration);
}

void YOQProcessTable::InstallInto(InspectorProcessTableContext& context) {
  // The tool refreshes its table itself (before each typed question and before the files), so
  // the readers answer from it as it stands.
  context.processName = [](unsigned index, std::string& name, bool& isFirst, bool& found) {
    The().GetProcessName(index, name, isFirst, found);
  };
  context.processByName = [](std::string_view name, std::string& path, bool& found) {
    The().GetProcessByName(name, path, found);
  };
  context.processActive = [](unsigned index) { return The().GetProcessActive(index); };
  context.processActiveByName = [](std::string_view name, std::string& path, bool& found) {
    The().GetProcessActiveByName(name, path, found);
  };
  context.processEntry = [](unsigned index) { return The().GetProcessEntry(index); };
  context.processEntryByName = [](std::string_view name) { return The().GetProcessEntryByName(name); };
  context.appEvent = [](std::string_view name, std::unique_ptr<AppEventCursor>& cursor) {
    return The().FindAppEvent(name, MeasureLoggerStreamOf(cursor));
  };
  context.appUsage = [](std::string_view name, unsigned char*& image, std::uint32_t& records,
                        std::uint32_t& running, InspectorProcessTableContext::Allocator allocate) {
    return The().GetAppUsage(name, image, records, running, allocate);
  };
  context.instance = [] { return The().ChangeCounter(); };
}
