// The agent program for tests and the demonstration: the daemon itself, whose built-in SHA-256
// root and action-site registrar are the certificates in "built-in-root.pem" and
// "built-in-registrar.pem" at the top of ZLN_ROOT, each read once at the first question, instead
// of those compiled in. A test writes there the root and the action-site registrar of the
// certificate hierarchy its stand-in relay made for the run. Never installed; without the files
// the program has no built-in root or registrar and trusts no masthead. With a file
// "fail-crypto-library" there, the cryptographic library's "default" provider fails to load.

#include <openssl/obj_mac.h>
#include <openssl/provider.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Daemon/AgentEntry.h"
#include "Client/Relays/ClientAuthentication/RegistrarData/BuiltInRegistrarData.h"
#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

// The DER bytes of the PEM certificate in the file at the top of the system root; none when it
// cannot be read.
std::vector<unsigned char> ReadCertificate(char const* name) {
  char const* const root = std::getenv("ZLN_ROOT");
  if (root == nullptr || root[0] != '/') return {};
  std::string const path = std::string(root) + "/" + name;
  std::FILE* const file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  X509* const certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (certificate == nullptr) return {};
  std::vector<unsigned char> der;
  int const length = i2d_X509(certificate, nullptr);
  if (length > 0) {
    der.resize(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(certificate, &out) != length) der.clear();
  }
  X509_free(certificate);
  return der;
}

std::string RootFile(char const* name) {
  char const* const root = std::getenv("ZLN_ROOT");
  if (root == nullptr || root[0] != '/') return {};
  return std::string(root) + "/" + name;
}

OSSL_PROVIDER* LoadAllButDefault(OSSL_LIB_CTX* context, char const* name) {
  if (std::string(name) == "default") return nullptr;
  return OSSL_PROVIDER_load(context, name);
}

}  // namespace

BuiltInRootBytes ZelnorRootDER(int digestNID) {
  static std::vector<unsigned char> const der = ReadCertificate("built-in-root.pem");
  if (digestNID != NID_sha256 || der.empty()) return {};
  return {der.data(), der.size()};
}

BuiltInRegistrarBytes ActionSiteRegistrarDER(int digestNID) {
  static std::vector<unsigned char> const der = ReadCertificate("built-in-registrar.pem");
  if (digestNID != NID_sha256 || der.empty()) return {};
  return {der.data(), der.size()};
}

int main(int argc, char** argv) {
  std::string const failure = RootFile("fail-crypto-library");
  if (!failure.empty()) {
    if (std::FILE* const marker = std::fopen(failure.c_str(), "rb")) {
      std::fclose(marker);
      SetOpenSSLProviderLoader(&LoadAllButDefault);
    }
  }
  return AgentMain(argc, argv);
}
