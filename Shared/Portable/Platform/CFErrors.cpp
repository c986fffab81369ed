#include "Platform/CFErrors.h"

#include <string>

#include "Core/TypeNames/ReadableTypeName.h"

GenericCFCastError::GenericCFCastError(CFKind expected, CFKind found)
    : m_expected(expected),
      m_found(found),
      m_text(std::make_shared<std::string const>(std::string("CFCastError: ") + DescribeCFKind(found) +
                                                 " where " + DescribeCFKind(expected) + " was expected")) {}

char const* GenericCFCastError::what() const noexcept { return m_text->c_str(); }
UStringRef<UTF8> GenericCFCastError::uwhat() const { return UTF8Ref(*m_text); }

CFPropertyListCreateFromXMLDataFailed::CFPropertyListCreateFromXMLDataFailed(AutoCFString description)
    : m_description(description) {
  std::string text = "CFPropertyListCreateFromXMLDataFailed";
  if (m_description) text += ": " + m_description->Text();
  m_text = std::make_shared<std::string const>(std::move(text));
}

CFPropertyListCreateFromXMLDataFailed::CFPropertyListCreateFromXMLDataFailed(
    CFPropertyListCreateFromXMLDataFailed const& other)
    : DebuggableException(other), m_description(Duplicate(other.m_description.get())), m_text(other.m_text) {}

CFPropertyListCreateFromXMLDataFailed& CFPropertyListCreateFromXMLDataFailed::operator=(
    CFPropertyListCreateFromXMLDataFailed const& other) {
  DebuggableException::operator=(other);
  m_description = Duplicate(other.m_description.get());
  m_text = other.m_text;
  return *this;
}

CFPropertyListCreateFromXMLDataFailed::~CFPropertyListCreateFromXMLDataFailed() = default;

char const* CFPropertyListCreateFromXMLDataFailed::what() const noexcept { return m_text->c_str(); }
UStringRef<UTF8> CFPropertyListCreateFromXMLDataFailed::uwhat() const { return UTF8Ref(*m_text); }
