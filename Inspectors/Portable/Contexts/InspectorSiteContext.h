#pragma once
// The subscribed sites as the inspectors reach them: the site list, the current site, the
// list's instance number (which changes with every change of the site data), the groups of the
// content and the custom site names.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

class SiteMap;
struct InspectorGroupData;

class InspectorSiteContextError : public DebuggableException {};

class InspectorSiteContext {
 public:
  using SiteMapFunction = SiteMap* (*)();
  using InstanceFunction = std::uint32_t (*)();
  // Fills the record of the group with that id in the site of that URL; false when there is none.
  using GroupFunction = bool (*)(std::uint64_t id, std::string_view siteUrl, InspectorGroupData* data);
  // The custom site's name as the site list knows it, for the name a setting gives.
  using CustomSiteNameFunction = std::string (*)(std::string const& name);

  InspectorSiteContext() = default;
  InspectorSiteContext(InspectorSiteContext const&) = default;
  InspectorSiteContext& operator=(InspectorSiteContext const&) = default;
  virtual ~InspectorSiteContext() = default;

  // Each throws InspectorSiteContextError when its entry is empty.
  SiteMap* GetSiteMapList() const { return CallContextEntry<InspectorSiteContextError>(siteMapList); }
  SiteMap* GetSiteMapCurrent() const { return CallContextEntry<InspectorSiteContextError>(siteMapCurrent); }
  std::uint32_t GetSiteMapInstance() const { return CallContextEntry<InspectorSiteContextError>(siteMapInstance); }
  bool GetGroupFromId(std::uint64_t id, std::string_view siteUrl, InspectorGroupData* data) const {
    return CallContextEntry<InspectorSiteContextError>(groupFromId, id, siteUrl, data);
  }
  std::string GetCustomSiteName(std::string const& name) const {
    return CallContextEntry<InspectorSiteContextError>(customSiteName, name);
  }

  SiteMapFunction siteMapList = nullptr;
  SiteMapFunction siteMapCurrent = nullptr;
  InstanceFunction siteMapInstance = nullptr;
  GroupFunction groupFromId = nullptr;
  CustomSiteNameFunction customSiteName = nullptr;
};
