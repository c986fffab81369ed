#pragma once
// Certificate revocation lists, their entries, the system's own type for a list's body
// (X509_CRL_INFO_LEGACY, the TBSCertList of RFC 5280 with its received encoding kept), and
// stacks of lists with their DER form ([1] IMPLICIT SET OF CertificateList).

#include <string>

#include "Core/Buffers.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct X509_crl_info_st;
struct stack_st_X509_REVOKED;
struct ASN1_ITEM_st;
void DisposeX509_CRL_INFO(X509_crl_info_st* body);
using AutoX509_CRL_INFO = AutoOpenSSL<X509_crl_info_st, DisposeX509_CRL_INFO>;

// Throw CreateX509_CRL_Failed, DuplicateX509_CRL_Failed and each setter its own failure; the
// setters copy their argument.
AutoX509_CRL CreateX509_CRL();
AutoX509_CRL DuplicateX509_CRL(X509_crl_st* crl);
void SetIssuerName(X509_crl_st* crl, X509_name_st* name);
void SetLastUpdate(X509_crl_st* crl, asn1_string_st* time);
void SetNextUpdate(X509_crl_st* crl, asn1_string_st* time);
// The decoded authority key identifier; empty when the list is null or has none.
AutoAuthorityKeyID KeyIDExtension(X509_crl_st* crl);
// Throws AddCRLExtension_Failed.
void AddExtension(X509_crl_st* crl, X509_extension_st* extension);
// Removes every extension of the type. Throws DeleteCRLExtensionsByNID_Failed when the NID has
// no object.
void DeleteExtensionsByNID(X509_crl_st* crl, int nid);
// On success the list owns the entry and the parameter is empty. Throws AddX509_REVOKED_Failed.
void AddX509_REVOKED(X509_crl_st* crl, AutoX509_REVOKED entry);
// By serial number. Throws SortCRL_Failed.
void Sort(X509_crl_st* crl);
// Throws SignCRL_Failed.
void Sign(X509_crl_st* crl, evp_pkey_st* key, evp_md_st const* digest);
bool IsSignedBy(X509_crl_st* crl, evp_pkey_st* key);
// The first certificate of the stack whose subject is the list's issuer, whose subject key
// identifier (if any) matches the list's authority key identifier (if any), and whose key
// verifies the list's signature; borrowed, or null.
x509_st* FindIssuingCertificate(X509_crl_st* crl, stack_st_X509* certificates);
// True when the candidate's last update is later than the present list's; an unreadable time
// of the candidate gives false, of the present list only, true.
bool ShouldReplace(X509_crl_st* candidate, X509_crl_st* present);
std::uint64_t X509_CRLWrittenSizeBound(X509_crl_st* crl);
// The caller gives enough room; otherwise nothing is written.
void WriteX509_CRL(Buffer& buffer, X509_crl_st* crl);
// Decodes a list and hands it to the owner (its previous list freed). Throws ReadX509_CRLFailed
// and leaves the owner as it was.
void ReadX509_CRL(ConstBuffer& input, AutoX509_CRL& crl);

// Entries. Throw CreateX509_REVOKED_Failed and each setter its own failure.
AutoX509_REVOKED CreateX509_REVOKED();
void SetSerialNumber(x509_revoked_st* entry, asn1_string_st* serial);
void SetRevocationDate(x509_revoked_st* entry, asn1_string_st* time);

// Whether the first entry of the serial number revokes it: only when neither the list's
// extensions nor the entry's contain a critical extension. No entry gives false.
bool RevokesSerialNumber(stack_st_X509_REVOKED* entries, stack_st_X509_EXTENSION const* extensions,
                         asn1_string_st* serial);
bool RevokesSerialNumber(X509_crl_info_st* body, asn1_string_st* serial);
// The body's DER form and its reading. Throw ReadX509_CRLFailed.
AutoX509_CRL_INFO ReadX509_CRL_INFO(ConstData der);
// The ASN.1 item of the body, for codings that carry a body inside another structure.
ASN1_ITEM_st const* X509_CRL_INFOItem();
// The body's issuer name, borrowed; null for a null body.
X509_name_st* IssuerName(X509_crl_info_st* body);
// The body a list embeds when it revokes on another authority's behalf: the list's version (always
// written as an INTEGER), sha256WithRSAEncryption with NULL parameters as the algorithm whatever
// the key, the list's issuer, thisUpdate and entries, no nextUpdate and no extensions. Marked
// modified so that it is encoded afresh. Throws CreateX509_CRL_Failed.
AutoX509_CRL_INFO MakeEmbeddedBody(X509_crl_st* crl);
// A body built field by field: the encoding it was read with no longer holds.
void MarkModified(X509_crl_info_st* body);
std::string WriteX509_CRL_INFO(X509_crl_info_st* body);

// Stacks of lists, which own their lists.
AutoX509_CRLStack CreateX509_CRLStack();
// Deep copies, in order.
AutoX509_CRLStack DuplicateX509_CRLStack(stack_st_X509_CRL* stack);
// On success the stack owns the list and the parameter is empty. Throws AddX509_CRLFailed.
void AddX509_CRL(AutoX509_CRLStack& stack, AutoX509_CRL crl);
// Takes that very list (pointer identity) out of the stack. Throws RemoveX509_CRLFailed.
AutoX509_CRL RemoveX509_CRL(AutoX509_CRLStack& stack, X509_crl_st* crl);
std::uint64_t X509_CRLStackWrittenSizeBound(stack_st_X509_CRL* stack);
void WriteX509_CRLStack(Buffer& buffer, stack_st_X509_CRL* stack);
// Throws WriteX509_CRLStackFailed.
std::string WriteX509_CRLStackString(stack_st_X509_CRL* stack);
// Throws ReadX509_CRLStackFailed and leaves the stack as it was.
void ReadX509_CRLStack(ConstBuffer& input, stack_st_X509_CRL* stack);
