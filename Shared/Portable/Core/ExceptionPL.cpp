#include "Core/ExceptionPL.h"

#include <cstring>

namespace {

// The local 8-bit code page of this platform is UTF-8, so local text is taken as it stands.
UStringRef<UTF8> FromLocal8Bit(char const* text, std::size_t length) {
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  return UStringRef<UTF8>(p, p + length);
}

}  // namespace

ExceptionPL::ExceptionPL(UStringRef<UTF8> const& message) : m_message(message) {}

ExceptionPL::ExceptionPL(char const* local8BitText)
    : m_message(local8BitText ? FromLocal8Bit(local8BitText, std::strlen(local8BitText)) : UStringRef<UTF8>()) {}

ExceptionPL::ExceptionPL(std::string const& local8BitText)
    : m_message(FromLocal8Bit(local8BitText.data(), local8BitText.size())) {}

ExceptionPL::ExceptionPL(ExceptionPL const& other) : DebuggableException(other), m_message(other.m_message) {}

ExceptionPL& ExceptionPL::operator=(ExceptionPL const& other) {
  if (this != &other) {
    DebuggableException::operator=(other);
    m_message = other.m_message;
  }
  return *this;
}

ExceptionPL::~ExceptionPL() = default;

UStringRef<UTF8> ExceptionPL::uwhat() const {
  if (!m_message.empty()) return m_message.Ref();
  return DebuggableException::uwhat();
}

char const* ExceptionPL::what() const noexcept {
  try {
    m_what = StringConversion<std::string, UStringRef<UTF8>>::Apply(uwhat());
    return m_what.c_str();
  } catch (...) {
    return TypeName();
  }
}
