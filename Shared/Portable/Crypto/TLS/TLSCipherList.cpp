/*
 * Keeps the process-wide cipher list behind a read-write lock and works on cipher names. Writers
 * swap in a converted text and readers take copies, so no caller holds a reference into the
 * guarded string. SplitTLSCiphers divides a list by comparing its tokens with the fixed TLS 1.3
 * names. The two listing functions make a temporary SSL object from a context and ask it for its
 * ciphers.
 */
#include "Crypto/TLS/TLSCipherList.h"

#include <openssl/ssl.h>

#include "Core/Owned.h"
#include "Core/ReadWriteLockGuards.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

// Constructed by this file's static initialiser; the constants it reads are constant, hence
// ready before any initialiser runs.
TLSCipherList TLSCipherList::gTLSCipherList;

namespace {

// Frees the stack alone and not its elements, which belong to OpenSSL.
struct DisposeCipherStack {
  void operator()(STACK_OF(SSL_CIPHER) * stack) const noexcept { sk_SSL_CIPHER_free(stack); }
};

UStringRef<Local8Bit> LocalRef(std::string_view text) {
  return UStringRef<Local8Bit>(text.data(), text.data() + text.size());
}

}  // namespace

TLSCipherList::TLSCipherList() : m_list(LocalRef(cDefaultCipherList)) {
  ThrowPthreadError(::pthread_rwlock_init(&m_lock, nullptr));
}

TLSCipherList::~TLSCipherList() { (void)::pthread_rwlock_destroy(&m_lock); }

void TLSCipherList::SetCipherList(UStringRef<UTF8> const& list) {
  // Converted before the lock is taken, so readers wait only for the swap.
  CopiedUString<Local8Bit> replacement =
      list.empty() ? CopiedUString<Local8Bit>(LocalRef(cDefaultCipherList)) : CopiedUString<Local8Bit>(MacintoshPlatform::ToLocal8Bit(list));
  // Declared after the replacement and so destroyed before it: the old text, which the swap moves
  // there, is freed once the lock is released.
  WriteLockAquisition const hold(m_lock);
  m_list.swap(replacement);
}

AutoNullTerminated<Local8Bit> TLSCipherList::GetCipherString() const {
  ReadLockAquisition const hold(m_lock);
  // The result is built before the guard's destructor runs, so the list is read under the lock.
  return AutoNullTerminated<Local8Bit>(m_list.Ref(), false);
}

AutoUString<UTF8> TLSCipherList::GetCipherList() const {
  CopiedUString<Local8Bit> copy;
  {
    // The inner block ends the lock before the conversion to UTF-8, so a writer waits only for the
    // copy.
    ReadLockAquisition const hold(m_lock);
    copy = m_list.Ref();
  }
  return MacintoshPlatform::ToUTF8(copy.Ref());
}

// For example, "HIGH:TLS_AES_128_GCM_SHA256:!PSK" gives "HIGH:!PSK" and "TLS_AES_128_GCM_SHA256".
// The tokens are views into the given list, which must stay alive until Join has made the two
// results.
std::pair<AutoNullTerminated<Local8Bit>, AutoNullTerminated<Local8Bit>> SplitTLSCiphers(
    AutoNullTerminated<Local8Bit> const& list) {
  UStringRef<Local8Bit> const colon = LocalRef(":");
  std::vector<UStringRef<Local8Bit>> const tokens = Split(list.Ref(), colon, false, false);
  std::vector<UStringRef<Local8Bit>> const tls13Names =
      Split(LocalRef(TLSCipherList::cAllTLS13CipherList), colon, false, false);

  std::vector<UStringRef<Local8Bit>> tls12;
  std::vector<UStringRef<Local8Bit>> tls13;
  for (UStringRef<Local8Bit> const& token : tokens) {
    bool isTLS13 = false;
    for (UStringRef<Local8Bit> const& name : tls13Names) {
      if (AsStringView(token) == AsStringView(name)) {
        isTLS13 = true;
        break;
      }
    }
    (isTLS13 ? tls13 : tls12).push_back(token);
  }
  return {AutoNullTerminated<Local8Bit>(Join(tls12, colon), false),
          AutoNullTerminated<Local8Bit>(Join(tls13, colon), false)};
}

std::vector<CopiedUString<UTF8>> GetSupportedTLSCiphers(ssl_ctx_st* context) {
  std::vector<CopiedUString<UTF8>> names;
  if (context == nullptr) return names;
  OwnedSSL const ssl(CreateSSL(context));
  // The stack is the caller's; its ciphers are OpenSSL's static tables.
  Owned<STACK_OF(SSL_CIPHER)*, DisposeCipherStack> const stack(SSL_get1_supported_ciphers(ssl.Get()));
  STACK_OF(SSL_CIPHER)* const ciphers = stack.Get();
  // OpenSSL returns null when there is no cipher to report; the result is then empty, as for a
  // null context.
  if (ciphers == nullptr) return names;
  int const count = sk_SSL_CIPHER_num(ciphers);
  names.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    char const* const name = SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
    names.emplace_back(UTF8Ref(name));
  }
  return names;
}

std::vector<std::string_view> GetAllTLSCiphers(ssl_ctx_st* context) {
  std::vector<std::string_view> names;
  if (context == nullptr) return names;
  OwnedSSL const ssl(CreateSSL(context));
  // No count is asked for: SSL_get_cipher_list returns null for the first index past the end of
  // the list, which ends the loop.
  for (int i = 0;; ++i) {
    char const* const name = SSL_get_cipher_list(ssl.Get(), i);
    if (name == nullptr) break;
    names.emplace_back(name);
  }
  return names;
}
