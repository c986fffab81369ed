#pragma once
// One certificate's fields as the "x509 certificate" inspectors show them. The texts are shared
// between copies.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Time.h"
#include "Strings/SharedUString.h"

struct x509_st;

struct InspectorCertificateData {
  // A placeholder, to be assigned from a built record before use.
  InspectorCertificateData() = default;
  // Built from the certificate by the cryptographic inspector context
  // (Inspectors/Portable/Crypto), which defines this constructor. Throws CertificateDataError
  // when the serial number or a name cannot be printed.
  explicit InspectorCertificateData(x509_st* certificate);

  // As written: 3 for a version 3 certificate.
  std::int32_t version = 0;
  // Forty lower-case hexadecimal digits.
  ConstDataOfCapacity<40> sha1;
  Instant invalidBefore;
  Instant invalidAfter;
  // Lower-case hexadecimal without leading zeros; a negative number keeps its "-".
  SharedUString<UTF8> serialNumber;
  SharedUString<UTF8> subject;
  SharedUString<UTF8> issuer;
  // Empty when unavailable.
  SharedUString<UTF8> publicKeyAlgorithm;
  SharedUString<UTF8> signatureAlgorithm;
  // Of the first common-name entry only; empty when there is none.
  SharedUString<UTF8> subjectCommonName;
  bool hasSubjectCommonName = false;
};
