#include "Client/Sites/Tags/GatherURLInfo.h"

#include <algorithm>

#include "Client/Sites/Tags/SiteTag.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLPath.h"

namespace {

std::string_view TextOf(ConstData bytes) { return bytes.AsStringView(); }

// A custom tag goes into its gather URL as it is. A byte outside printable ASCII there makes a
// URL that no request can carry and that cannot even be compared with another site's URL.
bool PrintableAscii(std::string_view tag) {
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    unsigned char const byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
}

}  // namespace

GatherURLInfo::GatherURLInfo(UStringRef<UTF8> const& text) : m_info(text) {
  if (!m_info.HasPath()) return;
  std::string_view const path = TextOf(m_info.Path().Bytes());
  std::size_t const slash = path.rfind('/');
  m_tag = slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool GatherURLInfo::IsActionSite() const { return !m_tag.empty() && IsActionSiteTag(m_tag); }
bool GatherURLInfo::IsOperatorSite() const { return !m_tag.empty() && IsOperatorSiteTag(m_tag); }
bool GatherURLInfo::IsMailboxSite() const { return !m_tag.empty() && IsMailboxSiteTag(m_tag); }
bool GatherURLInfo::IsCustomSite() const { return !m_tag.empty() && IsCustomSiteTag(m_tag); }

bool GatherURLInfo::IsExternalSite() const {
  return !m_tag.empty() && !IsActionSite() && !IsOperatorSite() && !IsMailboxSite() && !IsCustomSite();
}

bool GatherURLInfo::IsRepositorySite() const { return IsExternalSite() && IsRepositorySiteTag(m_tag); }

std::uint32_t GatherURLInfo::OperatorSiteNumber() const { return ::OperatorSiteNumber(m_tag); }
std::uint32_t GatherURLInfo::MailboxSiteNumber() const { return ::MailboxSiteNumber(m_tag); }

URL GatherURLInfo::BuildSisterURL(std::string_view tag) const {
  URLBuilder builder;
  if (m_info.HasScheme()) builder.Scheme(m_info.Scheme());
  if (m_info.HasAuthority()) builder.Authority(m_info.Authority());
  std::string path;
  if (m_info.HasPath()) {
    std::string_view const current = TextOf(m_info.Path().Bytes());
    std::size_t const slash = current.rfind('/');
    if (slash != std::string_view::npos) path = current.substr(0, slash + 1);
  }
  // Under an authority the path must begin with "/".
  if (path.empty() && m_info.HasAuthority()) path = "/";
  path += AsStringView(URLEncodeBytes(ConstData(tag), URLEncoder::PChar()).Ref());
  builder.Path(UTF8Ref(path));
  return builder.Finish();
}

URL GatherURLInfo::BuildActionSiteURL() const { return BuildSisterURL(ActionSiteTag()); }

URL BuildOperatorGatherURL(URL const& url, std::uint32_t number) {
  return GatherURLInfo(url).BuildSisterURL(OperatorSiteTag(number));
}

URL BuildMailboxSiteGatherURL(URL const& url, std::uint64_t computerID) {
  return GatherURLInfo(url).BuildSisterURL(MailboxSiteTag(computerID));
}

URL BuildCustomSiteGatherURL(URL const& actionSiteURL, std::string_view tag) {
  constexpr std::string_view kEnding = "/actionsite";
  std::string_view const text = AsStringView(actionSiteURL.UText());
  if (text.size() < kEnding.size() || text.substr(text.size() - kEnding.size()) != kEnding) throw BadActionsiteURL();
  if (!HasCustomSitePrefix(tag) || !IsSinglePathComponent(tag) || !PrintableAscii(tag)) throw BadSiteTag();
  std::string made(text.substr(0, text.size() - (kEnding.size() - 1)));
  made += tag;
  return URL(UTF8Ref(made));
}
