// The agent's key and certificate request, checked by the openssl tool and the system's reader.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Client/Actions/Records/ComputerName.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Crypto/X509/X509Names.h"
#include "Files/FileErrors.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"
#include "tests/support/Relay/Tests/RelayTestSupport.h"

namespace client_request_test {

using auth_test::KeyStorage;

std::string Tool(KeyStorage const& storage, std::vector<std::string> arguments) {
  relay_test::ToolResult const result = relay_test::RunTool(std::move(arguments), storage.folder.PathOf("tool.out"));
  EXPECT_TRUE(result.ran);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return result.output;
}

mode_t ModeOf(std::string const& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ClientCertificateRequest, TheToolAcceptsTheRequestWithItsSubjectVersionAndHostName) {
  KeyStorage const storage;
  ClientCertificateRequest request;
  request.CreateKey();
  EXPECT_EQ(EVP_PKEY_get_bits(request.Key()), 2048);
  request.CreateRequest(42);
  std::string pem;
  request.WriteRequest(pem);
  EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
  EXPECT_EQ(pem.back(), '\n');
  storage.Write("request.pem", pem);
  std::string const text = Tool(storage, {"openssl", "req", "-verify", "-noout", "-text", "-in",
                                          storage.folder.PathOf("request.pem")});
  EXPECT_NE(text.find("Subject: name = ComputerID:42\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos) << text;
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos) << text;

  // One extension, not critical, whose only name is the machine's.
  MacintoshPlatform::ComputerName const names;
  std::string machine(AsStringView(names.HostName()));
  if (machine.empty()) machine = std::string(AsStringView(names.Name()));
  ASSERT_FALSE(machine.empty());
  STACK_OF(X509_EXTENSION)* const extensions = X509_REQ_get_extensions(request.Request());
  ASSERT_NE(extensions, nullptr);
  ASSERT_EQ(sk_X509_EXTENSION_num(extensions), 1);
  X509_EXTENSION* const extension = sk_X509_EXTENSION_value(extensions, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), NID_subject_alt_name);
  EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0);
  auto* const alternatives = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension));
  ASSERT_EQ(sk_GENERAL_NAME_num(alternatives), 1);
  GENERAL_NAME* const name = sk_GENERAL_NAME_value(alternatives, 0);
  ASSERT_EQ(name->type, GEN_DNS);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(ASN1_STRING_get0_data(name->d.dNSName)),
                        std::size_t(ASN1_STRING_length(name->d.dNSName))),
            machine);
  GENERAL_NAMES_free(alternatives);
  sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}

TEST(ClientCertificateRequest, TheComputerNameStandsInForAnEmptyHostNameAndNoNameLeavesNoExtension) {
  ClientCertificateRequest request;
  request.CreateKey();
  request.CreateRequest(7, "", "office-mac");
  AutoX509Extension const alternative = SubjectAltNameExtension(request.Request());
  ASSERT_FALSE(alternative.IsEmpty());
  request.CreateRequest(7, "host-a", "office-mac");
  STACK_OF(X509_EXTENSION)* const extensions = X509_REQ_get_extensions(request.Request());
  ASSERT_EQ(sk_X509_EXTENSION_num(extensions), 1);
  sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);

  request.CreateRequest(0, "", "");
  STACK_OF(X509_EXTENSION)* const none = X509_REQ_get_extensions(request.Request());
  EXPECT_EQ(sk_X509_EXTENSION_num(none), 0);
  sk_X509_EXTENSION_pop_free(none, X509_EXTENSION_free);
  EXPECT_EQ(X509_REQ_get_attr_count(request.Request()), 0);
  EXPECT_EQ(X509_REQ_verify(request.Request(), request.Key()), 1);
  X509_NAME* const subject = X509_REQ_get_subject_name(request.Request());
  ASSERT_EQ(X509_NAME_entry_count(subject), 1);
  EXPECT_EQ(FirstNameEntry(subject, NID_name).AsStringView(), "ComputerID:0");
}

TEST(ClientCertificateRequest, TheKeyFileIsPrivateAndReadableByTheTool) {
  KeyStorage const storage;
  ClientCertificateRequest request;
  request.CreateKey();
  request.WriteKey(storage.File(KeyStorageFiles::kKey));
  std::string const path = storage.folder.PathOf(KeyStorageFiles::kKey);
  EXPECT_EQ(ModeOf(path), mode_t(0600));
  EXPECT_FALSE(storage.Has(std::string(KeyStorageFiles::kKey) + ".tmp"));
  std::string const text = storage.folder.Read(KeyStorageFiles::kKey);
  EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  Tool(storage, {"openssl", "pkey", "-noout", "-in", path});
  // The file holds this very key.
  AutoBIO const bio = NewBIO(ConstData(std::string_view(text)));
  AutoEVP_PKEY const read(PEM_read_bio_PrivateKey(bio.Get(), nullptr, nullptr, nullptr));
  ASSERT_FALSE(read.IsEmpty());
  EXPECT_EQ(EVP_PKEY_eq(read.Get(), request.Key()), 1);
}

TEST(KeyStorageFile, IsReplacedThroughANewPrivateStagingFileNeverThroughALink) {
  KeyStorage const storage;
  storage.Write("__ClientCertificate.crt", "old");
  // A link planted where the staging file goes is removed, not written through.
  storage.Write("victim", "untouched");
  ASSERT_EQ(::symlink(storage.folder.PathOf("victim").c_str(),
                      storage.folder.PathOf("__ClientCertificate.crt.tmp").c_str()),
            0);
  WriteKeyStorageFile(storage.Location(), "__ClientCertificate.crt", "new text");
  EXPECT_EQ(storage.folder.Read("__ClientCertificate.crt"), "new text");
  EXPECT_EQ(storage.folder.Read("victim"), "untouched");
  EXPECT_EQ(ModeOf(storage.folder.PathOf("__ClientCertificate.crt")), mode_t(0600));
  EXPECT_FALSE(storage.Has("__ClientCertificate.crt.tmp"));
  // A folder in the target's place: the move fails, and the staging file goes again.
  storage.Write("__ClientCACertificate.crt/inside", "x");
  EXPECT_THROW(WriteKeyStorageFile(storage.Location(), "__ClientCACertificate.crt", "text"), FileIOError);
  EXPECT_FALSE(storage.Has("__ClientCACertificate.crt.tmp"));
  // A folder that is gone: the file error, nothing written.
  FileLocation const missing(UTF8Ref(storage.folder.PathOf("gone")));
  EXPECT_THROW(WriteKeyStorageFile(missing, "__ClientKey.pvk", "x"), FileIOError);
}

TEST(KeyStorageFolder, IsMadePrivateAndALinkInItsPlaceIsRefused) {
  KeyStorage const storage;
  std::string const folder = storage.folder.PathOf("KeyStorage");
  PrepareKeyStorageFolder(FileLocation(UTF8Ref(folder)));
  EXPECT_EQ(ModeOf(folder), mode_t(0700));
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  PrepareKeyStorageFolder(FileLocation(UTF8Ref(folder)));
  EXPECT_EQ(ModeOf(folder), mode_t(0700));
  std::string const link = storage.folder.PathOf("Linked");
  ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
  EXPECT_THROW(PrepareKeyStorageFolder(FileLocation(UTF8Ref(link))), FileIOError);
}

TEST(ComputerIdOfCertificate, ReadsTheFirstComputerIdEntry) {
  struct Case {
    std::vector<std::string> names;
    std::uint64_t id;
  };
  Case const cases[] = {
      {{"ComputerID:42"}, 42},
      {{"ComputerID: 4 2 "}, 42},
      {{"Other:1", "ComputerID:7", "ComputerID:8"}, 7},
      {{"ComputerID:18446744073709551615"}, 18446744073709551615ull},
      {{"ComputerID:18446744073709551616"}, 0},
      {{"ComputerID:99999999999999999999"}, 0},
      {{"ComputerID:"}, 0},
      {{"ComputerID:   "}, 0},
      {{"ComputerID:4x2"}, 0},
      {{"ComputerID:-3"}, 0},
      {{"computerid:5"}, 0},
      {{}, 0},
  };
  for (Case const& c : cases) {
    site_pki::Party const client = auth_test::ClientCertificate(c.names, auth_test::ClientCA());
    EXPECT_EQ(ComputerIdOfCertificate(client.Get()), c.id) << (c.names.empty() ? "none" : c.names.back());
  }
  EXPECT_EQ(ComputerIdOfCertificate(nullptr), 0u);
}

}  // namespace client_request_test
