#pragma once
// Distinguished names and certificate requests.

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

// Throws CreateX509_NAME_Failed.
AutoX509_NAME CreateX509_NAME();
// Appends an entry of the type whose value is the ASCII text, in the string type OpenSSL's
// global string mask chooses; `set` is OpenSSL's set argument (0 starts a new relative
// distinguished name). Throws AddX509_NAME_Entry_Failed.
void AddEntry(X509_name_st* name, int nid, UStringRef<USAscii> const& value, int set);
// The bytes of the first entry of the type as stored, pointing into the name; empty when there
// is none or the name is null.
ConstData FirstNameEntry(X509_name_st* name, int nid);
// Whether the global string mask lets a plain ASCII common name be stored as a PrintableString.
bool CanCreateASCIIOnlySubjectNames();

// Requests. Each throws its own failure.
AutoX509_REQ CreateX509_REQ();
void SetVersion(X509_req_st* request, long version);
void SetSubjectName(X509_req_st* request, X509_name_st* name);
void SetPublicKey(X509_req_st* request, evp_pkey_st* key);
void Sign(X509_req_st* request, evp_pkey_st* key, evp_md_st const* digest);
// Throws PEMReadX509_REQ_Failed.
AutoX509_REQ PEMReadX509_REQ(bio_st* bio);
// A copy of the first subject alternative name among the requested extensions; empty when the
// request is null or has none. Throws DuplicateX509Extension_Failed.
AutoX509Extension SubjectAltNameExtension(X509_req_st* request);
// A copy of the first extension of the type in the list; empty when there is none. Throws
// DuplicateX509Extension_Failed.
AutoX509Extension CopyOfFirstExtension(stack_st_X509_EXTENSION const* extensions, int nid);
