#pragma once
// The inspectors' cryptography over OpenSSL, a base of the agent's and the query tool's
// inspector contexts. Long digests ask the evaluation's interrupter after each 2,048-byte
// chunk, so that an evaluation can be cut short in the middle of a large file.

#include "Crypto/Base/OpenSSLError.h"
#include "Files/FileErrors.h"
#include "Inspectors/Portable/Contexts/CryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

class InspectorInterrupter;

// The selector names none of the six digests.
class InvalidHashAlgorithm : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};
// MD5 while the library runs in FIPS mode.
class InvalidHashFipsAlgorithm : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};
// A digest asked of something other than a regular file throws NotARegularFile (Files/FileErrors.h).
// A certificate's serial number or a name could not be printed; the text is OpenSSL's.
class CertificateDataError : public OpenSSLError {};

class OpenSSLCryptoInspectorContext : public CryptoInspectorContext {
 public:
  static constexpr std::size_t kChunkSize = 2048;

  // The interrupter is not owned and may be null.
  explicit OpenSSLCryptoInspectorContext(InspectorInterrupter const* interrupter) : m_interrupter(interrupter) {}

  // The file is opened before the selector is checked. Throws InvalidHashAlgorithm,
  // InvalidHashFipsAlgorithm, the file's errors and the interrupter's exception.
  std::string HashFile(FileLocation const& location, HashAlgorithm::Type type) const override;
  std::string HashConstData(ConstData const& data, HashAlgorithm::Type type) const override;
  // Throws the file and decoding errors and CertificateDataError.
  InspectorCertificateData CertificateData(FileLocation const& location) const override;
  std::uint64_t InspectorSecureRandom64() const override;
  std::uint64_t InspectorSecureRandom64(unsigned long long n) const override;

 protected:
  // For a derived context that is its own interrupter, once that base is built.
  void SetCryptoInterrupter(InspectorInterrupter const* interrupter) { m_interrupter = interrupter; }

 private:
  void CheckInterruption() const;

  InspectorInterrupter const* m_interrupter;
};
