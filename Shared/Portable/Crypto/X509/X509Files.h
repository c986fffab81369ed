#pragma once
// Certificates, certificate stacks, revocation lists, requests and the private key in files
// and strings. Every function reads exactly one form: single certificates, lists, requests and
// keys are PEM; stacks are the DER stack form, raw in files and Base64 in strings. Files are
// written under a temporary name beside the target and moved into place when complete.

#include <set>
#include <string>

#include "Core/ExceptionPL.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/FileLocation.h"

class WriteX509_REQFileFailed : public ExceptionPL {
 public:
  WriteX509_REQFileFailed() : ExceptionPL("WriteX509_REQFile failed") {}
};

// Throw NewBIOFailed, BIO_read_filenameFailed / BIO_write_filenameFailed.
AutoBIO NewFileReadBIO(FileLocation const& location);
AutoBIO NewFileWriteBIO(FileLocation const& location);

// The first PEM certificate of the file; checks that OpenSSL is initialised first. Throws
// BIO_read_filenameFailed, PEMReadX509Failed, OpenSSLNotInitialized.
AutoX509 ReadX509File(FileLocation const& location);
bool IsValidX509File(FileLocation const& location);
// Every PEM certificate of the file in order, at least one.
AutoX509Stack ReadMultipleX509FromFile(FileLocation const& location);
// The first certificate of each file, in the set's order.
AutoX509Stack ReadX509FilesIntoStack(std::set<FileLocation> const& locations);
// The first PEM certificate of the text. Throws PEMReadX509Failed.
AutoX509 ReadX509String(std::string const& text);
AutoX509 ReadX509UString(UStringRef<UTF8> const& text);
// One PEM block, or one block per certificate each followed by an empty line. Throw the file
// errors and PEMWriteX509Failed.
void PEMWriteX509File(x509_st* certificate, FileLocation const& location);
void PEMWriteX509StackFile(stack_st_X509* stack, FileLocation const& location);

// The DER stack form. Throw CreateX509StackFailed, ReadX509StackFailed, the file errors.
AutoX509Stack ReadX509StackString(UStringRef<UTF8> const& bytes);
AutoX509Stack ReadX509StackFile(FileLocation const& location);
AutoX509Stack ReadBase64EncodedX509StackString(UStringRef<UTF8> const& text);
void WriteX509StackFile(stack_st_X509* stack, FileLocation const& location);

// Throws BIO_read_filenameFailed, ReadCRLFile_Failed.
AutoX509_CRL ReadCRLFile(FileLocation const& location);
// Throw CreateX509_CRLStackFailed, ReadX509_CRLStackFailed, the file errors.
AutoX509_CRLStack ReadCRLStackFile(FileLocation const& location);
AutoX509_CRLStack ReadBase64EncodedCRLStackString(std::string const& text);

// Throws WriteX509_REQFileFailed.
void WriteX509_REQFile(X509_req_st* request, FileLocation const& location);

// The key as unencrypted PKCS#8 PEM, readable by the owner only (mode 0600): the temporary file
// is created exclusively with that mode before a byte is written, synced, then moved over the
// target. The flag has no effect on this platform. Throws WritePrivateKeyFailed, the file errors.
void WriteSecurePrivateKey(evp_pkey_st* key, FileLocation const& location, bool systemKeychain);
// Throws ReadPrivateKeyFailed, DisabledForFIPSReadFailed, the file errors.
AutoEVP_PKEY ReadSecurePrivateKey(FileLocation const& location, bool systemKeychain);
