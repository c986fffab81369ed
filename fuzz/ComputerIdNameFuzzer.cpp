// The computer id in the subject of a client certificate the relay issued: any DER certificate
// the reader takes gives an id, 0 or a number the subject spells out in decimal.

#include <openssl/x509.h>

#include "Client/Relays/ClientAuthentication/ComputerId/ComputerIdName.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  unsigned char const* cursor = data;
  X509* const certificate = d2i_X509(nullptr, &cursor, long(size));
  if (!certificate) return 0;
  std::uint64_t const id = ComputerIdOfCertificate(certificate);
  // The same certificate read twice names the same computer.
  fuzz::Check(ComputerIdOfCertificate(certificate) == id, "the id changed between two reads");
  X509_free(certificate);
  return 0;
}
