#pragma once
// The trust that content signed under a masthead starts from: the root, registrar and owner of
// each of the masthead's authorised chains, with validity times overlooked, and for an action
// site whose masthead predates the SHA-384 hierarchy, that hierarchy's registrar and root.

class ActionSiteRegistrars;
class PKCS7SignaturePolicy;
class PKCS7SignatureSet;

void TrustMastheadSigners(PKCS7SignaturePolicy& policy, PKCS7SignatureSet const& masthead);
// Nothing when no registrars are given or an authorised signer already has the SHA-384 registrar.
void TrustSha384HierarchyUnlessUsed(PKCS7SignaturePolicy& policy, PKCS7SignatureSet const& masthead,
                                    ActionSiteRegistrars const* registrars);
