#include "Client/Evaluation/ContentStore/DigestReceiver.h"

#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/StringFamily/UStringRef.h"

namespace {

bool IsWalkableMultipart(MIMEType::Type type) {
  return type == MIMEType::multipartMixed || type == MIMEType::multipartRelated ||
         (MIMEType::MajorOf(type) == MIMEMajorType::multipart && MIMEType(type).Name() == nullptr);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

DigestReceiver::DigestReceiver() { m_contentType.Reset(MIMEType::textPlain); }

DigestReceiver::DigestReceiver(ContentTypeReceiver const& contentType) : m_contentType(contentType) {}

DigestReceiver::~DigestReceiver() = default;

void DigestReceiver::Start(unsigned long long position) {
  ++m_depth;
  m_leaf = false;
  m_typeStack.push_back(Saved{m_enclosingType, m_descended});
  m_descended = false;
  m_enclosingType = m_enclosingType == MIMEType::multipartDigest ? MIMEType::messageRFC822 : MIMEType::textPlain;
  m_contentType.Reset(m_enclosingType);
  m_partStart = m_position = position;
}

DataReceiver& DigestReceiver::StartField(unsigned long long, ConstData) { return DataReceiver::Ignore(); }

void DigestReceiver::EndField(unsigned long long) {}

LineReceiver& DigestReceiver::StartBody(unsigned long long position) {
  m_position = position;
  m_enclosingType = m_contentType.Type();
  switch (m_enclosingType) {
    case MIMEType::messageRFC822:
      return Descend(false, false);
    case MIMEType::multipartSigned:
      return Descend(true, true);
    case MIMEType::multipartDigest:
      return Descend(false, true);
    default:
      return Skip();
  }
}

LineReceiver& DigestReceiver::StartLeafBody(unsigned long long position) {
  m_position = position;
  m_enclosingType = m_contentType.Type();
  if (m_enclosingType == MIMEType::messageRFC822) return Descend(false, false);
  if (IsWalkableMultipart(m_enclosingType)) {
    // The caller decides whether such a part counts as a leaf.
    bool const leaf = m_leaf;
    LineReceiver& body = Descend(false, true);
    if (m_descended) m_leaf = leaf;
    return body;
  }
  return Skip();
}

void DigestReceiver::ReceiveEnd(unsigned long long position) {
  m_position = position;
  --m_depth;
  m_leaf = !m_descended;
  Ascend();
}

void DigestReceiver::ReceiveLeafEnd(unsigned long long position) {
  m_position = position;
  --m_depth;
  if (!m_descended)
    m_leaf = true;
  else if (m_enclosingType == MIMEType::messageRFC822)
    m_leaf = false;
  Ascend();
}

void DigestReceiver::Reset() {
  m_position = m_partStart = 0;
  m_depth = 0;
  m_contentType.Reset(MIMEType::textPlain);
  m_levels.clear();
  m_typeStack.clear();
  m_descended = false;
  m_enclosingType = MIMEType::messageRFC822;
  m_leaf = false;
}

bool DigestReceiver::AnalysisType() const {
  return m_contentType.Type() == MIMEType::multipartRelated &&
         EqualIgnoringAsciiCase(m_contentType.TypeParameter(), kAnalysisType);
}

LineReceiver& DigestReceiver::Descend(bool signature, bool multipart) {
  if (m_levels.size() >= kMaxDepth) return Skip();
  m_leaf = false;
  m_descended = true;
  Level& level = m_levels.emplace_back();
  level.maker = std::make_unique<MessageMaker>(*this);
  if (!multipart) return *level.maker;
  LineReceiver* parts = level.maker.get();
  if (signature) {
    level.remover = std::make_unique<SignatureRemover>(*level.maker);
    parts = level.remover.get();
  }
  level.splitter = std::make_unique<MultipartSplitter>(*parts, UTF8Ref(m_contentType.Boundary()));
  return *level.splitter;
}

LineReceiver& DigestReceiver::Skip() {
  m_leaf = true;
  m_descended = false;
  return LineReceiver::Ignore();
}

void DigestReceiver::Ascend() {
  if (m_descended && !m_levels.empty()) m_levels.pop_back();
  if (m_typeStack.empty()) return;
  m_enclosingType = m_typeStack.back().type;
  m_descended = m_typeStack.back().descended;
  m_typeStack.pop_back();
}
