#include "Core/ExceptionPL.h"

#include <string_view>

namespace {

AutoUString<UTF8> FromLocal8Bit(std::string_view text) {
  return UTF8FromLocal(UStringRef<Local8Bit>(text.data(), text.data() + text.size()));
}

}  // namespace

ExceptionPL::ExceptionPL(UStringRef<UTF8> const& message) : m_message(message) {}

ExceptionPL::ExceptionPL(char const* local8BitText)
    : m_message(FromLocal8Bit(local8BitText ? local8BitText : "")) {}

ExceptionPL::ExceptionPL(std::string const& local8BitText)
    : m_message(FromLocal8Bit(local8BitText)) {}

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
