#pragma once
// The relay's answer to a certificate exchange, split into its parts: the client certificate,
// the issuing CA certificate, an optional custom root and an optional identifier. The parts are
// found by their markers as bytes; text before, between and after them is ignored. Each
// certificate is copied from the first character of its begin marker through the last of its
// end marker; the identifier is the text between its markers with every CR and LF removed.

#include <optional>
#include <string>
#include <string_view>

namespace CertificateReplyMarkers {
inline constexpr std::string_view kBeginCertificate = "-----BEGIN CERTIFICATE-----";
inline constexpr std::string_view kEndCertificate = "-----END CERTIFICATE-----";
inline constexpr std::string_view kBeginIdentifier = "-----BEGIN IDENTIFIER-----";
inline constexpr std::string_view kEndIdentifier = "-----END IDENTIFIER-----";
inline constexpr std::string_view kLineBreak = "\r\n";
}  // namespace CertificateReplyMarkers

// Which part of the reply is missing or open.
enum class CertificateReplyFault {
  None,
  NoClientCertificate,
  NoCACertificate,
  OpenCustomRoot,
  OpenIdentifier,
};

struct CertificateReply {
  std::string clientCertificate;
  std::string caCertificate;
  std::optional<std::string> customRoot;
  std::optional<std::string> identifier;
};

// The parts, or the fault that stops the reply from being used.
CertificateReplyFault SplitCertificateReply(std::string_view reply, CertificateReply& parts);

// The words for a fault ("the relay's reply holds no CA certificate").
std::string_view CertificateReplyFaultText(CertificateReplyFault fault);
