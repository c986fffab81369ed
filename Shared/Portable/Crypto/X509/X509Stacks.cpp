#include "Crypto/X509/X509Stacks.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <set>

#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509StackCoding.h"

typedef STACK_OF(X509) X509Stack;
DECLARE_ASN1_FUNCTIONS(X509Stack)

ASN1_ITEM_TEMPLATE(X509Stack) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF | ASN1_TFLG_IMPTAG | ASN1_TFLG_CONTEXT,
                                                      1, X509_stack, X509) ASN1_ITEM_TEMPLATE_END(X509Stack)

    IMPLEMENT_ASN1_FUNCTIONS(X509Stack)

ASN1_ITEM const* X509StackItem() { return ASN1_ITEM_rptr(X509Stack); }


        namespace {
  // The extra reference PushX509 takes: given up again unless the push handed it to the stack.
  class X509SafeUpref {
   public:
    explicit X509SafeUpref(X509* certificate) : m_certificate(certificate) {
      if (!certificate || X509_up_ref(certificate) != 1) throw PushX509Failed();
    }
    ~X509SafeUpref() {
      if (m_certificate) X509_free(m_certificate);
    }
    X509SafeUpref(X509SafeUpref const&) = delete;
    X509SafeUpref& operator=(X509SafeUpref const&) = delete;
    void Release() { m_certificate = nullptr; }

   private:
    X509* m_certificate;
  };

  void FreeCertificate(void* certificate) { X509_free(static_cast<X509*>(certificate)); }

}  // namespace

AutoX509Stack CreateX509Stack() {
  STACK_OF(X509)* const stack = sk_X509_new_null();
  if (!stack) throw CreateX509StackFailed();
  return AutoX509Stack(stack);
}

void PushX509(AutoX509Stack& stack, X509* certificate) {
  X509SafeUpref reference(certificate);
  if (stack.IsEmpty() || sk_X509_push(stack.Get(), certificate) <= 0) throw PushX509Failed();
  reference.Release();
}

void PushX509(AutoX509Stack& stack, STACK_OF(X509) * others) {
  for (int i = 0; i < sk_X509_num(others); ++i) {
    if (X509* const certificate = sk_X509_value(others, i)) PushX509(stack, certificate);
  }
}

AutoX509 PopX509(AutoX509Stack& stack) {
  if (stack.IsEmpty() || sk_X509_num(stack.Get()) <= 0) throw PopX509Failed();
  return AutoX509(sk_X509_pop(stack.Get()));
}

AutoX509Stack DuplicateX509Stack(STACK_OF(X509) * stack) {
  AutoX509Stack copy = CreateX509Stack();
  PushX509(copy, stack);
  return copy;
}

AutoX509Stack Merge(STACK_OF(X509) * first, STACK_OF(X509) * second) {
  AutoX509Stack merged = CreateX509Stack();
  PushX509(merged, first);
  PushX509(merged, second);
  return merged;
}

AutoX509Stack MergeDistinct(STACK_OF(X509) * first, STACK_OF(X509) * second) {
  auto const before = [](X509* a, X509* b) { return X509_cmp(a, b) < 0; };
  std::set<X509*, decltype(before)> distinct(before);
  for (STACK_OF(X509)* const stack : {first, second}) {
    for (int i = 0; i < sk_X509_num(stack); ++i) {
      if (X509* const certificate = sk_X509_value(stack, i)) distinct.insert(certificate);
    }
  }
  AutoX509Stack merged = CreateX509Stack();
  for (X509* const certificate : distinct) PushX509(merged, certificate);
  return merged;
}

X509* FindIssuerCertificate(STACK_OF(X509) * stack, X509* certificate) {
  if (!stack || !certificate) throw FindIssuerCertificateFailed();
  for (int i = 0; i < sk_X509_num(stack); ++i) {
    X509* const candidate = sk_X509_value(stack, i);
    if (candidate && X509_check_issued(candidate, certificate) == X509_V_OK) return candidate;
  }
  throw FindIssuerCertificateFailed();
}

bool AddOrReplaceCertificate(AutoX509Stack& stack, X509* certificate) {
  for (int i = 0; i < sk_X509_num(stack.Get()); ++i) {
    if (X509_cmp(sk_X509_value(stack.Get(), i), certificate) == 0) return false;
  }
  PushX509(stack, certificate);
  return true;
}

AutoX509 GetCertAsStrongRefAt(STACK_OF(X509) * stack, int index) {
  if (index < 0 || index >= sk_X509_num(stack)) throw InvalidIndexForX509Stack();
  X509* const certificate = sk_X509_value(stack, index);
  if (!certificate || X509_up_ref(certificate) != 1) throw GetCertAsStrongRefAtFailed();
  return AutoX509(certificate);
}

AutoX509Stack PEMReadOneOrMoreX509(BIO* bio) {
  AutoX509Stack stack = CreateX509Stack();
  AutoX509 const first = PEMReadX509(bio);
  PushX509(stack, first.Get());
  while (!BIO_eof(bio)) {
    AutoX509 const next = PEMTryReadX509(bio);
    if (next.IsEmpty()) break;
    PushX509(stack, next.Get());
  }
  return stack;
}

std::uint64_t X509StackWrittenSizeBound(STACK_OF(X509) * stack) {
  return zln_x509::StackWrittenSize(reinterpret_cast<OPENSSL_STACK*>(stack), ASN1_ITEM_rptr(X509Stack));
}

void WriteX509Stack(Buffer& buffer, STACK_OF(X509) * stack) {
  zln_x509::WriteStack(buffer, reinterpret_cast<OPENSSL_STACK*>(stack), ASN1_ITEM_rptr(X509Stack));
}

void ReadX509Stack(ConstBuffer& input, STACK_OF(X509) * stack) {
  if (!zln_x509::ReadStack(input, reinterpret_cast<OPENSSL_STACK*>(stack), ASN1_ITEM_rptr(X509Stack),
                           FreeCertificate)) {
    throw ReadX509StackFailed();
  }
}

std::string WriteX509StackString(STACK_OF(X509) * stack) {
  std::string out;
  zln_x509::WriteStackString(out, reinterpret_cast<OPENSSL_STACK*>(stack), ASN1_ITEM_rptr(X509Stack));
  return out;
}
