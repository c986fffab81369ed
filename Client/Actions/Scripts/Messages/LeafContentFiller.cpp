#include "Client/Actions/Scripts/Messages/LeafContentFiller.h"

#include <string_view>

#include "Client/Actions/Scripts/Messages/ActionContent.h"

namespace {

ContentTypeReceiver OfType(MIMEType::Type type) {
  ContentTypeReceiver receiver;
  receiver.Reset(type);
  return receiver;
}

bool IsContentType(MIMEType::Type type) {
  return type == MIMEType::textPlain || type == action_types::TextHtmlType() || type == action_types::AnalysisType() ||
         type == MIMEType::multipartMixed || type == MIMEType::multipartRelated;
}

}  // namespace

LeafContentFiller::LeafContentFiller(MIMEType::Type defaultType)
    : DigestReceiver(OfType(defaultType)), contentType(defaultType) {}

LeafContentFiller::LeafContentFiller(ContentTypeReceiver const& type)
    : DigestReceiver(type), contentType(type.Type()) {}

LeafContentFiller::~LeafContentFiller() = default;

void LeafContentFiller::Start(unsigned long long position) {
  DigestReceiver::Start(position);
  m_subject.Clear();
  m_open.push_back(MIMEType::unrecognisedMajor);
}

DataReceiver& LeafContentFiller::StartField(unsigned long long, ConstData name) {
  std::string_view const field(reinterpret_cast<char const*>(name.begin()), name.size());
  if (field == "content-type") return ContentTypeField();
  if (field == "subject") return m_subject;
  return DataReceiver::Ignore();
}

LineReceiver& LeafContentFiller::StartBody(unsigned long long position) {
  LineReceiver& body = StartLeafBody(position);
  MIMEType::Type const type = ContentType().Type();
  if (!m_open.empty()) m_open.back() = type;
  if (awaitingType) {
    awaitingType = false;
    if (!IsContentType(type)) return LineReceiver::Ignore();
    contentType = type;
    return body;
  }
  if (contentType == MIMEType::multipartRelated && scriptPartCount == 0) {
    if (type == action_types::AnalysisTemplateType()) firstIsAnalysisTemplate = true;
    if (type == action_types::ActionType()) firstIsAction = true;
  }
  return body;
}

void LeafContentFiller::ReceiveEnd(unsigned long long position) {
  ReceiveLeafEnd(position);
  if (m_open.empty()) return;
  MIMEType::Type const type = m_open.back();
  m_open.pop_back();
  if (contentType == MIMEType::multipartRelated && action_types::IsScriptPartType(type)) ++scriptPartCount;
}

std::unique_ptr<RelatedBodyFiller> LeafContentFillerFactory::Make(ContentTypeReceiver const& contentType) {
  return std::make_unique<LeafContentFiller>(contentType);
}
