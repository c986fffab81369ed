/*
 * Reads a masthead by nesting: the first part of a signed outer entity is fed back into this same
 * receiver as a second entity. Start and ReceiveEnd track the depth, and StartBody picks the
 * splitter from the content type that StartField collected.
 */
#include "Client/Sites/Masthead/MastheadMaker.h"

#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Core/Ascii/Ascii.h"

namespace {

bool IsNamed(ConstData name, std::string_view wanted) { return name.AsStringView() == wanted; }

}  // namespace

MastheadMaker::MastheadMaker() = default;

MessageReceiver& MastheadMaker::operator()(MastheadHeaderReceiver& headers, LineReceiver& parts) {
  m_headers = &headers;
  m_parts = &parts;
  m_depth = 0;
  Release();
  headers.Reset();
  return *this;
}

void MastheadMaker::Release() {
  m_signedEntity(MessageReceiver::Ignore());
  m_signedContent(LineReceiver::Ignore());
  m_relatedSplitter(LineReceiver::Ignore(), UTF8Ref(""));
}

void MastheadMaker::Start(unsigned long long) {
  // The outer entity and the signed entity are all there is.
  if (++m_depth > 2) throw NotAMasthead();
  if (m_headers) m_headers->Reset();
  // An entity without a content type thus counts as plain text, which StartBody rejects.
  m_contentType.Reset(MIMEType::textPlain);
}

DataReceiver& MastheadMaker::StartField(unsigned long long position, ConstData name) {
  if (IsNamed(name, "content-type")) return m_fieldMaker(m_contentType);
  return m_headers ? m_headers->StartField(position, name) : DataReceiver::Ignore();
}

void MastheadMaker::EndField(unsigned long long) {}

LineReceiver& MastheadMaker::StartBody(unsigned long long) {
  MIMEType::Type const type = m_contentType.Type();
  ConstData const boundary(m_contentType.Boundary());
  if (type == MIMEType::multipartSigned && m_depth == 1) {
    // Built from the inside out: the splitter feeds the parts, their content feeds the entity
    // reader, and that calls back here at depth 2.
    m_signedParts(m_signedContent(m_signedEntity(*this)), m_contentType.Micalg());
    return m_signedSplitter(boundary, m_signedParts);
  }
  if (type == MIMEType::multipartRelated &&
      Ascii::EqualIgnoringCase(ConstData(m_contentType.TypeParameter()),
                               ConstData(std::string_view(MastheadContentType())))) {
    return m_relatedSplitter(*m_parts, UStringRef<UTF8>(boundary.begin(), boundary.end()));
  }
  throw NotAMasthead();
}

void MastheadMaker::ReceiveEnd(unsigned long long) {
  if (m_depth > 0) --m_depth;
  // The end of the signed entity leaves depth 1, while the outer chain is still in use.
  if (m_depth == 0) Release();
}
