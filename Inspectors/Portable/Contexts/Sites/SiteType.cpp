#include "Inspectors/Portable/Contexts/Sites/SiteType.h"

#include <utility>

#include "Core/Ascii/AsciiNumerals.h"

namespace {

// The numbers above this one were never given to operators: a text carrying one names no
// operator site, although the number is kept.
constexpr std::uint32_t kLastOperatorNumber = 4'294'967'194u;

// The rest after `prefix` and a colon, or false when the text does not begin so.
bool AfterPrefixAndColon(std::string_view text, std::string_view prefix, std::string_view& rest) {
  if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix || text[prefix.size()] != ':')
    return false;
  rest = text.substr(prefix.size() + 1);
  return true;
}

}  // namespace

SiteType::SiteType(bool isAction, std::uint32_t sequenceNumber, std::string operatorName, std::string customSiteTag,
                   bool isMailbox)
    : m_sequenceNumber(sequenceNumber),
      m_operatorName(std::move(operatorName)),
      m_customSiteTag(std::move(customSiteTag)) {
  if (isAction && !m_customSiteTag.empty()) {
    m_isCustom = true;
    return;
  }
  m_isAction = isAction;
  if (isAction) m_isOperator = !m_operatorName.empty();
  if (isMailbox) {
    m_isAction = true;
    m_isOperator = false;
    m_isCustom = false;
    m_isMailbox = true;
  }
}

SiteType::SiteType(std::string_view text) {
  std::string_view rest;
  if (text == cSiteIsCorvane) return;
  if (text == cSiteIsMasterAction) {
    m_isAction = true;
    return;
  }
  if (AfterPrefixAndColon(text, cSiteIsCustomSite, rest)) {
    m_isCustom = true;
    m_customSiteTag = std::string(rest);
    return;
  }
  if (text == cSiteIsMailboxSite) {
    m_isAction = true;
    m_isMailbox = true;
    return;
  }
  if (AfterPrefixAndColon(text, cSiteIsOperator, rest)) {
    std::size_t const colon = rest.find(':');
    if (colon == std::string_view::npos) return;
    m_sequenceNumber = ReadAsciiDecimalNumeral(ConstData(rest.substr(0, colon)));
    if (m_sequenceNumber <= kLastOperatorNumber) {
      m_isAction = true;
      m_isOperator = true;
      m_operatorName = std::string(rest.substr(colon + 1));
    }
  }
}

bool operator==(SiteType const& a, SiteType const& b) {
  return a.m_isAction == b.m_isAction && a.m_isOperator == b.m_isOperator && a.m_isCustom == b.m_isCustom &&
         a.m_isMailbox == b.m_isMailbox && a.m_sequenceNumber == b.m_sequenceNumber &&
         a.m_operatorName == b.m_operatorName && a.m_customSiteTag == b.m_customSiteTag;
}

std::string const& SiteType::AsString() const {
  if (!m_text.empty()) return m_text;
  if (m_isAction && m_isOperator) {
    m_text.append(cSiteIsOperator).append(":").append(std::to_string(m_sequenceNumber)).append(":");
    m_text += m_operatorName;
  } else if (m_isAction && m_isMailbox) {
    m_text = cSiteIsMailboxSite;
  } else if (m_isAction) {
    m_text = cSiteIsMasterAction;
  } else if (m_isCustom) {
    m_text.append(cSiteIsCustomSite).append(":") += m_customSiteTag;
  } else {
    m_text = cSiteIsCorvane;
  }
  return m_text;
}

void SiteType::SetMasterActionType() {
  m_isAction = true;
  m_isOperator = false;
  m_isCustom = false;
  m_isMailbox = false;
  m_sequenceNumber = 0;
  m_operatorName.clear();
  m_customSiteTag.clear();
  m_text.clear();
}
