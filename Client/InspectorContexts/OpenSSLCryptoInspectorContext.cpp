#include "Client/InspectorContexts/OpenSSLCryptoInspectorContext.h"

#include <cstdint>

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"

namespace {

evp_md_st const* Digest(HashAlgorithm::Type algorithm) {
  switch (algorithm) {
    case HashAlgorithm::SHA1:
      return Sha1();
    case HashAlgorithm::SHA224:
      return Sha224();
    case HashAlgorithm::SHA256:
      return Sha256();
    case HashAlgorithm::SHA384:
      return Sha384();
    case HashAlgorithm::SHA512:
      return Sha512();
    case HashAlgorithm::MD5:
      return Md5();
  }
  throw OpenSSLBadHashValueAlgorithm(static_cast<std::int32_t>(algorithm));
}

}  // namespace

std::string OpenSSLCryptoInspectorContext::HashConstData(ConstData data,
                                                         HashAlgorithm::Type algorithm) const {
  return HashData(data, Digest(algorithm)).AsHexString();
}
