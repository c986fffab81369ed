#pragma once
// The digests of the evaluation context, computed with the crypto library.

#include "Inspectors/Portable/Contexts/CryptoInspectorContext.h"

class OpenSSLCryptoInspectorContext : public CryptoInspectorContext {
 public:
  std::string HashConstData(ConstData data, HashAlgorithm::Type algorithm) const override;

 protected:
  ~OpenSSLCryptoInspectorContext() = default;
};
