#include "Strings/TokenTable.h"

#include <cstring>

#include "Strings/StringOperations.h"

int Compare(ConstCString a, ConstCString b) {
  if (a.Pointer() == b.Pointer()) return 0;
  auto const* p = reinterpret_cast<unsigned char const*>(a.Text());
  auto const* q = reinterpret_cast<unsigned char const*>(b.Text());
  while (*p != 0 && *p == *q) {
    ++p;
    ++q;
  }
  return int(*p) - int(*q);
}

int Compare(ConstCString token, ConstData key) {
  auto const* t = reinterpret_cast<unsigned char const*>(token.Text());
  if (t == key.begin()) return 0;
  std::uint64_t const n = key.size();
  for (std::uint64_t i = 0;; ++i) {
    int const r = i < n ? key[i] : 0;
    if (t[i] == 0) return i < n ? -1 : 0;
    if (t[i] != r) return int(t[i]) - r;
  }
}

int Compare(ConstCString token, UStringRef<UTF8> const& key) {
  char const* const text = token.Text();
  auto const* begin = reinterpret_cast<unsigned char const*>(text);
  return Compare(UStringRef<UTF8>(begin, begin + std::strlen(text)), key);
}
