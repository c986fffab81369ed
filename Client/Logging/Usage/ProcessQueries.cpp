#include <vector>

#include "Client/Logging/Usage/ProcessTable.h"
#include "Platform/Sessions/ProcessList.h"

bool ExistsProcessWithID(int pid) {
  ProcessRecord record;
  return ReadOneProcess(pid, record);
}

bool ExistsProcessGroupWithID(int pgid) {
  std::vector<ProcessRecord> processes;
  if (pgid <= 0 || GetBSDProcessList(processes, ProcessScanDepth::NamesAndExecutables) != 0) return false;
  for (ProcessRecord const& process : processes)
    if (process.processGroup == pgid) return true;
  return false;
}

bool ExistsProcessWithName(std::string_view name) {
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::NamesAndExecutables) != 0) return false;
  for (ProcessRecord const& process : processes)
    if (process.name == name) return true;
  return false;
}

Instant ProcessTableClock() { return ProcessTable::TheProcessTable().ServerNow(); }
