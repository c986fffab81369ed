#pragma once
// The light entry the site map holder keeps for every subscribed site, read by the inspectors
// and the site logic instead of the full site record. It lies beside the inspectors' site
// context, which hands it out, so that the inspectors never include the site store.

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/URL/URL.h"

// Who sets a site's gather interval.
enum ScheduleOption : std::int32_t {
  kSchedulePublisher = 0,
  kScheduleCustom = 1,
  kScheduleManual = 2,
  kScheduleDisabled = 3
};

class SiteMap {
 public:
  SiteMap(FileLocation folder, std::string name, URL url, SiteType type, std::uint32_t position,
          Instant subscribeTime, Instant lastGatherTime, ScheduleOption scheduleOption, std::uint32_t version,
          ConstManyVersionRef manyVersion, std::uint32_t publisherRepeat, std::uint32_t userRepeat);
  SiteMap(SiteMap const&) = delete;
  SiteMap& operator=(SiteMap const&) = delete;

  // The percent-decoded URL text, decoded once.
  std::string const& SiteLocatorDecoded() const;
  void SetSiteLocator(URL url);
  // Copies the components and clears the rest.
  void SetManyVersion(ConstManyVersionRef manyVersion);

  SiteMap* next = nullptr;
  FileLocation folder;
  std::string name;
  URL url;
  SiteType type;
  std::uint32_t position = 0;
  Instant subscribeTime;
  Instant lastGatherTime;
  ScheduleOption scheduleOption = kSchedulePublisher;
  std::uint32_t version = 0;
  ManyVersion manyVersion;
  std::uint32_t publisherRepeat = 0;
  std::uint32_t userRepeat = 0;
  std::uint32_t unprocessedFileCount = 0;

 private:
  mutable std::string m_decodedLocator;
};

// URL equality for site look-ups: a URL whose parts cannot be parsed (stored text that is not
// ASCII) equals only a URL of the same bytes, so that one such site cannot stop every look-up.
bool SameSiteURL(URL const& a, URL const& b);

// Copies the view's components into the version, the rest set to 0; components past the
// version's size must be 0 (RequiredValueWouldOverflow otherwise).
void CopyManyVersion(ConstManyVersionRef from, ManyVersion& to);
