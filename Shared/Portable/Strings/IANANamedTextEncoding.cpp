#include "Strings/IANANamedTextEncoding.h"

#include <cstring>

bool operator==(IANANamedTextEncoding const& a, IANANamedTextEncoding const& b) {
  ConstData const x = a.Name();
  ConstData const y = b.Name();
  return x.size() == y.size() && (x.size() == 0 || std::memcmp(x.begin(), y.begin(), x.size()) == 0);
}
