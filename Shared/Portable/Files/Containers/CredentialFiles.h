#pragma once
// Encryption credentials at rest and in records: the private key and certificate in PEM.

#include "Core/ExceptionPL.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Envelope/EncryptionCredentials.h"
#include "Files/DataReader.h"
#include "Files/FileLocation.h"

// The folder that would hold a private key is not the running user's own, or others may enter
// or write it.
class CredentialsFolderNotPrivate : public ExceptionPL {
 public:
  explicit CredentialsFolderNotPrivate(UStringRef<UTF8> const& folder);
};

// A credentials file longer than any key and certificate pair.
class CredentialsFileTooLong : public ExceptionPL {
 public:
  explicit CredentialsFileTooLong(UStringRef<UTF8> const& file);
};

inline constexpr std::uint64_t kMaximumCredentialsFileLength = 1 << 20;

// Writes the private key in PEM without encryption, then the certificate in PEM, into a new
// file: written under a fresh name in the same folder (mode 0600, never following or reusing
// what stands there), synchronised, then renamed into place. The folder must belong to the
// running user and be closed to everyone else (CredentialsFolderNotPrivate).
void WriteEncryptionCredentials(EncryptionCredentials const& credentials, FileLocation const& location);
// Reads such a file: the private key (no password), then the certificate. ReadPrivateKeyFailed
// or PEMReadX509Failed when either is missing or damaged.
EncryptionCredentials ReadEncryptionCredentials(FileLocation const& location);
// A new self-signed credential: RSA of 4,096 bits; subject and issuer one common name holding
// the text; valid from now for 315,360,000 seconds; a serial number of 8 random bytes; SHA-256.
EncryptionCredentials GenericEncryptionCredentials(ConstData commonName);

// Two texts: the certificate in PEM, then the private key in PEM.
void DataSerialize(DataWriter& writer, EncryptionCredentials& credentials);
void DataSerialize(DataReader& reader, EncryptionCredentials& credentials);
