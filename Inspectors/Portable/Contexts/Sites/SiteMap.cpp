#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"

#include <utility>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Overflow.h"
#include "Strings/PercentCoding/PercentCoding.h"

bool SameSiteURL(URL const& a, URL const& b) {
  try {
    return a == b;
  } catch (DebuggableException const&) {
    return false;  // the bytes differ, or operator== would have answered at once
  }
}

void CopyManyVersion(ConstManyVersionRef from, ManyVersion& to) {
  to.Clear();
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (i < ManyVersion::kSize)
      to[i] = from[i];
    else if (from[i] != 0)
      throw RequiredValueWouldOverflow();
  }
}

SiteMap::SiteMap(FileLocation folder_, std::string name_, URL url_, SiteType type_, std::uint32_t position_,
                 Instant subscribeTime_, Instant lastGatherTime_, ScheduleOption scheduleOption_,
                 std::uint32_t version_, ConstManyVersionRef manyVersion_, std::uint32_t publisherRepeat_,
                 std::uint32_t userRepeat_)
    : folder(std::move(folder_)),
      name(std::move(name_)),
      url(std::move(url_)),
      type(std::move(type_)),
      position(position_),
      subscribeTime(subscribeTime_),
      lastGatherTime(lastGatherTime_),
      scheduleOption(scheduleOption_),
      version(version_),
      publisherRepeat(publisherRepeat_),
      userRepeat(userRepeat_) {
  CopyManyVersion(manyVersion_, manyVersion);
  SiteLocatorDecoded();
}

std::string const& SiteMap::SiteLocatorDecoded() const {
  if (m_decodedLocator.empty()) m_decodedLocator = PercentDecode(url.Bytes());
  return m_decodedLocator;
}

void SiteMap::SetSiteLocator(URL newUrl) {
  url = std::move(newUrl);
  m_decodedLocator.clear();
  SiteLocatorDecoded();
}

void SiteMap::SetManyVersion(ConstManyVersionRef from) { CopyManyVersion(from, manyVersion); }
