#pragma once
// OpenSSLCryptoInspectorContext: the digests of the agent's and the query tool's evaluation
// contexts, over the project's OpenSSL digests. A long digest asks the evaluation's
// interrupter between the pieces it reads, so a time limit stops it.

#include <string>

#include "Files/FileErrors.h"
#include "Inspectors/Portable/Contexts/CryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

// An algorithm number outside the table.
class InvalidHashAlgorithm : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

// MD5 while the library runs in FIPS mode.
class InvalidHashFipsAlgorithm : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

// A digest was asked of something other than a regular file (a folder, a FIFO, a device):
// reading it could wait for ever or never end.
class NotARegularFile : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class OpenSSLCryptoInspectorContext : public CryptoInspectorContext {
 public:
  explicit OpenSSLCryptoInspectorContext(InspectorInterrupter const* interrupter) : m_hashInterrupter(interrupter) {}

  // Opens the file without waiting (a FIFO would otherwise block), refuses anything but a
  // regular file (NotARegularFile), then reads it in pieces. Open and read failures are the
  // file errors of the location; an invalid type is refused once the file is open.
  std::string HashFile(FileLocation const& location, HashAlgorithm::Type type) const override;
  // Feeds the bytes in pieces of 2,048 bytes.
  std::string HashConstData(ConstData const& data, HashAlgorithm::Type type) const override;

  // The bytes read from a file between two questions to the interrupter: large enough that the
  // reads cost little beside the digest, small enough that a limit stops a huge file promptly.
  static constexpr std::size_t kFilePieceBytes = 256 * 1024;
  static constexpr std::size_t kDataPieceBytes = 2048;

 protected:
  void SetHashInterrupter(InspectorInterrupter const* interrupter) { m_hashInterrupter = interrupter; }

 private:
  void AskInterrupter() const;

  InspectorInterrupter const* m_hashInterrupter;
};
