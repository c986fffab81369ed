#include "Client/Reports/ReportManager/OldStyleAnalysisReader.h"

#include "Core/Streams/LineReceiver.h"

bool OldStyleAnalysisReader::RecurseStartBody(unsigned long long, MIMEType&) { return false; }

void OldStyleAnalysisReader::Start(unsigned long long) {
  ++m_parts;
  m_contentType.Reset(MIMEType::textPlain);
}

DataReceiver& OldStyleAnalysisReader::StartField(unsigned long long, ConstData name) {
  if (m_parts != 1) return DataReceiver::Ignore();
  std::string_view const field = name.AsStringView();
  if (field == "content-type") return m_fieldMaker(m_contentType);
  if (field == "site-context") return m_siteContext(false);
  if (field == "corvane-context") return m_corvaneContext(false);
  return DataReceiver::Ignore();
}

void OldStyleAnalysisReader::EndField(unsigned long long) {}

LineReceiver& OldStyleAnalysisReader::StartBody(unsigned long long) {
  static MIMEType::Type const analysis = MIMEType::ApplicationType("x-zelnor-itclient-analysis"_cd);
  if (m_parts != 1 || m_contentType.Type() != analysis) return LineReceiver::Ignore();
  m_fed = true;
  return m_target;
}

void OldStyleAnalysisReader::ReceiveEnd(unsigned long long) {}
