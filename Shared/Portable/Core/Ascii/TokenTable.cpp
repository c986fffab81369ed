/*
 * Byte orders for tokens against tokens, ranges and UTF-8 texts; bisection in TokenTable works
 * only while the keyed orders agree with the token order the table is sorted by.
 */
#include "Core/Ascii/TokenTable.h"

#include <algorithm>
#include <cstring>

int Compare(ConstCString a, ConstCString b) {
  if (a.Pointer() == b.Pointer()) return 0;
  auto const* p = reinterpret_cast<unsigned char const*>(a.Text());
  auto const* q = reinterpret_cast<unsigned char const*>(b.Text());
  // Testing *p alone is enough: if q ends first, its zero differs from *p.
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
    // Past its end the key is not read: token "ab" against "a" compares 'b' with 0 and gives 98.
    int const r = i < n ? key[i] : 0;
    if (t[i] == 0) return i < n ? -1 : 0;
    if (t[i] != r) return int(t[i]) - r;
  }
}

// The order of the strings library's Compare of two UTF-8 texts, which lies above this layer.
int Compare(ConstCString token, UStringRef<UTF8> const& key) {
  auto const* t = reinterpret_cast<unsigned char const*>(token.Text());
  unsigned char const* const k = key.begin();
  std::uint64_t const tokenSize = std::strlen(token.Text());
  std::uint64_t const keySize = key.SizeInUnits();
  std::uint64_t const common = std::min(tokenSize, keySize);
  for (std::uint64_t i = 0; i < common; ++i) {
    if (t[i] != k[i]) return int(t[i]) - int(k[i]);
  }
  // With equal common bytes the shorter text comes first: "in" against "int" gives -1.
  return tokenSize < keySize ? -1 : tokenSize > keySize ? 1 : 0;
}
