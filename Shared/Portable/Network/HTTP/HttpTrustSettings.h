#pragma once
// What the request engine trusts besides the relay's own rules: the tunnel certificate file
// (relay traffic through a TLS-inspecting tunnel), the CA bundle of outside sites and whether
// outside sites go unverified. Every exchange carries its own copy, taken when the request
// starts, so a setting changed by another thread never changes a handshake under way.

#include "Files/FileLocation.h"

struct HttpTrustSettings {
  // Empty: no tunnel certificate.
  FileLocation tunnelCertificateFile{};
  // Empty: no outside server is trusted.
  FileLocation caCertPath{};
  bool allowUntrustedSites = false;
};
