#include "Client/Sites/Masthead/MastheadPartLocator.h"

#include <cstdint>
#include <limits>

#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"

namespace {

bool IsPartNamed(ConstData name, std::string_view wanted) { return name.AsStringView() == wanted; }

bool IsContentID(std::string_view lowered, char const* id) {
  return Ascii::EqualIgnoringCase(ConstData(lowered), ConstData(std::string_view(id)));
}

std::uint32_t Offset(unsigned long long position) {
  if (position > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
  return std::uint32_t(position);
}

}  // namespace

MessageReceiver& MastheadPartLocator::operator()(MastheadPartSet& set) {
  m_set = &set;
  set.Clear();
  m_contentType.Reset(MIMEType::textPlain);
  m_contentID.Clear();
  m_bodyStarted = false;
  return *this;
}

void MastheadPartLocator::Start(unsigned long long) {
  m_contentType.Reset(MIMEType::textPlain);
  m_contentID.Clear();
  m_bodyStarted = false;
}

DataReceiver& MastheadPartLocator::StartField(unsigned long long, ConstData name) {
  if (IsPartNamed(name, "content-type")) return m_fieldMaker(m_contentType);
  if (IsPartNamed(name, "content-id")) return m_contentID(true);
  return DataReceiver::Ignore();
}

void MastheadPartLocator::EndField(unsigned long long) {}

LineReceiver& MastheadPartLocator::StartBody(unsigned long long position) {
  m_bodyStart = position;
  m_bodyStarted = true;
  return LineReceiver::Ignore();
}

void MastheadPartLocator::ReceiveEnd(unsigned long long position) {
  if (!m_set) return;
  std::uint64_t* slot = nullptr;
  MIMEType::Type const type = m_contentType.Type();
  if (type == MIMEType::textPlain) {
    std::string_view const id = m_contentID.Text();
    if (IsContentID(id, OperatorListContentID())) {
      slot = &m_set->operatorList;
    } else if (IsContentID(id, EncryptionCertificateContentID())) {
      slot = &m_set->encryptionCertificate;
    } else {
      slot = &m_set->description;
    }
  } else if (type == MIMEType::Lookup(MIMEMajorType::image, "x-bmp"_cd)) {
    slot = &m_set->icon;
  }
  if (!slot) return;
  unsigned long long const start = m_bodyStarted ? m_bodyStart : position;
  *slot = MastheadPartSet::Pack(Offset(start), Offset(position));
}
