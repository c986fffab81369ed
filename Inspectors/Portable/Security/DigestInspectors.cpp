// Digests of a string's own UTF-8 bytes and numbers from the secure random generator, both
// served by the host's cryptography: the inspectors never call the library themselves, so a
// library in FIPS mode refuses what it must.

#include <cfenv>
#include <cstdint>

#include "Inspectors/Portable/Contexts/CryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"
#include "Inspectors/Portable/Security/HostContext.h"
#include "Strings/CaseMapping.h"

namespace {

template <HashAlgorithm::Type kType>
inspector_string StringDigest(inspector_string const& text) {
  std::string const digest = HostContextInterface<CryptoInspectorContext>().HashConstData(text.Bytes(), kType);
  return inspector_string(CanonicalNFC(UTF8Ref(digest)));
}

integer RandomInteger() {
  return integer(static_cast<std::int64_t>(HostContextInterface<CryptoInspectorContext>().InspectorSecureRandom64()));
}

integer RandomIntegerFromOneSidedRange(integer const& n) {
  // The least integer has no absolute value: NoSuchObject.
  std::uint64_t const bound = static_cast<std::uint64_t>(absolute_value_of(n).Value());
  std::uint64_t const drawn = HostContextInterface<CryptoInspectorContext>().InspectorSecureRandom64(bound);
  // drawn <= |n|, so both forms stay in range.
  return n.Value() < 0 ? integer(n.Value() + static_cast<std::int64_t>(drawn)) : integer(static_cast<std::int64_t>(drawn));
}

floating_point RandomFloatingPoint() {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::int64_t const drawn =
      static_cast<std::int64_t>(HostContextInterface<CryptoInspectorContext>().InspectorSecureRandom64());
  // Shifting the signed draw by 2^63 spreads it over [0, 2^64]; rounding can reach either end.
  double const value = (static_cast<double>(drawn) + 0x1p63) * 0x1p-64;
  std::feclearexcept(FE_ALL_EXCEPT);
  return floating_point(value, floating_point::kDefaultThreshold, 0);
}

using DigestProperty = Property<inspector_string, inspector_string>;
DigestProperty const md5("md5", "md5s", StringDigest<HashAlgorithm::kMD5>, DependsOnlyOnParameters);
DigestProperty const sha1("sha1", "sha1s", StringDigest<HashAlgorithm::kSHA1>, DependsOnlyOnParameters);
DigestProperty const sha2_224("sha2_224", "sha2_224s", StringDigest<HashAlgorithm::kSHA224>, DependsOnlyOnParameters);
DigestProperty const sha2_256("sha2_256", "sha2_256s", StringDigest<HashAlgorithm::kSHA256>, DependsOnlyOnParameters);
DigestProperty const sha2_384("sha2_384", "sha2_384s", StringDigest<HashAlgorithm::kSHA384>, DependsOnlyOnParameters);
DigestProperty const sha2_512("sha2_512", "sha2_512s", StringDigest<HashAlgorithm::kSHA512>, DependsOnlyOnParameters);
DigestProperty const sha224("sha224", "sha224s", StringDigest<HashAlgorithm::kSHA224>, DependsOnlyOnParameters);
DigestProperty const sha256("sha256", "sha256s", StringDigest<HashAlgorithm::kSHA256>, DependsOnlyOnParameters);
DigestProperty const sha384("sha384", "sha384s", StringDigest<HashAlgorithm::kSHA384>, DependsOnlyOnParameters);
DigestProperty const sha512("sha512", "sha512s", StringDigest<HashAlgorithm::kSHA512>, DependsOnlyOnParameters);

// Without a dependency function: a random phrase is drawn afresh on every evaluation.
GlobalProperty<floating_point> const randomFloat("random floating point", "random floating points",
                                                 RandomFloatingPoint, nullptr);
GlobalProperty<integer> const randomInteger("random integer", "random integers", RandomInteger, nullptr);
Property<integer, integer> const randomIntegerOf("random integer", "random integers",
                                                 RandomIntegerFromOneSidedRange, nullptr);

}  // namespace
