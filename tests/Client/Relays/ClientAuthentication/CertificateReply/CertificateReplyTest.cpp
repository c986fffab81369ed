// The relay's reply split into its parts.

#include <gtest/gtest.h>

#include "Client/Relays/ClientAuthentication/CertificateReply/CertificateReply.h"

namespace certificate_reply_test {

std::string const kA = "-----BEGIN CERTIFICATE-----\nAAA\n-----END CERTIFICATE-----";
std::string const kB = "-----BEGIN CERTIFICATE-----\nBBB\n-----END CERTIFICATE-----";
std::string const kC = "-----BEGIN CERTIFICATE-----\nCCC\n-----END CERTIFICATE-----";

struct ReplyCase {
  char const* what;
  std::string reply;
  CertificateReplyFault fault;
  std::string client;
  std::string ca;
  std::optional<std::string> root;
  std::optional<std::string> identifier;
};

void PrintTo(ReplyCase const& c, std::ostream* out) { *out << c.what; }

class SplitReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SplitReply, FindsEachPartByItsMarkers) {
  ReplyCase const& c = GetParam();
  CertificateReply parts;
  parts.clientCertificate = "left over";
  EXPECT_EQ(SplitCertificateReply(c.reply, parts), c.fault);
  if (c.fault != CertificateReplyFault::None) {
    EXPECT_EQ(parts.clientCertificate, "");
    return;
  }
  EXPECT_EQ(parts.clientCertificate, c.client);
  EXPECT_EQ(parts.caCertificate, c.ca);
  EXPECT_EQ(parts.customRoot, c.root);
  EXPECT_EQ(parts.identifier, c.identifier);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SplitReply,
    ::testing::Values(
        ReplyCase{"two blocks with text around", "x\r\n" + kA + "\r\nmid" + kB + "tail", CertificateReplyFault::None, kA,
                  kB, std::nullopt, std::nullopt},
        ReplyCase{"three blocks and an identifier", kA + kB + kC + "\r\n-----BEGIN IDENTIFIER-----\r\nab\r\ncd\n\r-----END IDENTIFIER-----",
                  CertificateReplyFault::None, kA, kB, kC, std::string("abcd")},
        ReplyCase{"an identifier before the last block is not taken",
                  kA + "-----BEGIN IDENTIFIER-----x-----END IDENTIFIER-----" + kB, CertificateReplyFault::None, kA, kB,
                  std::nullopt, std::nullopt},
        ReplyCase{"an empty identifier", kA + kB + "-----BEGIN IDENTIFIER----------END IDENTIFIER-----",
                  CertificateReplyFault::None, kA, kB, std::nullopt, std::string()},
        ReplyCase{"nothing", "nope", CertificateReplyFault::NoClientCertificate, "", "", std::nullopt, std::nullopt},
        ReplyCase{"a client certificate without end", "-----BEGIN CERTIFICATE-----\nAAA",
                  CertificateReplyFault::NoClientCertificate, "", "", std::nullopt, std::nullopt},
        ReplyCase{"one block", kA, CertificateReplyFault::NoCACertificate, "", "", std::nullopt, std::nullopt},
        ReplyCase{"an open third block", kA + kB + "-----BEGIN CERTIFICATE-----\nC", CertificateReplyFault::OpenCustomRoot,
                  "", "", std::nullopt, std::nullopt},
        ReplyCase{"an open identifier", kA + kB + "-----BEGIN IDENTIFIER-----\r\nabc", CertificateReplyFault::OpenIdentifier,
                  "", "", std::nullopt, std::nullopt}));

TEST(CertificateReplyFaultText, NamesTheMissingPart) {
  EXPECT_EQ(CertificateReplyFaultText(CertificateReplyFault::NoCACertificate),
            "the relay's reply holds no CA certificate after the client certificate");
  EXPECT_EQ(CertificateReplyFaultText(CertificateReplyFault::OpenIdentifier), "the relay's identifier has no end marker");
}

}  // namespace certificate_reply_test
