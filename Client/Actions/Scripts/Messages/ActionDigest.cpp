#include "Client/Actions/Scripts/Messages/ActionDigest.h"

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"

AutoUString<UTF8> GetDataSHA256(UStringRef<UTF8> const& text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.begin());
  return HashData(ConstData(bytes, bytes + text.size()), Sha256()).AsHexUString();
}
