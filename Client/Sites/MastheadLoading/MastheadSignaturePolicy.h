#pragma once
// Which signers a masthead may have: chains to the built-in roots (or, once the deployment
// registered certificates, to one of those, as a partial chain), with certificate time errors
// ignored so that a masthead outlives its signer's validity, and authorised for one of the
// masthead kinds the reader accepts (MastheadTypeSet bits: 8 consumer, 1 enterprise, 2 and 4
// action site, 16 repository site), tried in that order. A build's roots are compiled in; a
// test program defines its own (Client/Sites/Certificates/RootData), so no switch at run time
// can make the agent trust another root.

#include "Client/Sites/Masthead/MastheadType.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"

class MastheadHeaderSet;
class MastheadSignerServices;

class MastheadSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  // The installed services unless given; null stands for none.
  MastheadSignaturePolicy();
  explicit MastheadSignaturePolicy(MastheadSignerServices const* services);
  ~MastheadSignaturePolicy() override;

  // Trusts the roots and the registered certificates afresh and binds the masthead being read
  // (borrowed) and the accepted kinds; the result is the policy itself.
  SignatureAcceptancePolicy const& operator()(MastheadHeaderSet const& headers, MastheadTypeSet kinds);

 protected:
  // Throws UnacceptableMastheadType when no rule of an accepted kind authorises the chain.
  void CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const override;

 private:
  bool IsRepositorySiteChain(stack_st_X509* chain) const;

  MastheadSignerServices const* m_services;
  MastheadHeaderSet const* m_headers = nullptr;
  MastheadTypeSet m_kinds = 0;
};
