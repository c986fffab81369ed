#include "Client/Downloads/DownloadList/VerifyHash.h"

#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"

int VerifyHash(FileLocation const& file, std::string_view algorithm, std::string_view value,
               std::string& calculated) {
  calculated.clear();
  if (!IsValidHashAlgorithmName(algorithm)) return 0;
  calculated = Ascii::LowerCase(ConstData(std::string_view(HashFile(file, GetEVP_MD(algorithm)).AsHexString())));
  return Ascii::EqualIgnoringCase(ConstData(std::string_view(calculated)), ConstData(value)) ? 1 : 0;
}
