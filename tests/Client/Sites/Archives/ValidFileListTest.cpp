// Whether a site's file list is still vouched for by an action-site masthead: signed by the key
// the masthead names, with the fallback to the default signature digests logged.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Client/Logging/Log.h"
#include "Client/Sites/Archives/ValidFileList.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/Archives/ArchiveTestSupport.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/FileList/FileListTestSupport.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"

namespace valid_file_list_test {

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";
constexpr char kFallbackLine[] = "Action site masthead changed - using default signature algorithms";

masthead_test::Signer const& Owner() {
  static masthead_test::Signer const signer = masthead_files::ActionSigner();
  return signer;
}

masthead_test::Signer const& Stranger() {
  static masthead_test::Signer const signer =
      masthead_files::MakeSigner("ActionSite Registrar: Other", {"Other Owner", {"Server:other.example"}, "Other"}, 9);
  return signer;
}

std::string Signed(std::string const& content, masthead_test::Signer const& signer, std::string const& digest) {
  std::string message;
  StringAppender out;
  out(message);
  AutoX509Stack const extra = site_pki::Chain({signer.certificate.Get(), signer.registrar.Get()});
  PKCS7Signer writer;
  StartReceiveAndEnd(writer(out, signer.certificate.Get(), signer.key.Get(), digest, extra.Get()),
                     ConstData(std::string_view(content)));
  return message;
}

std::string SignedList(masthead_test::Signer const& signer, std::string const& digest = "sha256") {
  return Signed(zln_test::ListText("", {zln_test::kPlainEntry}), signer, digest);
}

std::string Masthead() { return masthead_files::SignedMasthead(masthead_files::Headers(kGather), Owner()); }

class ValidFileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    Log::SetEnvironment(&environment);
    archive_test::WriteAll(folder.PathOf("masthead"), Masthead());
  }
  void TearDown() override {
    Log::SetEnvironment(nullptr);
    AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
  }

  bool Valid(std::string const& list, std::string const& masthead = "masthead") {
    archive_test::WriteAll(folder.PathOf("list"), list);
    return ValidFileList(folder.Location(masthead), folder.Location("list"));
  }
  bool Logged() const {
    for (std::string const& line : environment.debug)
      if (line.find(kFallbackLine) != std::string::npos) return true;
    return false;
  }

  archive_test::ScratchFolder folder;
  // Its log goes into the scratch folder, removed with it.
  zln_test::FakeEnvironment environment{folder.Path()};
  masthead_files::InstalledServices services;
};

TEST_F(ValidFileListTest, AListSignedByTheMastheadsOwnerIsValid) {
  EXPECT_TRUE(Valid(SignedList(Owner())));
  EXPECT_FALSE(Logged());
}

TEST_F(ValidFileListTest, AnythingElseIsInvalidWithoutThrowing) {
  archive_test::WriteAll(folder.PathOf("not a masthead"), "plain text");
  EXPECT_FALSE(Valid(SignedList(Stranger())));
  EXPECT_FALSE(Valid(zln_test::ListText("", {zln_test::kPlainEntry})));
  EXPECT_FALSE(Valid(SignedList(Owner()), "not a masthead"));
  EXPECT_FALSE(Valid(SignedList(Owner()), "missing"));
  EXPECT_FALSE(Logged());
}

TEST_F(ValidFileListTest, AListThatVerifiesOnlyUnderTheDefaultDigestsIsValidAndLogged) {
  // The deployment narrowed the signature digests to SHA-256, the masthead's; the list is
  // signed with SHA-384, which only the defaults accept.
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha256"}, false);
  EXPECT_TRUE(Valid(SignedList(Owner(), "sha384")));
  EXPECT_TRUE(Logged());
}

}  // namespace valid_file_list_test
