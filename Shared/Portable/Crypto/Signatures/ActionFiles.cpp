/*
 * Reads a signed file into the signature set, with the caller's certificates added before reading
 * starts, then authorises the signers under the policy and lets the set throw its authorisation
 * error.
 */
#include "Crypto/Signatures/ActionFiles.h"

#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Files/Messages/MessageFiles.h"

void ReadActionFile(FileLocation const& location, SignatureAcceptancePolicy const& policy,
                    SignatureSet& signatures, stack_st_X509* certificates) {
  SignedMessageMaker reader;
  reader(LineReceiver::Ignore(), signatures);
  signatures.PKCS7().AddContextualCertificates(certificates);
  ReadFile(location, static_cast<MessageReceiver&>(reader));
  signatures.AuthorizeSigners(policy);
  signatures.ThrowAuthorizationError();
}
