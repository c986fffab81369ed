#include "Inspectors/Portable/Modules/ModuleInspectors.h"

#include <atomic>
#include <cstdint>

#include "Inspectors/Portable/Contexts/InspectorLibraryContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Security/HostContext.h"
#include "Inspectors/Portable/Versions/Version.h"

char const* inspector_library::TypeName() { return "module"; }

namespace {

std::atomic<VersionResourceTable const*> g_table{nullptr};

inspector_library Found(void const* handle) {
  if (!handle) throw NoSuchObject();
  return inspector_library(handle);
}

inspector_library Module(inspector_string const& name) {
  InspectorLibraryContext const& libraries = HostContextInterface<InspectorLibraryContext>();
  ConstData const bytes = name.Bytes();
  // A name beyond the lookup's 32-bit length names no module.
  if (bytes.size() > UINT32_MAX) throw NoSuchObject();
  return Found(libraries.GetInspectorModule(reinterpret_cast<char const*>(bytes.begin()),
                                            static_cast<unsigned>(bytes.size())));
}

class inspector_library_iterator {
 public:
  inspector_library Next() {
    InspectorLibraryContext const& libraries = HostContextInterface<InspectorLibraryContext>();
    void const* const handle = libraries.GetInspectorModuleByNumber(m_index);
    ++m_index;
    return Found(handle);
  }

 private:
  std::uint32_t m_index = 0;
};

inspector_string Entry(std::string_view key) {
  VersionResourceTable const* const table = g_table.load();
  if (!table) throw VersionResourceTableMissing();
  std::optional<std::string> const value = table->GetResourceProperty(key);
  if (!value) throw NoSuchObject();
  return inspector_string(UTF8Ref(*value));
}

// Every module reads the same table: the module value is not consulted.
inspector_string VersionString(inspector_string const& key, Of, inspector_library const&) {
  return Entry(key.Bytes().AsStringView());
}
inspector_string GetName(inspector_library const&) { return Entry("ModuleName"); }
MacintoshPlatform::inspector_version Version(inspector_library const&) { return MacintoshPlatform::AsVersion(Entry("ProductVersion")); }

Type<inspector_library, NotFingerprintable> const moduleType;
NamedGlobalProperty<inspector_library> const moduleByName("module", "modules", Module, DependsOnlyOnParameters);
IteratedPropertyOfWorld<inspector_library_iterator, inspector_library> const modules(
    "module", "modules", &inspector_library_iterator::Next, &inspector_library_iterator::Next,
    DependsOnlyOnParameters);
PropertyByIndexOfObject<inspector_string, inspector_string, inspector_library> const versionString(
    "version string", "version strings", VersionString, DependsOnlyOnParameters);
Property<inspector_library, inspector_string> const name("name", "names", GetName, DependsOnlyOnParameters);
Property<inspector_library, MacintoshPlatform::inspector_version> const moduleVersion("version", "versions", Version,
                                                             DependsOnlyOnParameters);

}  // namespace

void InstallVersionResourceTable(VersionResourceTable const* table) { g_table.store(table); }

ConstData VersionResourceTableMissing::Message() const {
  return ConstData(std::string_view("The program's version-resource table is not installed."));
}
