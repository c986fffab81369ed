#include "Client/Sites/Store/SiteMessageFile.h"

#include <string_view>

#include "Client/Sites/Store/MessageFileSite.h"

namespace {

constexpr std::string_view kGroupPrefix = "Group";

bool IsGroupFile(FileLocation const& location) {
  std::string_view const name = AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(location).Name());
  return name.substr(0, kGroupPrefix.size()) == kGroupPrefix;
}

}  // namespace

SiteMessageFile::SiteMessageFile(MessageFileSite& site, FileLocation const& location)
    : m_site(site), m_group(IsGroupFile(location)) {
  m_site.Link(*this);
}

SiteMessageFile::~SiteMessageFile() { m_site.Unlink(*this); }
