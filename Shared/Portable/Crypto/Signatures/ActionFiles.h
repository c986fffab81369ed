#pragma once
// The check of a signed message file whose content the caller does not need: the signature is
// verified and its signers authorised, the content read and dropped.

#include "Crypto/OpenSSL/OpenSSLOwners.h"

class FileLocation;
class SignatureAcceptancePolicy;
class SignatureSet;

// The certificates (may be null) help find and chain the signers. Throws the failures of the
// signature set (NoAuthorizedSignature and its family) and those of reading the file.
void ReadActionFile(FileLocation const& location, SignatureAcceptancePolicy const& policy,
                    SignatureSet& signatures, stack_st_X509* certificates);
