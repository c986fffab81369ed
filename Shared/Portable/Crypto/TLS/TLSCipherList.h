#pragma once
// The TLS cipher list the masthead prescribes for the agent's own HTTPS server, kept in one
// process-wide instance: start-up writes it, the server's threads read it. Beside it, the fixed
// cipher texts of the agent's TLS code, and the split of a mixed list into the TLS 1.2 cipher
// list and the TLS 1.3 suite list, which OpenSSL takes through two different calls.
//
// The list is OpenSSL cipher-list text and is stored unchecked: a list OpenSSL cannot use only
// shows when a TLS context is configured with it.

#include <pthread.h>

#include <string_view>
#include <utility>
#include <vector>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

struct ssl_ctx_st;

// The fixed texts behind the cipher constants below: each written once, and constant, so that
// every constant is ready before any static initialiser can read it.
inline constexpr char kDefaultTLSCiphersText[] = "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1";
inline constexpr char kBroaderTLSCiphersText[] = "HIGH:!ADH:!AECDH:!kDH:!kECDH:!PSK:!SRP";
inline constexpr char kAllTLS13SuitesText[] =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256:"
    "TLS_AES_128_CCM_8_SHA256";

class TLSCipherList {
 public:
  // The initial and fallback list; the default TLS contexts use it.
  static constexpr char const* cDefaultCiphersCString = kDefaultTLSCiphersText;
  static constexpr std::string_view cDefaultCipherList = kDefaultTLSCiphersText;
  static constexpr std::string_view cDefaultCiphersRef = kDefaultTLSCiphersText;
  // Also allows RSA key exchange and SHA-1 MACs: the HTTP client engines, which must reach
  // older relays, and the broad TLS 1.2 context.
  static constexpr char const* cBroaderCiphersCString = kBroaderTLSCiphersText;
  // Every TLS 1.3 suite, in OpenSSL's names; the reference list of SplitTLSCiphers.
  static constexpr char const* cAllTLS13CiphersCString = kAllTLS13SuitesText;
  static constexpr std::string_view cAllTLS13CipherList = kAllTLS13SuitesText;
  static constexpr std::string_view cDefaultCiphersWithRSA = "HIGH+aRSA";
  // The shape of a cipher list, for callers that want to check one before storing it.
  static constexpr std::string_view cRegExMatchPattern = "^[!+_a-zA-Z0-9.@-]+(:[!+_a-zA-Z0-9.@-]+)*$";

  // Holds cDefaultCiphersCString. Throws PthreadError when the lock cannot be made.
  TLSCipherList();
  ~TLSCipherList();
  TLSCipherList(TLSCipherList const&) = delete;
  TLSCipherList& operator=(TLSCipherList const&) = delete;

  // Replaces the list; an empty text stands for cDefaultCiphersCString. Lock failures throw
  // PthreadError.
  void SetCipherList(UStringRef<UTF8> const& list);
  // A copy of the list in the local 8-bit code page, zero-terminated for OpenSSL.
  AutoNullTerminated<Local8Bit> GetCipherString() const;
  // A copy of the list in UTF-8.
  AutoUString<UTF8> GetCipherList() const;

  static TLSCipherList gTLSCipherList;

 private:
  mutable pthread_rwlock_t m_lock;
  CopiedUString<Local8Bit> m_list;
};

// Divides a list at ":" into the tokens that are TLS 1.3 suite names (compared byte for byte)
// and all the others, each part in the list's order and joined with ":" again: first the
// TLS 1.2 ciphers, second the TLS 1.3 suites. A part without tokens is the empty text.
std::pair<AutoNullTerminated<Local8Bit>, AutoNullTerminated<Local8Bit>> SplitTLSCiphers(
    AutoNullTerminated<Local8Bit> const& list);

// The names of the ciphers an SSL object made from the context supports, in OpenSSL's order;
// empty for a null context. The HTTP server logs them.
std::vector<CopiedUString<UTF8>> GetSupportedTLSCiphers(ssl_ctx_st* context);
// The names of all ciphers of an SSL object made from the context; empty for a null context.
// The views point into OpenSSL's static cipher tables.
std::vector<std::string_view> GetAllTLSCiphers(ssl_ctx_st* context);
