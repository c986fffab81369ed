#include "Inspectors/Portable/Client/Sites/SiteInspectors.h"

#include <cstdint>

#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Client/Sites/RestrictedSiteInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorSiteContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/Network/InspectorFileLocation.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Versions/SiteVersionListInspectors.h"
#include "Network/URL/URLInfo.h"

namespace {

UStringRef<UTF8> SiteRefOf(std::string_view text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

std::string_view ViewOf(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.size());
}

inspector_string TextOf(std::string_view text) { return inspector_string(SiteRefOf(text)); }
// Names come from publishers and settings: put into NFC like every text from outside.
inspector_string NameText(std::string_view text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

InspectorSiteContext const& Sites() { return CurrentInspectorContext<InspectorSiteContext>(); }
InspectorStorageContext const& Storage() { return CurrentInspectorContext<InspectorStorageContext>(); }

}  // namespace

std::string const& site::SiteName() const { return m_entry->name; }
std::string_view site::SiteUrl() const { return ViewOf(m_entry->url.UText()); }
bool site::IsCustom() const { return m_entry->type.IsCustom(); }
char const* site::TypeName() { return "site"; }

std::optional<std::string_view> SiteTagOf(std::string_view url) {
  URLInfo const info(SiteRefOf(url));
  if (!info.HasPath()) return std::nullopt;
  URLPath const path = info.Path();
  if (path.RelativePart().empty()) return std::nullopt;
  std::string_view const text = ViewOf(path.UText());
  std::size_t const slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

site NamedSite(inspector_string const& name) {
  std::string_view const wanted(reinterpret_cast<char const*>(name.Bytes().begin()), name.Bytes().size());
  SiteMap const* const list = Sites().GetSiteMapList();
  if (SameIgnoringAsciiCase(wanted, "mailboxsite")) {
    for (SiteMap const* entry = list; entry != nullptr; entry = entry->next)
      if (entry->type.IsMailbox()) return site(entry);
    throw NoSuchObject();
  }
  for (SiteMap const* entry = list; entry != nullptr; entry = entry->next) {
    if (SameIgnoringAsciiCase(entry->SiteLocatorDecoded(), wanted)) return site(entry);
    // A URL without a path has no tag: that entry cannot match by tag, but later ones still may.
    std::optional<std::string_view> const tag = SiteTagOf(ViewOf(entry->url.UText()));
    if (tag && SameIgnoringAsciiCase(*tag, wanted)) return site(entry);
  }
  throw NoSuchObject();
}

site CurrentSite() {
  SiteMap const* const entry = Sites().GetSiteMapCurrent();
  if (entry == nullptr) throw NoSuchObject();
  return site(entry);
}

folder ClientFolder(site const& value) {
  FileLocation const location = Storage().GetSiteAdviceLocation(&InspectorFileLocation, SiteRefOf(value.SiteName()));
  return folder(location, true);
}

std::string_view SiteTypeString(SiteMap const& entry) {
  SiteType const& type = entry.type;
  if (type.IsAction() || type.IsOperator()) {
    if (type.IsOperator()) return "Operator Site";
    if (!type.IsMailbox()) return "Master Action Site";
  }
  if (type.IsCustom()) return "Custom Site";
  if (type.IsMailbox()) return "Mailbox Site";
  return "Corvane Site";
}

void DependsOnSiteList(Fingerprinter& fingerprinter) {
  std::uint32_t const instance = Sites().GetSiteMapInstance();
  unsigned char bytes[sizeof instance];
  for (std::size_t i = 0; i < sizeof instance; ++i) bytes[i] = static_cast<unsigned char>(instance >> (8 * i));
  Fingerprint_Byte_Range(fingerprinter, bytes, bytes + sizeof bytes);
}

namespace {

class site_iterator {
 public:
  site First() {
    m_next = Sites().GetSiteMapList();
    return Next();
  }
  site Next() {
    if (m_next == nullptr) throw NoSuchObject();
    SiteMap const* const entry = m_next;
    m_next = entry->next;
    return site(entry);
  }

 private:
  SiteMap const* m_next = nullptr;
};

site CurrentSiteOfWorld() { return CurrentSite(); }
site NamedSiteOfWorld(inspector_string const& name) { return NamedSite(name); }

inspector_string SiteNameOf(site const& value) {
  if (!value.IsCustom()) return NameText(value.SiteName());
  return NameText(Sites().GetCustomSiteName(value.SiteName()));
}

inspector_string SiteURLOf(site const& value) { return TextOf(value.SiteUrl()); }

inspector_string SiteTagOfSite(site const& value) {
  std::optional<std::string_view> const tag = SiteTagOf(value.SiteUrl());
  if (!tag) throw NoSuchObject();
  return TextOf(*tag);
}

inspector_string SiteTypeOf(site const& value) { return TextOf(SiteTypeString(value.Entry())); }

// The agent keeps no folder of a site under this name any more.
folder SiteFolderOf(site const&) { throw NoSuchObject(); }

folder ClientFolderOf(site const& value) { return ClientFolder(value); }

file MastheadOf(site const& value) {
  FileLocation const local = Storage().GetSiteDataLocation(&InspectorFileLocation, value.Entry().folder);
  FileLocation const location = InspectorFileLocation(local, SiteRefOf("Masthead"));
  try {
    return file(location, true);
  } catch (FileIOError const&) {
    // A file value is an item that was found; a site without its masthead file has none.
    throw NoSuchObject();
  }
}

moment LastGatherTimeOf(site const& value) { return AsMoment(value.Entry().lastGatherTime); }
moment SubscribeTimeOf(site const& value) { return AsMoment(value.Entry().subscribeTime); }

inspector_string GatherScheduleAuthorityOf(site const& value) {
  switch (static_cast<std::int32_t>(value.Entry().scheduleOption)) {
    case kSchedulePublisher:
      return TextOf("Publisher");
    case kScheduleCustom:
      return TextOf("Custom");
    case kScheduleManual:
      return TextOf("Manual");
    case kScheduleDisabled:
      return TextOf("Disable");
    default:
      throw NoSuchObject();
  }
}

time_interval GatherScheduleTimeIntervalOf(site const& value) {
  SiteMap const& entry = value.Entry();
  std::int64_t seconds = 0;
  if (entry.scheduleOption == kScheduleCustom) {
    seconds = entry.userRepeat;
  } else if (entry.scheduleOption == kSchedulePublisher) {
    seconds = entry.publisherRepeat;
  } else {
    throw NoSuchObject();
  }
  return time_interval(seconds * 1'000'000);
}

integer VersionOf(site const& value) { return integer_of(value.Entry().version); }
SiteVersionList VersionListOf(site const& value) { return SiteVersionList(value.Entry().manyVersion); }
boolean EvaluatedOf(site const& value) { return boolean(value.Entry().unprocessedFileCount == 0); }
boolean AllowedOf(site const& value) { return boolean(AllowedSite(value.Entry().url, value.IsCustom())); }

// Registered in this order; unregistered in reverse at exit.
Type<site, NotFingerprintable> const siteType;
GlobalProperty<site> const currentSite("current site", "current sites", CurrentSiteOfWorld, nullptr);
PropertyByIndexOfWorld<site, inspector_string> const namedSite("site", "sites", NamedSiteOfWorld, DependsOnSiteList);
IteratedPropertyOfWorld<site_iterator, site> const allSites("site", "sites", &site_iterator::First,
                                                            &site_iterator::Next, DependsOnSiteList);
Property<site, inspector_string> const siteName("name", "names", SiteNameOf, DependsOnlyOnParameters);
Property<site, inspector_string> const siteURL("url", "urls", SiteURLOf, DependsOnlyOnParameters);
Property<site, inspector_string> const siteTag("site tag", "site tags", SiteTagOfSite, DependsOnlyOnParameters);
Property<site, inspector_string> const siteTypeText("type", "types", SiteTypeOf, DependsOnlyOnParameters);
Property<site, folder> const siteFolder("folder", "folders", SiteFolderOf, nullptr);
Property<site, folder> const clientFolder("client folder", "client folders", ClientFolderOf, DependsOnlyOnParameters);
Property<site, file> const masthead("masthead", "mastheads", MastheadOf, nullptr);
Property<site, moment> const lastGatherTime("last gather time", "last gather times", LastGatherTimeOf, nullptr);
Property<site, moment> const subscribeTime("subscribe time", "subscribe times", SubscribeTimeOf,
                                           DependsOnlyOnParameters);
Property<site, inspector_string> const gatherScheduleAuthority("gather schedule authority",
                                                               "gather schedule authoritys",
                                                               GatherScheduleAuthorityOf, nullptr);
Property<site, time_interval> const gatherScheduleTimeInterval("gather schedule time interval",
                                                               "gather schedule time intervals",
                                                               GatherScheduleTimeIntervalOf, nullptr);
Property<site, integer> const siteVersion("version", "versions", VersionOf, nullptr);
Property<site, SiteVersionList> const siteVersionList("site version list", "site version lists", VersionListOf,
                                                      nullptr);
Property<site, boolean> const evaluated("evaluated", "evaluateds", EvaluatedOf, nullptr);
Property<site, boolean> const allowed("allowed", "alloweds", AllowedOf, nullptr);

}  // namespace
