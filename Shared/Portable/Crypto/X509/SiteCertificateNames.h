#pragma once
// How a certificate's common name marks a relay's signing or TLS certificate. Sites and the HTTP
// client's relay checks judge certificates by these names.

#include "Core/Bytes.h"

struct x509_st;

// The bytes of the subject's first common name; empty when it has none.
ConstData CommonName(x509_st* certificate);
// The common name begins with "ServerSigningCertificate".
bool IsServerSigningCertificate(x509_st* certificate);
// The common name begins with "CustomServerTLSCertificate".
bool IsCustomServerTLSCertificate(x509_st* certificate);
