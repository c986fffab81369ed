#include "Strings/TextReceivers.h"

#include <cstring>
#include <functional>

namespace {

// Whether the text lies in the bytes; pointers into different objects compare without UB.
bool Within(UStringRef<UTF8> const& text, std::vector<unsigned char> const& bytes) {
  if (text.empty() || bytes.empty()) return false;
  std::less<unsigned char const*> const less;
  return !less(text.begin(), bytes.data()) && less(text.begin(), bytes.data() + bytes.size());
}

}  // namespace

UTF8StringBuilder::UTF8StringBuilder(UStringRef<UTF8> const& text)
    : m_bytes(text.begin(), text.begin() + text.SizeInUnits()) {}

UTF8StringBuilder& UTF8StringBuilder::operator=(UStringRef<UTF8> const& text) {
  std::vector<unsigned char> copy(text.begin(), text.begin() + text.SizeInUnits());
  m_bytes.swap(copy);
  return *this;
}

UTF8StringBuilder& UTF8StringBuilder::operator+=(UStringRef<UTF8> const& text) {
  std::size_t const added = text.SizeInUnits();
  if (added == 0) return *this;
  std::size_t const old = m_bytes.size();
  if (Within(text, m_bytes)) {
    // Growing may move the bytes, so the own text is found again by its offset.
    std::size_t const offset = std::size_t(text.begin() - m_bytes.data());
    m_bytes.resize(old + added);
    std::memmove(m_bytes.data() + old, m_bytes.data() + offset, added);
  } else {
    m_bytes.insert(m_bytes.end(), text.begin(), text.begin() + added);
  }
  return *this;
}

UStringRef<UTF8> UTF8StringBuilder::Ref() const {
  if (m_bytes.empty()) return UStringRef<UTF8>();
  return UStringRef<UTF8>(m_bytes.data(), m_bytes.data() + m_bytes.size());
}

template class UStringBuilder<UTF8>;
template class UStringBuilder<UTF16>;
template class UStringBuilder<UTF32>;
template class UStringBuilder<Local8Bit>;
template class UStringBuilder<IANANamedTextEncoding>;
template class UStringReceiver<AutoUString<UTF8>>;
template class UStringReceiver<CopiedUString<UTF8>>;
template class UStringReceiver<AutoUString<IANANamedTextEncoding>>;
template class UStringReceiver<CopiedUString<IANANamedTextEncoding>>;
template class UTextConcatenator<UTF8>;
template class UTextAppender<UTF8>;
