#pragma once
// Which signers may sign an action site's masthead: a chain of exactly three certificates whose
// registrar is an "ActionSite Registrar:", whose owner names a server that is the host of the
// masthead's "from" URL (in any letter case), and whose owner has an organisation and a serial
// number other than 0.

#include "Crypto/OpenSSL/OpenSSLOwners.h"

class MastheadHeaderSet;

class ActionMastheadSignaturePolicy {
 public:
  // Binds the policy to the masthead under test; the set must outlive the policy's use.
  ActionMastheadSignaturePolicy& operator()(MastheadHeaderSet const& headers);
  // One signer's chain, leaf first.
  bool IsCertificateChainAuthorized(stack_st_X509* chain) const;

 private:
  MastheadHeaderSet const* m_headers = nullptr;
};

// The action-site rule as the agent's masthead signer services answer it.
bool IsActionSiteMastheadChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain);
