#pragma once
// What inspectors ask of cryptography: digests of files and bytes, a certificate's fields and
// secure random numbers. Inspectors never call the library themselves.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Contexts/InspectorCertificateData.h"

class FileLocation;

struct HashAlgorithm {
  // The inspectors' digest selector; any other value is invalid.
  using Type = std::uint32_t;
  static constexpr Type kMD5 = 0;
  static constexpr Type kSHA1 = 1;
  static constexpr Type kSHA224 = 2;
  static constexpr Type kSHA256 = 3;
  static constexpr Type kSHA384 = 4;
  static constexpr Type kSHA512 = 5;
};

class CryptoInspectorContext {
 public:
  CryptoInspectorContext() = default;
  CryptoInspectorContext(CryptoInspectorContext const&) = default;
  CryptoInspectorContext& operator=(CryptoInspectorContext const&) = default;
  virtual ~CryptoInspectorContext() = default;

  // Lower-case hexadecimal digest text.
  virtual std::string HashFile(FileLocation const& location, HashAlgorithm::Type type) const = 0;
  virtual std::string HashConstData(ConstData const& data, HashAlgorithm::Type type) const = 0;
  virtual InspectorCertificateData CertificateData(FileLocation const& location) const = 0;
  virtual std::uint64_t InspectorSecureRandom64() const = 0;
  // In [0, n].
  virtual std::uint64_t InspectorSecureRandom64(unsigned long long n) const = 0;
};
