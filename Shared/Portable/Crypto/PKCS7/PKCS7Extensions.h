#pragma once
// Certificate extensions and their stacks, and the registration of extension types of the
// system's own. All take raw pointers and return owners.

#include <vector>

#include "Core/StringFamily/UString.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct v3_ext_method;

// Adds the method to OpenSSL's table and returns its extension NID. The method must outlive
// the process's use of OpenSSL. Throws RegisterX509ExtensionType_Failed.
int RegisterX509ExtensionType(v3_ext_method* method);
// Encodes the value structure as the NID's extension; the value stays the caller's. Throws
// MakeX509Extension_Failed.
AutoX509Extension MakeX509Extension(int nid, bool critical, void* value);
// The authority key identifier extension, not critical.
AutoX509Extension MakeX509Extension(AUTHORITY_KEYID_st* keyID);
// Critical; bit n of the argument sets bit n of the key usage BIT STRING (bit 0 is
// digitalSignature). Also throws NewASN1BitStringFailed, ASN1BitStringSetBitFailed.
AutoX509Extension MakeKeyUsageExtension(unsigned long bits);
// A subject alternative name extension, not critical, of one DNS name per text in order, each
// an IA5String of the text's bytes. Throws MakeX509Extension_Failed for every failed step; an
// empty owner when only the final encoding fails.
AutoX509Extension MakeDNSAltSubjectNameExtension(UStringRef<UTF8> const& name);
AutoX509Extension MakeDNSAltSubjectNameExtension(std::vector<CopiedUString<UTF8>> const& names);

// Throws DuplicateX509Extension_Failed.
AutoX509Extension DuplicateX509Extension(X509_extension_st* extension);

// Throws CreateX509ExtensionStackFailed.
AutoX509ExtensionStack CreateX509ExtensionStack();
// Push copies. Throw DuplicateX509Extension_Failed, PushX509ExtensionFailed; a null stack of
// others adds nothing and null members are skipped.
void PushX509Extension(AutoX509ExtensionStack& stack, X509_extension_st* extension);
void PushX509Extension(AutoX509ExtensionStack& stack, stack_st_X509_EXTENSION* others);
// Throws PopX509ExtensionFailed when the stack is empty.
AutoX509Extension PopX509Extension(AutoX509ExtensionStack& stack);
