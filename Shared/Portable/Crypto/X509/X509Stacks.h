#pragma once
// Certificate stacks: members shared by reference, merging, the issuer search, reading several
// PEM certificates, and the stack's DER form ([1] IMPLICIT SET OF Certificate; see
// X509StackCoding.h for the order of the members).

#include <string>

#include "Core/Buffers.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct ASN1_ITEM_st;

// The ASN.1 item of the stack's DER form, for codings that carry a stack inside another
// structure; a stack it decodes owns its certificates.
ASN1_ITEM_st const* X509StackItem();

// Throws CreateX509StackFailed.
AutoX509Stack CreateX509Stack();
// Pushes the certificate with a reference of the stack's own; the caller keeps its reference.
// Throws PushX509Failed (no reference is left behind).
void PushX509(AutoX509Stack& stack, x509_st* certificate);
// Every non-null member of the other stack, in order; null adds nothing.
void PushX509(AutoX509Stack& stack, stack_st_X509* others);
// The last certificate, with the stack's reference. Throws PopX509Failed when empty.
AutoX509 PopX509(AutoX509Stack& stack);
// The same certificates, shared. Throw CreateX509StackFailed, PushX509Failed.
AutoX509Stack DuplicateX509Stack(stack_st_X509* stack);
AutoX509Stack Merge(stack_st_X509* first, stack_st_X509* second);
// The distinct certificates of both in ascending order of OpenSSL's certificate comparison.
AutoX509Stack MergeDistinct(stack_st_X509* first, stack_st_X509* second);
// The first member that issued the certificate, borrowed. Throws FindIssuerCertificateFailed.
x509_st* FindIssuerCertificate(stack_st_X509* stack, x509_st* certificate);
// False and nothing changed when an equal certificate is present; else pushes it.
bool AddOrReplaceCertificate(AutoX509Stack& stack, x509_st* certificate);
// Throws InvalidIndexForX509Stack, GetCertAsStrongRefAtFailed.
AutoX509 GetCertAsStrongRefAt(stack_st_X509* stack, int index);
// The first PEM certificate (PEMReadX509Failed when there is none), then every further one up
// to the first that cannot be read or the end of the data, in order.
AutoX509Stack PEMReadOneOrMoreX509(bio_st* bio);

std::uint64_t X509StackWrittenSizeBound(stack_st_X509* stack);
// The caller gives at least X509StackWrittenSizeBound of room; otherwise nothing is written.
void WriteX509Stack(Buffer& buffer, stack_st_X509* stack);
// Throws ReadX509StackFailed and leaves the stack as it was; on success the stack holds the
// decoded certificates only and the cursor passes over the encoding.
void ReadX509Stack(ConstBuffer& input, stack_st_X509* stack);
std::string WriteX509StackString(stack_st_X509* stack);
