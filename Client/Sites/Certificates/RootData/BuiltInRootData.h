#pragma once
// The DER bytes of the built-in root certificates, compiled from the files named when the build
// is configured (ZLN_ROOT_CERTIFICATE_SHA256_DER, ZLN_ROOT_CERTIFICATE_SHA384_DER; none by
// default). The definition is generated into this library alone, so that a test program may
// define the function itself and put roots it made in their place; no program can change them
// while it runs.

#include <cstddef>

struct BuiltInRootBytes {
  unsigned char const* data = nullptr;
  std::size_t size = 0;  // 0: the build has no such root
};

// For NID 672 (SHA-256) and 673 (SHA-384); nothing for any other digest.
BuiltInRootBytes ZelnorRootDER(int digestNID);
