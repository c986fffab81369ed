// The relay's answer to a certificate exchange split into its parts: every part found lies in
// the reply, each certificate runs from its begin marker through its end marker, and the
// identifier holds no line break.

#include <string_view>

#include "Client/Relays/ClientAuthentication/CertificateReply/CertificateReply.h"
#include "fuzz/FuzzInput.h"

namespace {

bool IsBlock(std::string_view reply, std::string const& block) {
  using namespace CertificateReplyMarkers;
  return reply.find(block) != std::string_view::npos && block.rfind(kBeginCertificate, 0) == 0 &&
         block.size() >= kBeginCertificate.size() + kEndCertificate.size() &&
         block.compare(block.size() - kEndCertificate.size(), kEndCertificate.size(), kEndCertificate) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view const reply(reinterpret_cast<char const*>(data), size);
  CertificateReply parts;
  if (SplitCertificateReply(reply, parts) != CertificateReplyFault::None) {
    fuzz::Check(parts.clientCertificate.empty() && parts.caCertificate.empty(), "a failed split kept a part");
    return 0;
  }
  fuzz::Check(IsBlock(reply, parts.clientCertificate), "the client certificate is no block of the reply");
  fuzz::Check(IsBlock(reply, parts.caCertificate), "the CA certificate is no block of the reply");
  if (parts.customRoot) fuzz::Check(IsBlock(reply, *parts.customRoot), "the custom root is no block of the reply");
  if (parts.identifier) {
    fuzz::Check(parts.identifier->find_first_of("\r\n") == std::string::npos, "the identifier kept a line break");
    fuzz::Check(parts.identifier->size() <= reply.size(), "the identifier is longer than the reply");
  }
  return 0;
}
