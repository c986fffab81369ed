#pragma once
// "module": the inspector modules a host makes available, found by name or listed by number
// through the context's library lookups, with the version information of the program's own
// version-resource table.

#include <optional>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/EngineErrors.h"

class inspector_library {
 public:
  // The host's handle; never null for a value that exists.
  explicit inspector_library(void const* handle) : m_handle(handle) {}
  void const* Handle() const { return m_handle; }

  // "module".
  static char const* TypeName();

 private:
  void const* m_handle;
};

// The program's version-resource table (keys such as "ModuleName" and "ProductVersion"). The
// program that owns it installs it at start-up.
class VersionResourceTable {
 public:
  VersionResourceTable() = default;
  VersionResourceTable(VersionResourceTable const&) = delete;
  VersionResourceTable& operator=(VersionResourceTable const&) = delete;
  virtual ~VersionResourceTable() = default;

  // Nothing for a key the table lacks; an empty text is a value.
  virtual std::optional<std::string> GetResourceProperty(std::string_view key) const = 0;
};

// Not owned; null removes it. The module attributes fail with VersionResourceTableMissing while
// no table is installed.
void InstallVersionResourceTable(VersionResourceTable const* table);

class VersionResourceTableMissing : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};
