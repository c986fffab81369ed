#pragma once
// The digest vocabulary: the six digest algorithms by NID and by every accepted spelling, the
// OpenSSL digest objects, the digest value (an algorithm and up to 64 bytes) with its hex text
// and record forms, and ordered lists of algorithm names. Names are UTF-8 text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Bytes.h"
#include "Core/ExceptionPL.h"
#include "Core/NullOr.h"
#include "Crypto/Base/OpenSSLFailures.h"

struct evp_md_st;
struct bio_st;
class DataReader;
class DataWriter;

class InvalidHashAlgorithmNID : public ExceptionPL {
 public:
  explicit InvalidHashAlgorithmNID(std::int32_t nid);
};
class InvalidHashAlgorithmName : public ExceptionPL {
 public:
  explicit InvalidHashAlgorithmName(std::string_view name);
};
class OpenSSLBadHashValueAlgorithm : public ExceptionPL {
 public:
  explicit OpenSSLBadHashValueAlgorithm(std::int32_t nid);
  explicit OpenSSLBadHashValueAlgorithm(std::string_view name);
};
class OpenSSLNoAlgorithm : public ExceptionPL {
 public:
  OpenSSLNoAlgorithm();
};

// The NID of any accepted spelling ("sha1", "SHA-256", "pgp-md5", "RSA-SHA512"), else 0.
std::int32_t LookupHashAlgorithmNID(std::string_view name);
bool IsValidHashAlgorithmName(std::string_view name);
// The canonical lower-case name; throws InvalidHashAlgorithmNID for any other NID.
std::string LookupHashAlgorithmName(std::int32_t nid);
bool IsValidHashAlgorithmNID(std::int32_t nid);
// "SHA-1" ... "SHA-512"; throws InvalidHashAlgorithmNID, also for MD5.
std::string LookupHashAlgorithmDescription(std::int32_t nid);
// The digest NID of a certificate signature algorithm NID.
std::int32_t GetNID(std::int32_t signatureNID);

// The OpenSSL digest objects, each registered with OpenSSL's name table on first use.
class EVPInitializer {
 public:
  // Throws OpenSSLNotInitialized before OpenSSL is initialised.
  static EVPInitializer& The();
  evp_md_st const* Md5();
  evp_md_st const* Sha1();
  evp_md_st const* Sha224();
  evp_md_st const* Sha256();
  evp_md_st const* Sha384();
  evp_md_st const* Sha512();
  // Null for a NID outside the six.
  evp_md_st const* Get(std::int32_t nid);

 private:
  EVPInitializer() = default;
};

// Throws EVP_add_digest_Failed.
void AddHash(evp_md_st const* digest);
evp_md_st const* GetEVP_MD(std::int32_t nid);
evp_md_st const* GetEVP_MD(std::string_view name);
evp_md_st const* Md5();
evp_md_st const* Sha1();
evp_md_st const* Sha224();
evp_md_st const* Sha256();
evp_md_st const* Sha384();
evp_md_st const* Sha512();
evp_md_st const* DefaultNonSecurityHash();
char const* DefaultNonSecurityHashName();

class OpenSSLHashValue {
 public:
  static constexpr std::uint64_t kMaxLength = 64;

  OpenSSLHashValue() = default;
  explicit OpenSSLHashValue(std::int32_t nid);
  explicit OpenSSLHashValue(std::string_view name);
  // A range longer than 64 bytes leaves the value empty (length 0).
  OpenSSLHashValue(ConstData bytes, std::int32_t nid);
  OpenSSLHashValue(ConstData bytes, std::string_view name);

  // The NID when it is one of the six, else throws OpenSSLBadHashValueAlgorithm.
  static std::int32_t SanitizeAlgorithm(std::int32_t nid);
  static std::int32_t GetAlgorithmByName(std::string_view name);

  void SetData(ConstData bytes);
  std::int32_t SetAlgorithm(std::int32_t nid);
  std::int32_t SetAlgorithm(std::string_view name);

  // Throws OpenSSLNoAlgorithm for a value without algorithm.
  std::int32_t GetAlgorithm() const;
  std::string GetAlgorithmName() const;
  ConstData Bytes() const { return ConstData(m_bytes, m_bytes + m_length); }
  std::uint64_t Length() const { return m_length; }

  // Lower-case hex, two digits per byte.
  std::string AsHexString() const;
  AutoUString<UTF8> AsHexUString() const;

  // Never true for a value without bytes or without algorithm.
  friend bool operator==(OpenSSLHashValue const& a, OpenSSLHashValue const& b);

 private:
  friend OpenSSLHashValue MakeOpenSSLHashValue(bio_st* bio, std::int32_t nid);

  unsigned char m_bytes[kMaxLength] = {};
  std::uint64_t m_length = 0;
  std::int32_t m_algorithm = 0;
};

// The finished digest of a digest filter BIO.
OpenSSLHashValue MakeOpenSSLHashValue(bio_st* bio, std::int32_t nid);
OpenSSLHashValue MakeOpenSSLHashValue(bio_st* bio, std::string_view name);
// Digits of either case; a trailing unpaired digit is dropped. Throws InvalidHexDigit, or
// DataOverflow beyond 64 bytes.
OpenSSLHashValue MakeOpenSSLHashValueFromHex(std::string_view hex, std::int32_t nid);
OpenSSLHashValue MakeOpenSSLHashValueFromHex(std::string_view hex, std::string_view name);
NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(std::string_view hex, std::int32_t nid);
NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(std::string_view hex, std::string_view name);

// The record: SHA-1 as length (4, little-endian) and bytes; any other algorithm as FF FF FF FF,
// length, bytes, NID. Reading throws FormatError for a length above 64 and
// OpenSSLBadHashValueAlgorithm for an unknown NID; the value changes only when all was read.
void DataSerialize(DataWriter& writer, OpenSSLHashValue const& value);
void DataSerialize(DataReader& reader, OpenSSLHashValue& value);

// An ordered list of algorithm names, kept as spelled; every name is a valid spelling.
class HashAlgorithms {
 public:
  // Throws InvalidHashAlgorithmName.
  void push_back(std::string_view name);
  void clear() { m_names.clear(); }
  bool empty() const { return m_names.empty(); }
  std::size_t size() const { return m_names.size(); }
  std::string const& operator[](std::size_t i) const { return m_names[i]; }
  std::vector<std::string>::const_iterator begin() const { return m_names.begin(); }
  std::vector<std::string>::const_iterator end() const { return m_names.end(); }

  // The names joined by ",".
  std::string ToString() const;
  // Same length and the same NID at every position.
  friend bool operator==(HashAlgorithms const& a, HashAlgorithms const& b);

 private:
  std::vector<std::string> m_names;
};
