#pragma once
// Diffie-Hellman keys of the finite-field groups of RFC 7919, which the server contexts offer
// to TLS 1.2 clients that ask for a DHE suite.

#include <string_view>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

namespace DiffieHellman {

// A key generated in the named group ("ffdhe2048", ...). Any failing step, an unknown name
// among them, throws DHFromGroupName_Failed.
AutoEVP_PKEY DHFromGroupName(std::string_view name);

AutoEVP_PKEY RFC7919_ffdhe2048();
AutoEVP_PKEY RFC7919_ffdhe3072();
AutoEVP_PKEY RFC7919_ffdhe4096();
AutoEVP_PKEY RFC7919_ffdhe6144();
AutoEVP_PKEY RFC7919_ffdhe8192();

}  // namespace DiffieHellman
