#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace configured_roots_test {

// The roots as this build was configured (none unless DER files were named): each root is
// there exactly when its bytes are, and is a root of its own digest.
TEST(ConfiguredRoots, AreTheConfiguredBytes) {
  InitializeOpenSSL(kFIPSOff, false);
  struct Slot {
    int digest;
    AutoX509 (*get)();
  };
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509 const stranger = zln_test::SelfSigned("Root", key.Get());
  for (Slot const slot : {Slot{NID_sha256, &ZelnorSha256Certificate}, Slot{NID_sha384, &ZelnorSha384Certificate}}) {
    BuiltInRootBytes const bytes = ZelnorRootDER(slot.digest);
    AutoX509 const root = slot.get();
    EXPECT_EQ(root.IsEmpty(), bytes.size == 0) << slot.digest;
    if (!root.IsEmpty()) {
      EXPECT_EQ(SignatureNID(root.Get()), slot.digest);
      EXPECT_TRUE(IsZelnorRootCertificate(root.Get()));
      EXPECT_EQ(WriteX509(root.Get()), std::vector<unsigned char>(bytes.data, bytes.data + bytes.size));
    }
  }
  EXPECT_EQ(ZelnorRootDER(NID_sha1).size, 0u);
  EXPECT_EQ(ZelnorRootDER(NID_sha512).size, 0u);
  EXPECT_FALSE(IsZelnorRootCertificate(stranger.Get()));
}

}  // namespace configured_roots_test
