#pragma once
// The digests that inspectors compute through the evaluating context, so that they need no
// cryptography library of their own. The agent's and the query tool's shared context offers it.

#include <string>

#include "Core/Bytes.h"

struct HashAlgorithm {
  enum Type : int { SHA1 = 0, SHA224 = 1, SHA256 = 2, SHA384 = 3, SHA512 = 4, MD5 = 5 };
};

class CryptoInspectorContext {
 public:
  CryptoInspectorContext() = default;
  CryptoInspectorContext(CryptoInspectorContext const&) = default;
  CryptoInspectorContext& operator=(CryptoInspectorContext const&) = default;

  // The digest of the bytes as lower-case hexadecimal text.
  virtual std::string HashConstData(ConstData data, HashAlgorithm::Type algorithm) const = 0;

 protected:
  // Never deleted through this interface: it is a base of the context.
  ~CryptoInspectorContext() = default;
};
