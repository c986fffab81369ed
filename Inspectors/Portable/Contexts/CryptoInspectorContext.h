#pragma once
// The digests that inspectors ask of their host: the agent and the query tool each compute
// them their own way, so that the inspectors never link the cryptography themselves.

#include <string>

#include "Core/Bytes.h"
#include "Files/FileLocation.h"

namespace HashAlgorithm {
// The numbers the inspectors pass; any other is refused.
enum Type : int { MD5 = 0, SHA1 = 1, SHA224 = 2, SHA256 = 3, SHA384 = 4, SHA512 = 5 };
}  // namespace HashAlgorithm

class CryptoInspectorContext {
 public:
  CryptoInspectorContext() = default;
  CryptoInspectorContext(CryptoInspectorContext const&) = default;
  CryptoInspectorContext& operator=(CryptoInspectorContext const&) = default;
  virtual ~CryptoInspectorContext() = default;

  // The lower-case hexadecimal digest of the file's contents. A long digest may be cut short
  // by the evaluation's interrupter.
  virtual std::string HashFile(FileLocation const& location, HashAlgorithm::Type type) const = 0;
  // The same for a byte range.
  virtual std::string HashConstData(ConstData const& data, HashAlgorithm::Type type) const = 0;
};
