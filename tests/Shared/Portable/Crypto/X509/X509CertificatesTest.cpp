#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "../../Files/FileTestFolder.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Names.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/TransferEncodings.h"
#include "TestCertificates.h"

namespace {

using zln_test::ECKey;
using zln_test::SelfSigned;

class CertificateFiles : public zln_test::FileTestFolder {};

TEST_F(CertificateFiles, SubjectAltNameOfACertificateMadeByTheTool) {
  std::string const command =
      "openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 1 -subj /CN=alt"
      " -addext subjectAltName=DNS:one,DNS:two,IP:192.0.2.1 -keyout " +
      PathOf("key.pem") + " -out " + PathOf("cert.pem") + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  AutoX509 const certificate = ReadX509File(Location("cert.pem"));
  EXPECT_EQ(SubjectAltName(certificate.Get()), "DNS:one,DNS:two,IP:192.0.2.1");
  auto const names = DnsInSubjectAltName(certificate.Get());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(AsStringView(names[1].Ref()), "two");
  EXPECT_EQ(GetVersion(certificate.Get()), 3);
  EXPECT_EQ(SignatureNID(certificate.Get()), NID_sha256);
  EXPECT_FALSE(SubjectAltNameExtension(certificate.Get()).IsEmpty());
  EXPECT_TRUE(FirstCountry(certificate.Get()).empty());
  EXPECT_EQ(FirstCommonName(certificate.Get()), "alt"_cd);
}

TEST(SubjectAltName, AddressOfFiveBytesFailsAndNoExtensionIsEmpty) {
  AutoEVP_PKEY const key = ECKey();
  AutoX509 const plain = SelfSigned("plain", key.Get());
  EXPECT_EQ(SubjectAltName(plain.Get()), "");
  EXPECT_THROW(DnsInSubjectAltName(plain.Get()), GetSubjectAltName_Failed);

  GENERAL_NAMES* const names = GENERAL_NAMES_new();
  GENERAL_NAME* const name = GENERAL_NAME_new();
  ASN1_OCTET_STRING* const address = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(address, reinterpret_cast<unsigned char const*>("\1\2\3\4\5"), 5);
  GENERAL_NAME_set0_value(name, GEN_IPADD, address);
  sk_GENERAL_NAME_push(names, name);
  AutoX509 const odd = SelfSigned("odd", key.Get());
  X509_add1_ext_i2d(odd.Get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(names);
  EXPECT_THROW(SubjectAltName(odd.Get()), GetSubjectAltName_Failed);
}

TEST(CertificateStackDER, EmptyStackAndDEROrder) {
  AutoX509Stack const empty = CreateX509Stack();
  EXPECT_EQ(WriteX509StackString(empty.Get()), std::string("\xA1\x00", 2));
  EXPECT_EQ(WriteX509StackString(nullptr), std::string("\xA1\x00", 2));
  AutoX509Stack const readEmpty = ReadX509StackString(UTF8Ref(std::string("\xA1\x00", 2)));
  EXPECT_EQ(sk_X509_num(readEmpty.Get()), 0);

  AutoEVP_PKEY const key = ECKey();
  AutoX509 const a = SelfSigned("a", key.Get(), 1);
  AutoX509 const b = SelfSigned("b", key.Get(), 2);
  AutoX509Stack stack = zln_test::StackOf({a.Get(), b.Get()});
  std::string const der = WriteX509StackString(stack.Get());
  EXPECT_EQ(X509StackWrittenSizeBound(stack.Get()), der.size());
  AutoX509Stack const read = ReadX509StackString(UTF8Ref(der));
  ASSERT_EQ(sk_X509_num(read.Get()), 2);
  auto const first = WriteX509(sk_X509_value(read.Get(), 0));
  auto const second = WriteX509(sk_X509_value(read.Get(), 1));
  EXPECT_TRUE(ConstData(first.data(), first.size()) < ConstData(second.data(), second.size()));

  // A malformed input leaves the caller's stack as it was.
  ConstBuffer bad{ConstData(std::string_view(der).substr(0, der.size() - 1))};
  EXPECT_THROW(ReadX509Stack(bad, stack.Get()), ReadX509StackFailed);
  EXPECT_EQ(sk_X509_num(stack.Get()), 2);
}

TEST(CertificateStacks, SharingMergingAndIndexes) {
  AutoEVP_PKEY const key = ECKey();
  AutoX509 const a = SelfSigned("a", key.Get(), 1);
  AutoX509 const b = SelfSigned("b", key.Get(), 2);
  AutoX509 const c = SelfSigned("c", key.Get(), 3);
  AutoX509Stack one = zln_test::StackOf({a.Get(), b.Get()});
  EXPECT_FALSE(AddOrReplaceCertificate(one, a.Get()));
  EXPECT_EQ(sk_X509_num(one.Get()), 2);
  AutoX509Stack two = CreateX509Stack();
  EXPECT_TRUE(AddOrReplaceCertificate(two, b.Get()));
  PushX509(two, c.Get());
  EXPECT_EQ(sk_X509_num(MergeDistinct(one.Get(), two.Get()).Get()), 3);
  EXPECT_EQ(sk_X509_num(Merge(one.Get(), two.Get()).Get()), 4);
  EXPECT_THROW(GetCertAsStrongRefAt(one.Get(), 2), InvalidIndexForX509Stack);
  EXPECT_EQ(GetCertAsStrongRefAt(one.Get(), 1).Get(), b.Get());
  EXPECT_EQ(FindIssuerCertificate(two.Get(), c.Get()), c.Get());
  EXPECT_EQ(PopX509(two).Get(), c.Get());
  EXPECT_TRUE(IdenticalForCertificateLookup(a.Get(), a.Get()));
  EXPECT_FALSE(IdenticalForCertificateLookup(a.Get(), b.Get()));
  EXPECT_TRUE(IsSelfSignedCertificate(a.Get()));
  EXPECT_TRUE(IsSignedBy(a.Get(), key.Get()));
  EXPECT_TRUE(CertificateMatchesPrivateKey(a.Get(), key.Get()));
  AutoEVP_PKEY const other = ECKey();
  EXPECT_THROW(CheckCertificateMatchesPrivateKey(a.Get(), other.Get()), CertificateDoesNotMatchPrivateKey);
  EXPECT_EQ(SHA1Hash(a.Get()).Length(), 20u);
  EXPECT_EQ(SerialNumber(b.Get()), 2);
}

TEST(RandomSerialNumber, IsAlwaysPositive) {
  for (int i = 0; i < 64; ++i) EXPECT_GT(RandomSerialNumber(), 0);
}

TEST_F(CertificateFiles, SeveralPEMCertificatesAndOtherForms) {
  AutoEVP_PKEY const key = ECKey();
  std::string text;
  for (int i = 0; i < 3; ++i)
    text += zln_test::PEMText(SelfSigned("c" + std::to_string(i), key.Get(), i + 1).Get());
  MakeFile("three.pem", text + "trailing text\n");
  AutoX509Stack const three = ReadMultipleX509FromFile(Location("three.pem"));
  EXPECT_EQ(sk_X509_num(three.Get()), 3);
  EXPECT_EQ(FirstCommonName(ReadX509File(Location("three.pem")).Get()), "c0"_cd);

  auto const der = WriteX509(sk_X509_value(three.Get(), 0));
  MakeFile("cert.der", std::string(der.begin(), der.end()));
  EXPECT_THROW(ReadX509File(Location("cert.der")), PEMReadX509Failed);
  EXPECT_FALSE(IsValidX509File(Location("cert.der")));
  EXPECT_FALSE(IsValidX509File(Location("missing")));

  AutoX509Stack two = zln_test::StackOf({sk_X509_value(three.Get(), 0), sk_X509_value(three.Get(), 1)});
  PEMWriteX509StackFile(two.Get(), Location("two.pem"));
  std::string const written = Content("two.pem");
  EXPECT_EQ(written, zln_test::PEMText(sk_X509_value(two.Get(), 0)) + "\n" +
                         zln_test::PEMText(sk_X509_value(two.Get(), 1)) + "\n");

  WriteX509StackFile(two.Get(), Location("two.der"));
  EXPECT_EQ(sk_X509_num(ReadX509StackFile(Location("two.der")).Get()), 2);
  MakeFile("empty.crls", "");
  EXPECT_THROW(ReadCRLStackFile(Location("empty.crls")), ReadX509_CRLStackFailed);
}

TEST_F(CertificateFiles, PrivateKeyFileIsTheOwnersOnlyAndReadsBack) {
  AutoEVP_PKEY const key = ECKey();
  MakeFile("key.pem", "old");
  WriteSecurePrivateKey(key.Get(), Location("key.pem"), false);
  struct stat info {};
  ASSERT_EQ(::stat(PathOf("key.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  AutoEVP_PKEY const read = ReadSecurePrivateKey(Location("key.pem"), false);
  EXPECT_EQ(EVP_PKEY_eq(read.Get(), key.Get()), 1);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(PathOf("")), std::filesystem::directory_iterator()),
      1);
}

TEST_F(CertificateFiles, TextStacksStringsAndRequests) {
  AutoEVP_PKEY const key = ECKey();
  AutoX509 const a = SelfSigned("a", key.Get(), 1);
  AutoX509 const b = SelfSigned("b", key.Get(), 2);
  AutoX509Stack stack = zln_test::StackOf({a.Get(), b.Get()});
  std::string const der = WriteX509StackString(stack.Get());
  std::string const text = Base64Encode(ConstData(std::string_view(der)));
  EXPECT_EQ(sk_X509_num(ReadBase64EncodedX509StackString(UTF8Ref(text)).Get()), 2);

  std::string const pem = zln_test::PEMText(b.Get());
  EXPECT_EQ(FirstCommonName(ReadX509String(pem).Get()), "b"_cd);
  EXPECT_THROW(ReadX509String("no certificate"), PEMReadX509Failed);
  PEMWriteX509File(a.Get(), Location("a.pem"));
  MakeFile("b.pem", pem);
  AutoX509Stack const files = ReadX509FilesIntoStack({Location("b.pem"), Location("a.pem")});
  ASSERT_EQ(sk_X509_num(files.Get()), 2);
  EXPECT_EQ(FirstCommonName(sk_X509_value(files.Get(), 0)), "a"_cd);

  AutoX509_REQ const request = CreateX509_REQ();
  AutoX509_NAME const name = zln_test::Name({{NID_commonName, "request"}});
  SetSubjectName(request.Get(), name.Get());
  SetPublicKey(request.Get(), key.Get());
  Sign(request.Get(), key.Get(), EVP_sha256());
  WriteX509_REQFile(request.Get(), Location("request.pem"));
  AutoBIO const bio = NewFileReadBIO(Location("request.pem"));
  AutoX509_REQ const read = PEMReadX509_REQ(bio.Get());
  EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(read.Get()), name.Get()), 0);
  EXPECT_TRUE(SubjectAltNameExtension(read.Get()).IsEmpty());
  try {
    WriteX509_REQFile(request.Get(), Location("missing/request.pem"));
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (WriteX509_REQFileFailed const& failure) {
    EXPECT_STREQ(failure.what(), "WriteX509_REQFile failed");
  }
}

TEST(CertificateFields, ValidityAndTextDump) {
  AutoEVP_PKEY const key = ECKey();
  AutoX509 const certificate = SelfSigned("dump", key.Get());
  EXPECT_EQ(CertificateValidityInterval(certificate.Get()), TimeInterval::FromSeconds(86400 + 3600));
  EXPECT_GT(NotAfter(certificate.Get()), Instant::Now());
  AutoX509 const empty = CreateX509();
  EXPECT_EQ(GetVersion(empty.Get()), 1);
  EXPECT_THROW(CertificateValidityInterval(empty.Get()), InvalidASN1_TIME);
  AutoBIO const bio = NewBIO(BIO_s_mem());
  PEMWriteX509WithText(bio.Get(), certificate.Get());
  char* data = nullptr;
  long const length = BIO_get_mem_data(bio.Get(), &data);
  std::string const text(data, std::size_t(length));
  EXPECT_NE(text.find("Certificate:"), std::string::npos);
  EXPECT_NE(text.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
}

}  // namespace
