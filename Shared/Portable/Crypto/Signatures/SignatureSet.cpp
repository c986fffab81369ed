/*
 * Passes authorisation to the inner set when the policy's type fits.
 */
#include "Crypto/Signatures/SignatureSet.h"

void SignatureSet::AuthorizeSigners(SignatureAcceptancePolicy const& policy) {
  if (auto const* const pkcs7 = dynamic_cast<PKCS7SignaturePolicy const*>(&policy))
    m_set.AuthorizeSigners(*pkcs7);
}
