#pragma once
// The object identifiers of the system's own extensions and attributes, below its
// private-enterprise arc 1.3.6.1.4.1.47091. OpenSSL knows none of them: each accessor creates its
// object on first use (once per process, thread-safe) and adds it to OpenSSL's tables once.
//
// The operator capability object also lives on two other arcs that older certificates carry:
// the "wrong" arc, whose enterprise-number octets lost their high bits and so read as
// 1.3.6.1.4.1.2.111.115, and the experimental arc 1.3.6.1.3.42.
//
// The three arc objects share the short name "zelnor", so OpenSSL's look-up by name cannot tell
// them apart: the system finds its objects by NID only, never by name.

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/Base/OpenSSLError.h"

struct asn1_object_st;

// OpenSSL could not create an object.
class ASN1_OBJECT_createFailed : public OpenSSLError {};
// OpenSSL refused to add an object to its tables; nothing was recorded.
class AddObjectToOpenSSLTablesFailed : public DebuggableException {};

// The NID of the object, adding it to OpenSSL's tables on the first call for that object.
int AddObjectToOpenSSLTables(asn1_object_st& object);
// Forgets what was added, so that the next request of each object adds it again: for use after
// OpenSSL's object tables were discarded.
void ReAddAllObjectsToOpenSSLTables();

// Each returns the object's NID. Throws ASN1_OBJECT_createFailed (for good, once creation
// failed) or AddObjectToOpenSSLTablesFailed.
int RightZelnorNID();
int WrongZelnorNID();
int ExperimentalZelnorNID();
int ZLNOperatorCapabilityNIDOnRightArc();
int ZLNOperatorCapabilityNIDOnWrongArc();
int ExperimentalZLNOperatorCapabilityNID();
int ZLNIndirectRevocationNID();
int ZLNActionAuthorizationNID();
int ZLNRoleNID();
// These two register the role object first.
int ZLNRoleCustomSiteOwnerNID();
int ZLNRoleCustomSiteUserNID();
int ZelnorSupportingCertificatesNID();
int ZLNIntendedSiteNID();
int ZLNClientCertificateVersionNID();
int ZLNCustomCertificateAuthorityNID();
int ZLNVarnexMtlsNID();
// Registers the claim object first.
int ZLNVarnexMtlsSourceNID();
