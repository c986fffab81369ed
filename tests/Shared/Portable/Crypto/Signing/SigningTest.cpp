#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../Files/FileTestFolder.h"
#include "../CountingReceiver.h"
#include "../X509/TestCertificates.h"
#include "VerifiedContent.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/MultipleSignatures/MultipleSignatures.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Crypto/X509/X509Names.h"
#include "Formats/MIME/TransferEncodings.h"

namespace signing_test {

using namespace std::string_literals;
using namespace OpenSSLUtility;
using Collector = zln_test::CountingReceiver;

namespace {

std::string const kBoundaryCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,./:=?";

// RSA signers made once per run: the signature algorithm of an RSA signer information is the
// key's type, which the multiple-signature records carry.
class Signing : public zln_test::FileTestFolder {
 protected:
  static void SetUpTestSuite() {
    s_key = AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
    s_certificate = zln_test::SelfSigned("signer", s_key.Get(), 5);
    s_second = zln_test::SelfSigned("second signer", s_key.Get(), 6);
  }
  static void TearDownTestSuite() {
    s_certificate.Reset();
    s_second.Reset();
    s_key.Reset();
  }

  static std::string SignStreaming(std::string const& content, std::string const& digest = "sha256",
                                   PKCS7Signer* signer = nullptr) {
    Collector out;
    PKCS7Signer own;
    PKCS7Signer& used = signer ? *signer : own;
    StartReceiveAndEnd(used(out, s_certificate.Get(), s_key.Get(), digest, nullptr), ConstData(content));
    EXPECT_EQ(out.starts, 1);
    EXPECT_EQ(out.ends, 1);
    return out.bytes;
  }

  // Runs "openssl <tool> -verify" over the message with the signers (and any further roots
  // given) as the trusted roots; the content it extracts, or a note that it refused.
  std::string ToolVerify(std::string const& tool, std::string const& message, std::string const& extra = "",
                         std::vector<X509*> const& roots = {}) {
    std::ofstream(PathOf("message"), std::ios::binary) << message;
    {
      std::ofstream file(PathOf("root.pem"));
      file << zln_test::PEMText(s_certificate.Get()) << zln_test::PEMText(s_second.Get());
      for (X509* const root : roots) file << zln_test::PEMText(root);
    }
    std::vector<std::string> arguments{"openssl", tool, "-verify", "-purpose", "any"};
    if (!extra.empty()) arguments.push_back(extra);
    for (std::string const& argument : {"-CAfile"s, PathOf("root.pem"), "-in"s, PathOf("message"), "-out"s,
                                        PathOf("content")})
      arguments.push_back(argument);
    if (!Run(arguments, PathOf("errors"))) return "refused: " + Content("errors");
    return Content("content");
  }

  // Runs the program without a shell, its error output going to the file; true when it ended with
  // 0 within the bound (a program still running then is killed).
  static bool Run(std::vector<std::string> arguments, std::string const& errors) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int const spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    for (int wait = 0; wait < 2000; ++wait) {
      if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  }

  static inline AutoEVP_PKEY s_key;
  static inline AutoX509 s_certificate;
  static inline AutoX509 s_second;
};

TEST_F(Signing, TheStreamingWriterFramesTheContentByteForByte) {
  PKCS7Signer signer;
  std::string const boundary(signer.Boundary().AsStringView());
  ASSERT_EQ(boundary.size(), 32u);
  EXPECT_EQ(boundary.find_first_not_of(kBoundaryCharacters), std::string::npos);

  std::string const content = "first line\r\nsecond line\r\n";
  std::string const message = SignStreaming(content, "sha256", &signer);
  std::string const head =
      "MIME-Version: 1.0\r\nContent-Type: multipart/signed; "
      "protocol=\"application/x-pkcs7-signature\"; micalg=sha256; boundary=\"" +
      boundary + "\"\r\n\r\nThis is an S/MIME signed message\r\n\r\n--" + boundary + "\r\n";
  ASSERT_EQ(message.substr(0, head.size()), head);
  std::string const signatureHead = "\r\n--" + boundary +
                                    "\r\nContent-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
                                    "Content-Transfer-Encoding: base64\r\n"
                                    "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n\r\n";
  EXPECT_EQ(message.substr(head.size(), content.size() + signatureHead.size()), content + signatureHead);
  std::string const tail = "\r\n\r\n--" + boundary + "--\r\n";
  ASSERT_EQ(message.substr(message.size() - tail.size()), tail);

  // The base64 block: lines of 64 characters ended by LF alone, the last one shorter.
  std::size_t const start = head.size() + content.size() + signatureHead.size();
  std::string const base64 = message.substr(start, message.size() - tail.size() - start);
  ASSERT_FALSE(base64.empty());
  EXPECT_EQ(base64.find('\r'), std::string::npos);
  for (std::size_t at = 0; at < base64.size(); at = base64.find('\n', at) + 1) {
    std::size_t const line = base64.find('\n', at) - at;
    if (base64.find('\n', at) + 1 < base64.size()) {
      EXPECT_EQ(line, 64u);
    }
    EXPECT_LE(line, 64u);
  }

  EXPECT_EQ(ToolVerify("smime", message), content);
  EXPECT_EQ(ToolVerify("cms", message), content);

  // One signer object, another message: the same boundary.
  EXPECT_EQ(SignStreaming("again", "sha256", &signer).substr(0, head.size()), head);
}

TEST_F(Signing, TheStreamingWriterSignsWhatTheContentIs) {
  // An empty content puts the closing delimiter right behind the opening one.
  std::string const empty = SignStreaming("");
  std::size_t const first = empty.find("\r\n--");
  EXPECT_EQ(empty.substr(first + 4 + 32, 6), "\r\n\r\n--"s);
  EXPECT_EQ(ToolVerify("smime", empty), "");

  std::string const sha1 = SignStreaming("line\r\n", "sha1");
  EXPECT_NE(sha1.find("micalg=sha1;"), std::string::npos);
  EXPECT_EQ(ToolVerify("smime", sha1), "line\r\n");

  // A changed content byte no longer verifies.
  std::string changed = SignStreaming("line one\r\nline two\r\n");
  changed[changed.find("line two")] = 'L';
  EXPECT_EQ(ToolVerify("smime", changed).substr(0, 8), "refused:");
}

TEST_F(Signing, TheStreamingWriterFailsBeforeWritingOrLeavesThePartToTheCaller) {
  Collector out;
  PKCS7Signer signer;
  signer(out, s_certificate.Get(), s_key.Get(), "no-such-digest", nullptr);
  EXPECT_THROW(signer.Start(), NewDigestBIOFailed);
  EXPECT_EQ(out.starts, 0);
  EXPECT_TRUE(out.bytes.empty());

  AutoEVP_PKEY const otherKey = zln_test::ECKey();
  signer(out, s_certificate.Get(), otherKey.Get(), "sha256", nullptr);
  signer.Start();
  signer.Receive("content"_cd);
  EXPECT_THROW(signer.ReceiveEnd(), CertificateDoesNotMatchPrivateKey);
}

TEST_F(Signing, TheWriterStartsAndEndsItsOutputOnceAndCarriesExtraCertificates) {
  AutoX509Stack extra = CreateX509Stack();
  PushX509(extra, s_second.Get());
  Collector out;
  SignedDataWriter writer;
  StartReceiveAndEnd(writer(out, s_certificate.Get(), s_key.Get(), "sha256", extra.Get()), "report\r\n"_cd);
  EXPECT_EQ(out.starts, 1);
  EXPECT_EQ(out.ends, 1);
  EXPECT_EQ(ToolVerify("smime", out.bytes), "report\r\n");
  std::ofstream(PathOf("message"), std::ios::binary) << out.bytes;
  std::string const command = "openssl smime -pk7out -in " + PathOf("message") +
                              " | openssl pkcs7 -print_certs -noout > " + PathOf("certificates");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(Content("certificates").find("CN = second signer"), std::string::npos);
}

TEST_F(Signing, SignerInformationsOfSeveralDigestsNameEachOther) {
  struct Case {
    std::vector<int> certificates;  // 0: the signer, 1: the second signer
    HashAlgorithmSet algorithms;
    int signerInfos;
    int attributesEach;
  };
  HashSet digests;
  StartReceiveAndEnd(digests(HashAlgorithmSet(NID_sha1, NID_sha256)), "content"_cd);
  for (Case const& c : {Case{{0}, HashAlgorithmSet(NID_sha1, NID_sha256), 2, 1},
                        Case{{0, 1}, HashAlgorithmSet(NID_sha256), 2, 0},
                        Case{{0, 1}, HashAlgorithmSet(NID_sha1, NID_sha256), 4, 2},
                        Case{{0}, HashAlgorithmSet(NID_sha256, NID_sha512), 1, 0}}) {
    SignerList signers;
    for (int const which : c.certificates)
      signers.push_back({which == 0 ? s_certificate.Get() : s_second.Get(), c.algorithms});
    AutoPKCS7 const pkcs7 = Sign(signers, s_key.Get(), digests, nullptr, UStringRef<UTF8>(), false);
    STACK_OF(PKCS7_SIGNER_INFO)* const infos = PKCS7_get_signer_info(pkcs7.Get());
    ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(infos), c.signerInfos);
    EXPECT_FALSE(signers[0].second.Contains(NID_sha512));  // reduced to the digests at hand
    STACK_OF(X509)* const certificates = pkcs7.Get()->d.sign->cert;
    EXPECT_EQ(sk_X509_num(certificates), int(c.certificates.size()));
    for (int i = 0; i < c.signerInfos; ++i) {
      PKCS7_SIGNER_INFO* const info = sk_PKCS7_SIGNER_INFO_value(infos, i);
      int count = 0;
      for (int a = 0; a < sk_X509_ATTRIBUTE_num(info->auth_attr); ++a)
        count += OBJ_obj2nid(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(info->auth_attr, a))) ==
                 MultipleSignaturesNID();
      EXPECT_EQ(count, c.attributesEach) << i;
      // Every recorded companion is present and unchanged.
      EXPECT_TRUE(VerifyMultiSignatures(infos, info, HashAlgorithmSet(NID_sha1, NID_sha256), certificates));
    }
  }

  // A stripped companion shows.
  SignerList one{{s_certificate.Get(), HashAlgorithmSet(NID_sha1, NID_sha256)}};
  AutoPKCS7 const pkcs7 = Sign(one, s_key.Get(), digests, nullptr, UStringRef<UTF8>(), false);
  STACK_OF(PKCS7_SIGNER_INFO)* const infos = PKCS7_get_signer_info(pkcs7.Get());
  PKCS7_SIGNER_INFO* const sha1Info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
  ASSERT_EQ(OBJ_obj2nid(sha1Info->digest_alg->algorithm), NID_sha1);
  PKCS7_SIGNER_INFO* const stripped = sk_PKCS7_SIGNER_INFO_delete(infos, 1);
  EXPECT_THROW(
      VerifyMultiSignatures(infos, sha1Info, HashAlgorithmSet(NID_sha256), pkcs7.Get()->d.sign->cert),
      VerifyMultiSignaturesFailed);
  PKCS7_SIGNER_INFO_free(stripped);

  // A certificate without a public key is refused before anything is made.
  AutoX509 const bare(X509_new());
  SignerList refused{{bare.Get(), HashAlgorithmSet(NID_sha256)}};
  try {
    Sign(refused, s_key.Get(), digests, nullptr, UStringRef<UTF8>(), false);
    FAIL();
  } catch (ExceptionPL const& e) {
    EXPECT_STREQ(e.what(), "Could not find public keys in signing certificate.");
  }
}

TEST_F(Signing, MIMETextAndFilesAreSignedAsTheToolsVerifyThem) {
  std::string const message =
      MIMESignString("one\ntwo\nthree"_cd, s_certificate.Get(), HashAlgorithmSet(NID_sha1, NID_sha256),
                     s_key.Get(), nullptr, UStringRef<UTF8>(), false, nullptr);
  EXPECT_NE(message.find("micalg=\"SHA1,SHA256\"; boundary=\"----"), std::string::npos);
  EXPECT_NE(message.find("\r\none\r\ntwo\r\nthree\r\n------"), std::string::npos);
  // The boundary is "----" and 32 upper-case hexadecimal digits; one line break, not a blank
  // line, follows the base64 block.
  std::string const boundary = message.substr(message.find("boundary=\"") + 10, 36);
  EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF", 4), std::string::npos);
  EXPECT_TRUE(message.ends_with("\n\r\n--" + boundary + "--\r\n"));
  EXPECT_FALSE(message.ends_with("\r\n\r\n--" + boundary + "--\r\n"));
  EXPECT_EQ(ToolVerify("smime", message), "one\r\ntwo\r\nthree");

  MakeFile("binary", "a\nb\x00\xff\n"s);
  MakeFile("text", "first\nsecond\r\nthird\n");
  SignerList signers{{s_certificate.Get(), HashAlgorithmSet(NID_sha256)}};
  SignBinaryFile(Location("binary"), Location("binary.signed"), signers, s_key.Get(), nullptr, nullptr,
                 false);
  SignTextFile(Location("text"), Location("text.signed"), signers, s_key.Get(), nullptr, nullptr, false);
  // A binary content keeps its bare line feeds, which only a reader in binary mode leaves alone.
  EXPECT_EQ(ToolVerify("cms", Content("binary.signed"), "-binary"), "a\nb\x00\xff\n"s);
  EXPECT_EQ(ToolVerify("smime", Content("text.signed")), "first\r\nsecond\r\nthird\r\n");
}

using zln_test::TrustingPolicy;
using zln_test::VerifiedContent;

TEST_F(Signing, TheSystemsReaderVerifiesWhatTheWritersWrite) {
  TrustingPolicy policy;
  policy.AddTrustedCertificate(s_certificate.Get());
  std::string const text = "first\r\nsecond\r\n";
  EXPECT_EQ(VerifiedContent(SignStreaming(text), policy), text);
  // Two digests of one certificate, each signer information naming the other.
  EXPECT_EQ(VerifiedContent(MIMESignString(ConstData(std::string_view(text)), s_certificate.Get(),
                                           HashAlgorithmSet(NID_sha1, NID_sha256), s_key.Get(), nullptr,
                                           UStringRef<UTF8>(), false, nullptr),
                            policy),
            text);
  std::string changed = SignStreaming(text);
  changed[changed.find("second")] = 'S';
  EXPECT_THROW(VerifiedContent(changed, policy), NoAuthorizedSignature);
}

// The message with the signer informations of the digest taken out of its signature.
std::string WithoutSignerInfos(std::string const& message, int digest) {
  std::size_t const start = message.find("\r\n\r\n", message.rfind("Content-Type: application/")) + 4;
  std::size_t const end = message.rfind("\r\n--");
  std::vector<unsigned char> der =
      Base64Decode(ConstData(std::string_view(message).substr(start, end - start)));
  unsigned char const* in = der.data();
  AutoPKCS7 const pkcs7(d2i_PKCS7(nullptr, &in, long(der.size())));
  EXPECT_FALSE(pkcs7.IsEmpty());
  if (pkcs7.IsEmpty()) return message;
  STACK_OF(PKCS7_SIGNER_INFO)* const infos = PKCS7_get_signer_info(pkcs7.Get());
  for (int i = sk_PKCS7_SIGNER_INFO_num(infos) - 1; i >= 0; --i) {
    if (OBJ_obj2nid(sk_PKCS7_SIGNER_INFO_value(infos, i)->digest_alg->algorithm) == digest)
      PKCS7_SIGNER_INFO_free(sk_PKCS7_SIGNER_INFO_delete(infos, i));
  }
  unsigned char* out = nullptr;
  int const length = i2d_PKCS7(pkcs7.Get(), &out);
  std::string const base64 = Base64Encode(ConstData(out, std::size_t(length)));
  OPENSSL_free(out);
  std::string lines;
  for (std::size_t i = 0; i < base64.size(); i += 64) lines += base64.substr(i, 64) + "\n";
  return message.substr(0, start) + lines + message.substr(end);
}

TEST_F(Signing, TheSystemsReaderRefusesAMessageWhoseStrongerSignatureWasStripped) {
  TrustingPolicy policy;
  policy.AddTrustedCertificate(s_certificate.Get());
  // SHA-1 signatures allowed, so that only the companion check can refuse the SHA-1 signer.
  AllowableHashAlgorithms& allowed = AllowableHashAlgorithms::The();
  HashAlgorithms const downloadList = allowed.GetDownloadAlgorithms();
  HashAlgorithms const signatureList = allowed.GetSignatureAlgorithms();
  std::vector<std::string> const download(downloadList.begin(), downloadList.end());
  std::vector<std::string> const signature(signatureList.begin(), signatureList.end());
  allowed.SetAlgorithms(download, {"sha384", "sha256", "sha1"}, true);
  struct Case {
    char const* what;
    HashAlgorithmSet digests;
    int stripped;  // 0: none
    bool accepted;
  };
  Case const cases[] = {
      {"SHA-1 and SHA-256", HashAlgorithmSet(NID_sha1, NID_sha256), 0, true},
      {"SHA-256 stripped", HashAlgorithmSet(NID_sha1, NID_sha256), NID_sha256, false},
      {"SHA-1 stripped", HashAlgorithmSet(NID_sha1, NID_sha256), NID_sha1, true},
      {"SHA-256 and SHA-384", HashAlgorithmSet(NID_sha256, NID_sha384), 0, true},
      {"SHA-384 stripped", HashAlgorithmSet(NID_sha256, NID_sha384), NID_sha384, false},
  };
  std::string const text = "first\r\nsecond\r\n";
  for (Case const& c : cases) {
    std::string message = MIMESignString(ConstData(std::string_view(text)), s_certificate.Get(), c.digests,
                                         s_key.Get(), nullptr, UStringRef<UTF8>(), false, nullptr);
    if (c.stripped != 0) message = WithoutSignerInfos(message, c.stripped);
    SignatureSet set;
    try {
      VerifySignature(ConstData(std::string_view(message)), LineReceiver::Ignore(), set, policy);
      EXPECT_TRUE(c.accepted) << c.what;
    } catch (NoAuthorizedSignature const& e) {
      EXPECT_FALSE(c.accepted) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("VerifyMultiSignaturesFailed"), std::string::npos) << e.what();
    }
  }
  allowed.SetAlgorithms(download, signature, false);
}

// EC signers: the signature over the signed attributes must be made with the digest that the
// signer information names, as every verifier hashes with that one.
TEST_F(Signing, ECSignersVerifyWithTheSystemsReaderAndTheTool) {
  struct Case {
    char const* curve;
    char const* digest;
  };
  std::string const text = "first\r\nsecond\r\n";
  for (Case const& c : {Case{"P-256", "sha256"}, Case{"P-256", "sha384"}, Case{"P-384", "sha384"},
                        Case{"P-384", "sha256"}}) {
    SCOPED_TRACE(std::string(c.curve) + " " + c.digest);
    AutoEVP_PKEY const key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", c.curve));
    ASSERT_FALSE(key.IsEmpty());
    AutoX509 const certificate = zln_test::SelfSigned("EC signer", key.Get(), 9);
    TrustingPolicy policy;
    policy.AddTrustedCertificate(certificate.Get());

    Collector out;
    PKCS7Signer signer;
    StartReceiveAndEnd(signer(out, certificate.Get(), key.Get(), c.digest, nullptr), ConstData(text));
    std::string content;
    EXPECT_NO_THROW(content = VerifiedContent(out.bytes, policy));
    EXPECT_EQ(content, text);
    EXPECT_EQ(ToolVerify("smime", out.bytes, "", {certificate.Get()}), text);

    // Two digests of one EC certificate name each other, and the reader demands both.
    std::string const both =
        MIMESignString(ConstData(std::string_view(text)), certificate.Get(), HashAlgorithmSet(NID_sha256, NID_sha384),
                       key.Get(), nullptr, UStringRef<UTF8>(), false, nullptr);
    content.clear();
    EXPECT_NO_THROW(content = VerifiedContent(both, policy));
    EXPECT_EQ(content, text);
    EXPECT_EQ(ToolVerify("smime", both, "", {certificate.Get()}), text);

    std::string changed = out.bytes;
    changed[changed.find("second")] = 'S';
    EXPECT_THROW(VerifiedContent(changed, policy), NoAuthorizedSignature);
  }
}

TEST_F(Signing, AStringSignatureVerifiesWithThePublicKey) {
  std::vector<unsigned char> const signature = SignString(UTF8Ref("sign me"), s_key.Get(), EVP_sha256());
  AutoEVP_MD_CTX const context;
  ASSERT_EQ(EVP_DigestVerifyInit(context.Get(), nullptr, EVP_sha256(), nullptr, s_key.Get()), 1);
  EXPECT_EQ(EVP_DigestVerify(context.Get(), signature.data(), signature.size(),
                             reinterpret_cast<unsigned char const*>("sign me"), 7),
            1);
  EXPECT_THROW(SignString(UTF8Ref("x"), nullptr, EVP_sha256()), SignStringFailed);
}

TEST_F(Signing, KeysCertificatesAndRequestsGoToTextAndBack) {
  std::string const key = WritePrivateKeyString(s_key.Get());
  EXPECT_EQ(key.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(EVP_PKEY_eq(ReadPrivateKeyString(ConstData(key)).Get(), s_key.Get()), 1);
  std::string const publicKey = PEMWritePublicKeyString(s_key.Get());
  EXPECT_EQ(EVP_PKEY_eq(PEMReadPublicKeyString(ConstData(publicKey)).Get(), s_key.Get()), 1);

  AutoEVP_PKEY const third = zln_test::ECKey();
  AutoX509 const thirdCertificate = zln_test::SelfSigned("third", third.Get(), 7);
  AutoX509Stack stack = CreateX509Stack();
  for (X509* const certificate : {s_certificate.Get(), s_second.Get(), thirdCertificate.Get()})
    PushX509(stack, certificate);
  EXPECT_EQ(PEMWriteX509StackString(stack.Get(), {1, 2}), PEMWriteX509String(s_second.Get()) + "\n");
  std::string const all = PEMWriteX509StackString(stack.Get(), {-3, 99});
  EXPECT_EQ(sk_X509_num(PEMReadMultipleX509FromString(ConstData(all)).Get()), 3);
  EXPECT_EQ(X509_cmp(PEMReadX509String(ConstData(all)).Get(), s_certificate.Get()), 0);
  std::string const withText = PEMWriteX509WithTextString(s_second.Get());
  EXPECT_NE(withText.find("Subject: CN=second signer"), std::string::npos);
  EXPECT_LT(withText.find("Certificate:"), withText.find("-----BEGIN CERTIFICATE-----"));

  AutoX509_REQ const request(X509_REQ_new());
  X509_REQ_set_pubkey(request.Get(), s_key.Get());
  X509_REQ_sign(request.Get(), s_key.Get(), EVP_sha256());
  std::string const requestText = PEMWriteX509_REQString(request.Get());
  EXPECT_EQ(PEMWriteX509_REQString(PEMReadX509_REQString(ConstData(requestText)).Get()), requestText);
  EXPECT_THROW(PEMWriteX509_REQString(nullptr), PEMWriteX509_REQ_Failed);

  AutoX509_NAME const name =
      zln_test::Name({{NID_countryName, "US"}, {NID_organizationName, "A, B"}, {NID_commonName, "x"}});
  EXPECT_EQ(X509_NAME_oneline_print(name.Get()), "C=US, O=\"A, B\", CN=x");
  EXPECT_EQ(X509_NAME_oneline_print(nullptr), "");
}

TEST_F(Signing, AlgorithmSetsAndTheirNames) {
  EXPECT_EQ(GetHashAlgorithmSet("all"), HashAlgorithmSet(NID_sha1, NID_sha256));
  EXPECT_EQ(GetHashAlgorithmSet("sha-384"), HashAlgorithmSet(NID_sha384));
  EXPECT_TRUE(GetHashAlgorithmSet("ALL").Empty());
  EXPECT_EQ(GetHashAlgorithmString(HashAlgorithmSet(NID_sha256)), "SHA256");
  EXPECT_EQ(GetHashAlgorithmString(HashAlgorithmSet(NID_sha384, NID_sha1)), "SHA1,SHA384");
  EXPECT_EQ(GetHashAlgorithmString(HashAlgorithmSet(NID_sha512)), "");
  SignerList const signers{{s_certificate.Get(), HashAlgorithmSet(NID_sha1)},
                           {s_second.Get(), HashAlgorithmSet(NID_sha256, NID_sha384)}};
  EXPECT_EQ(CollectHashAlgorithms(signers), HashAlgorithmSet(NID_sha1, NID_sha256, NID_sha384));
  EXPECT_TRUE(CheckSigningCertsForPublicKey(signers));
}

TEST_F(Signing, APrivateKeyFileChangesItsPasswordInPlaceForTheOwnerOnly) {
  FileLocation const file = Location("key.pem");
  WritePrivateKey(s_key.Get(), file, UTF8Ref("old"));
  EXPECT_EQ(ModeOf("key.pem") & 0777, 0600u);
  EXPECT_NE(Content("key.pem").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  EXPECT_TRUE(IsValidPrivateKeyPassword(file, UTF8Ref("old")));
  EXPECT_FALSE(TryIsValidPrivateKeyPassword(file, UTF8Ref("new")));

  std::string const before = Content("key.pem");
  EXPECT_ANY_THROW(ChangePrivateKeyPassword(file, UTF8Ref("wrong"), UTF8Ref("new")));
  EXPECT_EQ(Content("key.pem"), before);

  ::chmod(PathOf("key.pem").c_str(), 0644);
  ChangePrivateKeyPassword(file, UTF8Ref("old"), UTF8Ref("new"));
  EXPECT_EQ(ModeOf("key.pem") & 0777, 0600u);
  EXPECT_TRUE(TryIsValidPrivateKeyPassword(file, UTF8Ref("new")));
  EXPECT_FALSE(TryIsValidPrivateKeyPassword(file, UTF8Ref("old")));
  EXPECT_EQ(EVP_PKEY_eq(ReadEVP_PKEY(file, UTF8Ref("new")).Get(), s_key.Get()), 1);
  EXPECT_FALSE(TryIsValidPrivateKeyPassword(Location("missing"), UTF8Ref("new")));
}

}  // namespace

}  // namespace signing_test
