#pragma once
// A masthead signer under the deployment's encryption registrar, whose owner certificate keys
// the values encrypted for the deployment, and signer services that authorise its chains as the
// deployment's own action-site rule does.

#include <openssl/x509.h>

#include <string>
#include <string_view>

#include "Client/Sites/MastheadEncryption/MastheadDerivedKeysEncryptor.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"

namespace masthead_keying {

class EncryptingSignerServices : public masthead_files::SignerServices {
 public:
  bool IsActionSiteChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain) const override {
    if (sk_X509_num(chain) == 3) {
      ConstData const name = FirstCommonName(sk_X509_value(chain, 1));
      if (std::string_view(reinterpret_cast<char const*>(name.begin()), name.size()) ==
          MastheadDerivedKeysEncryptor::kEncryptionCertificateIssuerName)
        return true;
    }
    return masthead_files::SignerServices::IsActionSiteChainAuthorized(headers, chain);
  }
};

inline masthead_test::Signer const& Keying() {
  static masthead_test::Signer const signer = masthead_files::MakeSigner(
      std::string(MastheadDerivedKeysEncryptor::kEncryptionCertificateIssuerName),
      {"Deployment Owner", {"Server:relay.example"}, "Acme"}, 21);
  return signer;
}

}  // namespace masthead_keying
