#include "Client/Reports/AnalysisReceiver.h"

#include "Client/Reports/AnalysisPropertyList.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Streams/LineReceiver.h"

namespace {

MIMEType::Type PropertyReferenceType() {
  static MIMEType::Type const type = MIMEType::ApplicationType("x-zelnor-itclient-property-reference"_cd);
  return type;
}

}  // namespace

bool ReadDecimalField(std::string_view text, std::uint64_t& value) {
  std::uint64_t number = 0;
  bool digits = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return false;
    std::uint64_t const digit = std::uint64_t(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
    digits = true;
  }
  if (!digits) return false;
  value = number;
  return true;
}

bool KeepStatisticsSet(std::string_view text) {
  return Ascii::EqualIgnoringCase(ConstData(text), ConstData(std::string_view("true")));
}

AnalysisReceiver::AnalysisReceiver(AnalysisPropertyList& actionList) : m_list(actionList) {}

void AnalysisReceiver::Start(unsigned long long) {
  m_contentType.Reset(MIMEType::textPlain);
  m_corvaneContext.Clear();
  m_propertyId.Clear();
  m_resultId.Clear();
  m_siteContext.Clear();
  m_keepStatistics.Clear();
}

DataReceiver& AnalysisReceiver::StartField(unsigned long long, ConstData name) {
  std::string_view const field = name.AsStringView();
  if (field == "content-type") return m_fieldMaker(m_contentType);
  if (field == "corvane-context") return m_corvaneContext(false);
  if (field == "x-property-id") return m_propertyId(false);
  if (field == "x-result-id") return m_resultId(false);
  if (field == "site-context") return m_siteContext(false);
  if (field == "x-keep-statistics") return m_keepStatistics(false);
  return DataReceiver::Ignore();
}

void AnalysisReceiver::EndField(unsigned long long) {}

LineReceiver& AnalysisReceiver::StartBody(unsigned long long) {
  std::uint64_t corvane = 0, property = 0, result = 0;
  bool const hasCorvane = ReadDecimalField(m_corvaneContext.Text(), corvane);
  if (hasCorvane) m_corvaneId = corvane;
  if (!m_siteContext.Text().empty()) m_lastSiteContext.assign(m_siteContext.Text());
  bool const valid = hasCorvane && ReadDecimalField(m_propertyId.Text(), property) &&
                     ReadDecimalField(m_resultId.Text(), result);
  if (m_contentType.Type() != PropertyReferenceType() || !valid || m_siteContext.Text().empty() || result == 0)
    return LineReceiver::Ignore();
  // A site URL that is no URL (bytes beyond ASCII) names no site: the part is skipped.
  URL site;
  try {
    site = URL(ConstData(m_siteContext.Text()));
  } catch (...) {
    return LineReceiver::Ignore();
  }
  if (!m_list.ExistsProperty(result, true))
    m_list.AddAnalysisProperty(result, site, corvane, property, KeepStatisticsSet(m_keepStatistics.Text()), false);
  return LineReceiver::Ignore();
}

void AnalysisReceiver::ReceiveEnd(unsigned long long) {}

bool AnalysisPartReceiver::RecurseStartBody(unsigned long long, MIMEType& type) {
  MIMEType::Type const value = type.Value();
  return value == MIMEType::multipartDigest || value == MIMEType::multipartRelated ||
         value == MIMEType::multipartSigned;
}

void AnalysisPartReceiver::RecurseEnd(unsigned long long, MIMEType&) {}

MessageSplitterFactory& AnalysisPartReceiver::SplitterFactory(MIMEType&) { return m_splitters; }

MIMEType AnalysisPartReceiver::DefaultMessageType(MIMEType&) { return MIMEType(MIMEType::messageRFC822); }
