#pragma once
// The agent's process table as the process and usage inspectors reach it. The host fills the
// entries with functions that refresh the table first when it is due.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

struct ProcessEntry;
class AppEventCursor;

class InspectorProcessTableContextError : public DebuggableException {};

class InspectorProcessTableContext {
 public:
  using Allocator = unsigned char* (*)(std::size_t size);

  InspectorProcessTableContext() = default;
  InspectorProcessTableContext(InspectorProcessTableContext const&) = default;
  InspectorProcessTableContext& operator=(InspectorProcessTableContext const&) = default;
  virtual ~InspectorProcessTableContext() = default;

  // Each throws InspectorProcessTableContextError when its entry is empty.
  void GetProcessName(unsigned index, std::string& name, bool& isFirst, bool& found) const {
    CallContextEntry<InspectorProcessTableContextError>(processName, index, name, isFirst, found);
  }
  void GetProcessByName(std::string_view name, std::string& path, bool& found) const {
    CallContextEntry<InspectorProcessTableContextError>(processByName, name, path, found);
  }
  bool GetProcessActive(unsigned index) const {
    return CallContextEntry<InspectorProcessTableContextError>(processActive, index);
  }
  void GetProcessActiveByName(std::string_view name, std::string& path, bool& found) const {
    CallContextEntry<InspectorProcessTableContextError>(processActiveByName, name, path, found);
  }
  ProcessEntry const* GetProcessEntry(unsigned index) const {
    return CallContextEntry<InspectorProcessTableContextError>(processEntry, index);
  }
  ProcessEntry const* GetProcessEntryByName(std::string_view name) const {
    return CallContextEntry<InspectorProcessTableContextError>(processEntryByName, name);
  }
  // Moves the walk on to the program's next event (`cursor->event`); an empty cursor starts a
  // walk. False at the end.
  bool GetAppEvent(std::string_view name, std::unique_ptr<AppEventCursor>& cursor) const {
    return CallContextEntry<InspectorProcessTableContextError>(appEvent, name, cursor);
  }
  bool GetAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records, std::uint32_t& running,
                   Allocator allocate) const {
    return CallContextEntry<InspectorProcessTableContextError>(appUsage, name, image, records, running, allocate);
  }
  std::uint32_t GetInstance() const { return CallContextEntry<InspectorProcessTableContextError>(instance); }

  void (*processName)(unsigned index, std::string& name, bool& isFirst, bool& found) = nullptr;
  void (*processByName)(std::string_view name, std::string& path, bool& found) = nullptr;
  bool (*processActive)(unsigned index) = nullptr;
  void (*processActiveByName)(std::string_view name, std::string& path, bool& found) = nullptr;
  ProcessEntry const* (*processEntry)(unsigned index) = nullptr;
  ProcessEntry const* (*processEntryByName)(std::string_view name) = nullptr;
  bool (*appEvent)(std::string_view name, std::unique_ptr<AppEventCursor>& cursor) = nullptr;
  bool (*appUsage)(std::string_view name, unsigned char*& image, std::uint32_t& records, std::uint32_t& running,
                   Allocator allocate) = nullptr;
  std::uint32_t (*instance)() = nullptr;
};
