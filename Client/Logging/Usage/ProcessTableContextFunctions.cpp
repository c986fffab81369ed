// The process table's readers as the inspectors' context table calls them: on the process's
// table, refreshed first when it was marked stale.

#include "Client/Logging/Usage/ProcessTable.h"

namespace {

ProcessTable& FreshTable() {
  ProcessTable& table = ProcessTable::TheProcessTable();
  if (table.IsStale()) table.BeginLoop();
  return table;
}

}  // namespace

void ProcessTable::SGetProcessName(unsigned index, std::string& name, bool& isFirst, bool& found) {
  FreshTable().GetProcessName(index, name, isFirst, found);
}

void ProcessTable::SGetProcessByName(std::string_view name, std::string& path, bool& found) {
  FreshTable().GetProcessByName(name, path, found);
}

bool ProcessTable::SGetProcessActive(unsigned index) { return FreshTable().GetProcessActive(index); }

void ProcessTable::SGetProcessActiveByName(std::string_view name, std::string& path, bool& found) {
  FreshTable().GetProcessActiveByName(name, path, found);
}

ProcessEntry const* ProcessTable::SGetProcessEntry(unsigned index) { return FreshTable().GetProcessEntry(index); }

ProcessEntry const* ProcessTable::SGetProcessEntryByName(std::string_view name) {
  return FreshTable().GetProcessEntryByName(name);
}

bool ProcessTable::SGetAppEvent(std::string_view name, std::unique_ptr<AppEventCursor>& cursor) {
  return FreshTable().FindAppEvent(name, MeasureLoggerStreamOf(cursor));
}

bool ProcessTable::SGetAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records,
                                std::uint32_t& running, unsigned char* (*allocate)(std::size_t size)) {
  return FreshTable().GetAppUsage(name, image, records, running, allocate);
}

std::uint32_t ProcessTable::SGetInstance() { return FreshTable().ChangeCounter(); }
