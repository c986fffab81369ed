/*
 * Generates finite-field Diffie-Hellman keys through OpenSSL's EVP interface. The named functions
 * each pass one fixed group name to DHFromGroupName, which does all the work and generates a new
 * key on each call.
 */
#include "Crypto/TLS/DiffieHellman.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <string>

#include "Core/Owned.h"
#include "Crypto/TLS/TLSFailures.h"

namespace DiffieHellman {

AutoEVP_PKEY DHFromGroupName(std::string_view name) {
  Owned<EVP_PKEY_CTX*, DisposeEVP_PKEY_CTX> const context(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
  if (context.IsEmpty()) throw DHFromGroupName_Failed();
  // OpenSSL's parameter takes a writable, zero-terminated char pointer, which a string_view cannot
  // give; the copy must live until the parameters are set.
  std::string group(name);
  OSSL_PARAM const parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
      OSSL_PARAM_construct_end(),
  };
  // The group can be set only on a context already initialised for key generation, so this step
  // comes first.
  if (EVP_PKEY_keygen_init(context.Get()) <= 0) throw DHFromGroupName_Failed();
  if (EVP_PKEY_CTX_set_params(context.Get(), parameters) <= 0) throw DHFromGroupName_Failed();
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(context.Get(), &key) <= 0) throw DHFromGroupName_Failed();
  return AutoEVP_PKEY(key);
}

AutoEVP_PKEY RFC7919_ffdhe2048() { return DHFromGroupName("ffdhe2048"); }
AutoEVP_PKEY RFC7919_ffdhe3072() { return DHFromGroupName("ffdhe3072"); }
AutoEVP_PKEY RFC7919_ffdhe4096() { return DHFromGroupName("ffdhe4096"); }
AutoEVP_PKEY RFC7919_ffdhe6144() { return DHFromGroupName("ffdhe6144"); }
AutoEVP_PKEY RFC7919_ffdhe8192() { return DHFromGroupName("ffdhe8192"); }

}  // namespace DiffieHellman
