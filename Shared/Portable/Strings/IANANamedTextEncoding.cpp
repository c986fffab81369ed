#include "Strings/IANANamedTextEncoding.h"

#include "Strings/EncodingNames.h"

bool operator==(IANANamedTextEncoding const& a, IANANamedTextEncoding const& b) {
  // Normalised names are lower-cased, so comparing their bytes ignores ASCII case.
  return NormalizeIANAEncoding(a).Name() == NormalizeIANAEncoding(b).Name();
}
