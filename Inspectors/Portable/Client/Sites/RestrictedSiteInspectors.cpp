#include "Inspectors/Portable/Client/Sites/RestrictedSiteInspectors.h"

#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"
#include "Files/ExaminedPath.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONSerialize.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Client/Sites/SiteInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorSiteContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

namespace {

UStringRef<UTF8> RefOf(char const* text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text);
  return UStringRef<UTF8>(begin, begin + std::char_traits<char>::length(text));
}

constexpr char kAllowListFile[] = "AllowedSites.json";

// Beside the program first, then in the storage folder; an empty location when neither holds it.
FileLocation AllowListLocation() {
  InspectorStorageContext const& storage = CurrentInspectorContext<InspectorStorageContext>();
  FileLocation folder = storage.GetExecutableLocation();
  // A program whose place is unknown has nothing beside it.
  if (!folder.Path().empty()) {
    if (FilePathChecks::LeadsToRegularFile(FilePathChecks::Examine(folder))) folder = folder.Parent();
    FileLocation const beside(folder, RefOf(kAllowListFile));
    if (FilePathChecks::Exists(FilePathChecks::Examine(beside))) return beside;
  }
  FileLocation const stored(storage.GetStorageLocation(), RefOf(kAllowListFile));
  if (FilePathChecks::Exists(FilePathChecks::Examine(stored))) return stored;
  return FileLocation();
}

}  // namespace

restricted_site::restricted_site() {
  FileLocation const location = AllowListLocation();
  if (location.Path().empty()) return;
  try {
    SharingPtr<JSONValue> const root = ParseJSONToTree(location);
    try {
      JSONMember(root, RefOf("AllowedSites"), m_urls, true);
    } catch (NoSuchJSONValue const&) {
      // A file without the list admits nothing, like an empty list.
    }
  } catch (...) {
    throw NoSuchObject();
  }
  if (m_urls.empty()) m_urls.insert(URL(RefOf("NONE")));
  m_all = m_urls.count(URL(RefOf("ALL"))) != 0;
}

bool restricted_site::Admits(URL const& url, bool isCustom) const {
  if (m_urls.empty()) return true;
  if (m_all) return !isCustom;
  return m_urls.count(url) != 0;
}

char const* restricted_site::TypeName() { return "restricted site"; }

bool AllowedSite(URL const& url, bool isCustom) { return restricted_site().Admits(url, isCustom); }

namespace {

class restricted_site_iterator {
 public:
  site First(Of, restricted_site const& list) {
    m_next = CurrentInspectorContext<InspectorSiteContext>().GetSiteMapList();
    return Next(Of{}, list);
  }
  site Next(Of, restricted_site const& list) {
    while (m_next != nullptr) {
      SiteMap const* const entry = m_next;
      m_next = entry->next;
      if (list.Admits(entry->url, entry->type.IsCustom())) return site(entry);
    }
    throw NoSuchObject();
  }

 private:
  SiteMap const* m_next = nullptr;
};

restricted_site RestrictedOfWorld() { return restricted_site(); }
boolean EnabledOf(restricted_site const& list) { return boolean(list.Enabled()); }

// Registered in this order; unregistered in reverse at exit.
Type<restricted_site, NotFingerprintable> const restrictedSiteType;
GlobalProperty<restricted_site> const restrictedSite("restricted site", "restricted sites", RestrictedOfWorld,
                                                     DependsOnlyOnParameters);
Property<restricted_site, boolean> const enabled("enabled", "enableds", EnabledOf, DependsOnlyOnParameters);
IteratedPropertyOfObject<restricted_site_iterator, site, restricted_site> const allowedSites(
    "allowed site", "allowed sites", &restricted_site_iterator::First, &restricted_site_iterator::Next,
    DependsOnSiteList);

}  // namespace
