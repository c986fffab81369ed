// Certificates, stacks, revocation lists, requests and keys as they arrive from sites, relays
// and files: DER certificates (with their names and alternative names), the DER stack forms,
// the list body, PEM certificates, requests, keys and lists. The first byte picks the reader.
// A certificate's name compares equal to itself under the system's comparison.

#include <openssl/x509.h>

#include <cstdlib>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509IssuerChecks.h"
#include "Crypto/X509/X509Names.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"

namespace {

void Certificate(ConstData der) {
  AutoX509 const certificate = CreateX509(der);
  X509_NAME* const subject = X509_get_subject_name(certificate.Get());
  if (ZLN_x509_name_cmp(subject, subject) != 0) std::abort();
  (void)FirstCommonName(certificate.Get());
  (void)IsSelfSignedCertificate(certificate.Get());
  (void)SHA1Hash(certificate.Get());
  (void)SubjectAltName(certificate.Get());
  (void)DnsInSubjectAltName(certificate.Get());
}

void Stacks(ConstData der) {
  AutoX509Stack const certificates = CreateX509Stack();
  ConstBuffer input(der);
  ReadX509Stack(input, certificates.Get());
  // What was read is written in DER order and reads back as many.
  std::string const again = WriteX509StackString(certificates.Get());
  AutoX509Stack const reread = CreateX509Stack();
  ConstBuffer second{ConstData(std::string_view(again))};
  ReadX509Stack(second, reread.Get());
  if (sk_X509_num(reread.Get()) != sk_X509_num(certificates.Get())) std::abort();
}

void Lists(ConstData der) {
  AutoX509_CRLStack const lists = CreateX509_CRLStack();
  ConstBuffer input(der);
  try {
    ReadX509_CRLStack(input, lists.Get());
  } catch (DebuggableException const&) {
  }
  AutoX509_CRL_INFO const body = ReadX509_CRL_INFO(der);
  AutoASN1Integer const serial = NewASN1Integer(1);
  (void)RevokesSerialNumber(body.Get(), serial.Get());
  if (WriteX509_CRL_INFO(body.Get()).size() > der.size()) std::abort();
}

void PEM(ConstData text) {
  {
    AutoBIO const bio = NewBIO(text);
    try {
      (void)PEMReadOneOrMoreX509(bio.Get());
    } catch (DebuggableException const&) {
    }
  }
  {
    AutoBIO const bio = NewBIO(text);
    try {
      (void)PEMReadX509_REQ(bio.Get());
    } catch (DebuggableException const&) {
    }
  }
  {
    AutoBIO const bio = NewBIO(text);
    try {
      (void)PEMReadPublicKey(bio.Get());
    } catch (DebuggableException const&) {
    }
  }
  AutoBIO const bio = NewBIO(text);
  (void)ReadPrivateKey(bio.Get(), ConstData());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (size == 0) return 0;
  ConstData const input(data + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0:
        Certificate(input);
        break;
      case 1:
        Stacks(input);
        break;
      case 2:
        Lists(input);
        break;
      default:
        PEM(input);
        break;
    }
  } catch (DebuggableException const&) {
  }
  return 0;
}
