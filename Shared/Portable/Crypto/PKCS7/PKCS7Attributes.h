#pragma once
// The attributes of signatures and their stacks. All take raw pointers and return owners; a
// function that takes an owner by value frees its object when it fails before handing it on.

#include "Core/Bytes.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

// Each throws NewX509AttributeFailed. The value of the three-argument form is taken by the
// attribute only on success.
AutoX509Attribute NewX509Attribute();
AutoX509Attribute NewX509Attribute(int nid, int asn1Type, void* value);
// True is encoded as 255.
AutoX509Attribute NewBooleanX509Attribute(int nid, bool value);
AutoX509Attribute NewX509Attribute(int nid, AutoASN1UTCTime time);
AutoX509Attribute NewX509Attribute(int nid, AutoASN1OctetString octets);
// A copy of the bytes. Also throws NewASN1OctetStringFailed, ASN1OctetStringSetFailed.
AutoX509Attribute NewOctetStringX509Attribute(int nid, ConstData bytes);

// The PKCS#9 attributes of a signature.
AutoX509Attribute ContentTypeAttribute(int contentTypeNID);
AutoX509Attribute SigningTimeAttribute(AutoASN1UTCTime time);
AutoX509Attribute MessageDigestAttribute(OpenSSLHashValue const& digest);

// Throws DuplicateX509AttributeFailed.
AutoX509Attribute DuplicateX509Attribute(x509_attributes_st* attribute);

// Throws CreateX509AttributeStackFailed.
AutoX509AttributeStack CreateX509AttributeStack();
// Pushes at the end and empties the parameter. Throws X509_ATTRIBUTE_push_Failed.
void AddAttribute(AutoX509AttributeStack& stack, AutoX509Attribute attribute);
// Pushes a copy of every member in order.
void AddAttributes(AutoX509AttributeStack& stack, stack_st_X509_ATTRIBUTE* others);
AutoX509AttributeStack DuplicateX509AttributeStack(stack_st_X509_ATTRIBUTE* stack);

// Content type, signing time, message digest: the authenticated attributes of a signature.
AutoX509AttributeStack MakeSignatureAttributeStack(OpenSSLHashValue const& digest, int contentTypeNID,
                                                   AutoASN1UTCTime signingTime);
// Signing time, message digest: a countersignature has no content type.
AutoX509AttributeStack MakeCountersignatureAttributeStack(OpenSSLHashValue const& digest,
                                                          AutoASN1UTCTime signingTime);

// The stack encoded as a universal SET OF attributes, the form over which a signature on
// authenticated attributes is computed. Throws X509AttributeStackWrittenSizeBoundFailed.
std::uint64_t X509AttributeStackWrittenSizeBound(stack_st_X509_ATTRIBUTE* stack);
// Writes at the cursor and advances it. Throws WriteX509AttributeStackFailed.
void WriteX509AttributeStack(Buffer& buffer, stack_st_X509_ATTRIBUTE* stack);
