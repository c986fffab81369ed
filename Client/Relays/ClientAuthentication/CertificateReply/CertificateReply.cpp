#include "Client/Relays/ClientAuthentication/CertificateReply/CertificateReply.h"

namespace {

using namespace CertificateReplyMarkers;

// The block from its begin marker through its end marker, searched from `from`; `next` is set
// past the end marker. Absent when there is no begin marker; `open` when there is no end.
std::optional<std::string_view> Block(std::string_view reply, std::size_t from, std::string_view begin,
                                      std::string_view end, std::size_t& next, bool& open) {
  open = false;
  std::size_t const start = reply.find(begin, from);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t const stop = reply.find(end, start + begin.size());
  if (stop == std::string_view::npos) {
    open = true;
    return std::nullopt;
  }
  next = stop + end.size();
  return reply.substr(start, next - start);
}

}  // namespace

CertificateReplyFault SplitCertificateReply(std::string_view reply, CertificateReply& parts) {
  parts = CertificateReply();
  bool open = false;
  std::size_t at = 0;
  std::optional<std::string_view> const client = Block(reply, 0, kBeginCertificate, kEndCertificate, at, open);
  if (!client) return CertificateReplyFault::NoClientCertificate;
  std::optional<std::string_view> const ca = Block(reply, at, kBeginCertificate, kEndCertificate, at, open);
  if (!ca) return CertificateReplyFault::NoCACertificate;
  std::optional<std::string_view> const root = Block(reply, at, kBeginCertificate, kEndCertificate, at, open);
  if (open) return CertificateReplyFault::OpenCustomRoot;
  std::size_t const identifierFrom = at;
  std::size_t const begin = reply.find(kBeginIdentifier, identifierFrom);
  std::optional<std::string> identifier;
  if (begin != std::string_view::npos) {
    std::size_t const textStart = begin + kBeginIdentifier.size();
    std::size_t const end = reply.find(kEndIdentifier, textStart);
    if (end == std::string_view::npos) return CertificateReplyFault::OpenIdentifier;
    std::string text;
    for (char const c : reply.substr(textStart, end - textStart)) {
      if (c != '\r' && c != '\n') text.push_back(c);
    }
    identifier = std::move(text);
  }
  parts.clientCertificate = std::string(*client);
  parts.caCertificate = std::string(*ca);
  if (root) parts.customRoot = std::string(*root);
  parts.identifier = std::move(identifier);
  return CertificateReplyFault::None;
}

std::string_view CertificateReplyFaultText(CertificateReplyFault fault) {
  switch (fault) {
    case CertificateReplyFault::None:
      return "the relay's reply is complete";
    case CertificateReplyFault::NoClientCertificate:
      return "the relay's reply holds no client certificate";
    case CertificateReplyFault::NoCACertificate:
      return "the relay's reply holds no CA certificate after the client certificate";
    case CertificateReplyFault::OpenCustomRoot:
      return "the relay's custom root certificate has no end marker";
    case CertificateReplyFault::OpenIdentifier:
      return "the relay's identifier has no end marker";
  }
  return "the relay's reply cannot be read";
}
