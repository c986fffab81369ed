#pragma once
// The built-in roots of the site certificate tests: this test program defines the roots' bytes
// itself (TestBuiltInRoots.cpp), in place of those the build was configured with, from roots it
// makes on first use with RSA keys: the SHA-256 root signed with sha256WithRSAEncryption, the
// SHA-384 root with sha384WithRSAEncryption.

#include "tests/Client/Sites/Certificates/SitePKI.h"

namespace test_built_in_roots {

// For NID 672 or 673.
site_pki::Party const& TestRoot(int digestNID);

}  // namespace test_built_in_roots
