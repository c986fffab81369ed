#pragma once
// How the agent decodes a published file, and the two byte records a list carries for it: the
// transform record ("Agent-Transform") and the metadata record that a relay encrypts for one
// agent's key ("Encrypted-Data"), which adds the decoded size and digest.

#include <cstdint>
#include <vector>

#include "Core/Bytes.h"
#include "Core/ExceptionPL.h"
#include "Crypto/Digests/OpenSSLHashValue.h"

class InvalidSTDFileTransform : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

class InvalidSTDFileMetadata : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

struct STDFileTransform {
  using TransformType = std::uint32_t;
  enum : TransformType { kPlain = 0, kCompressed = 1, kEncrypted = 2 };
  // AES-256-CBC.
  static constexpr std::size_t kIVLength = 16;
  static constexpr std::size_t kKeyLength = 32;

  static STDFileTransform Plain() { return STDFileTransform(); }
  static STDFileTransform Compressed();
  // Throws InvalidSTDFileTransform when the lengths are not the cipher's.
  static STDFileTransform Encrypted(std::vector<unsigned char> iv, std::vector<unsigned char> key);

  bool IsPlain() const { return type == kPlain; }
  friend bool operator==(STDFileTransform const& a, STDFileTransform const& b) {
    return a.type == b.type && a.iv == b.iv && a.key == b.key;
  }

  TransformType type = kPlain;
  std::vector<unsigned char> iv;
  std::vector<unsigned char> key;
};

std::vector<unsigned char> WriteSTDFileTransform(STDFileTransform const& transform);
// Consumes the record from the front of the input; bytes after it stay. Throws
// InvalidSTDFileTransform.
STDFileTransform ReadSTDFileTransform(ConstData& input);

// Version 1 for a SHA-1 digest, else 2.
std::vector<unsigned char> WriteSTDFileMetadata(STDFileTransform const& transform, std::uint64_t agentSize,
                                                OpenSSLHashValue const& digest);
// Throws InvalidSTDFileMetadata, InvalidSTDFileTransform, or the digest type's error for an
// algorithm it does not know. The outputs are written only when the whole record is good.
void ReadSTDFileMetadata(ConstData record, STDFileTransform& transform, std::uint64_t& agentSize,
                         std::vector<OpenSSLHashValue>& digests);
