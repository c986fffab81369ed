#pragma once
// A data receiver that computes one OpenSSL digest of the bytes it receives, and the functions
// that digest a byte range or a file with it.

#include <cstdint>

#include "Core/Streams/DataReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

class FileLocation;

class OpenSSLHashReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;

  OpenSSLHashReceiver() = default;
  // Sets the digest for the next Start; returns the receiver, ready to be passed on.
  OpenSSLHashReceiver& operator()(evp_md_st const* digest);
  // A NID outside the six gives no digest, and Start then fails.
  OpenSSLHashReceiver& operator()(std::int32_t nid);

  // A new digest; throws NewDigestBIOFailed (no digest, or one refused in FIPS mode), keeping the
  // previous chain.
  void Start() override;
  // Throws BIOWriteFailed.
  void Receive(ConstData data) override;
  // Throws FlushBIOFailed.
  void ReceiveEnd() override;

  // The finished digest; read once every byte was received. Empty before the first Start.
  // Reading it leaves the digest filter open, so Bio() still serves a signature check.
  OpenSSLHashValue const& Value() const;
  // The digest filter, for code that lets OpenSSL read the digest context itself.
  bio_st* Bio() const { return m_chain.Front(); }

 private:
  evp_md_st const* m_digest = nullptr;
  AutoBIODeque m_chain;
  mutable OpenSSLHashValue m_value;
};

OpenSSLHashValue HashData(ConstData data, evp_md_st const* digest);
OpenSSLHashValue HashData(ConstData data, std::int32_t nid);
// The bytes from start to the end of the file.
OpenSSLHashValue HashFile(FileLocation const& location, evp_md_st const* digest,
                          unsigned long long start = 0);
// The bytes in [start, end); a file that ends before `end` fails with the reading loop's error.
OpenSSLHashValue HashFile(FileLocation const& location, evp_md_st const* digest, unsigned long long start,
                          unsigned long long end);
