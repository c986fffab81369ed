#pragma once
// The DER bytes of the built-in action-site registrar certificates, compiled from the files
// named when the build is configured (ZLN_ACTIONSITE_REGISTRAR_SHA1_DER,
// ZLN_ACTIONSITE_REGISTRAR_SHA256_DER, ZLN_ACTIONSITE_REGISTRAR_SHA384_DER; none by default). The
// definition is generated into this library alone, so that a test program may define the
// function itself with registrars it made; no program can change them while it runs.

#include <cstddef>

struct BuiltInRegistrarBytes {
  unsigned char const* data = nullptr;
  std::size_t size = 0;  // 0: the build has no such registrar
};

// For NID 64 (SHA-1), 672 (SHA-256) and 673 (SHA-384); nothing for any other digest.
BuiltInRegistrarBytes ActionSiteRegistrarDER(int digestNID);
