/*
 * Builds, signs, searches and codes revocation lists, and defines an ASN.1 type for a list's body
 * on its own. A new list is filled by the setters and AddX509_REVOKED, sorted, and signed last,
 * because the signature covers the rest. A decoded body keeps its received bytes, so code that
 * changes its fields must call MarkModified before encoding. Stacks are coded by the zln_x509
 * functions, which are given the ASN.1 item and, for reading, FreeList.
 */
#include "Crypto/X509/X509RevocationLists.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>

#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/X509/X509StackCoding.h"

// The optional fields version, nextUpdate, revoked and extensions are null when absent. While enc
// is not marked modified, its saved bytes are written instead of the fields.
struct X509_crl_info_st {
  ASN1_INTEGER* version;
  X509_ALGOR* sig_alg;
  X509_NAME* issuer;
  ASN1_TIME* lastUpdate;
  ASN1_TIME* nextUpdate;
  STACK_OF(X509_REVOKED) * revoked;
  STACK_OF(X509_EXTENSION) * extensions;
  ASN1_ENCODING enc;
};
typedef struct X509_crl_info_st X509_CRL_INFO_LEGACY;
DECLARE_ASN1_FUNCTIONS(X509_CRL_INFO_LEGACY)

ASN1_SEQUENCE_enc(X509_CRL_INFO_LEGACY, enc, 0) =
    {
        ASN1_OPT(X509_CRL_INFO_LEGACY, version, ASN1_INTEGER),
        ASN1_SIMPLE(X509_CRL_INFO_LEGACY, sig_alg, X509_ALGOR),
        ASN1_SIMPLE(X509_CRL_INFO_LEGACY, issuer, X509_NAME),
        ASN1_SIMPLE(X509_CRL_INFO_LEGACY, lastUpdate, ASN1_TIME),
        ASN1_OPT(X509_CRL_INFO_LEGACY, nextUpdate, ASN1_TIME),
        ASN1_SEQUENCE_OF_OPT(X509_CRL_INFO_LEGACY, revoked, X509_REVOKED),
        ASN1_EXP_SEQUENCE_OF_OPT(X509_CRL_INFO_LEGACY, extensions, X509_EXTENSION, 0),
} ASN1_SEQUENCE_END_enc(X509_CRL_INFO_LEGACY, X509_CRL_INFO_LEGACY)

        IMPLEMENT_ASN1_FUNCTIONS(X509_CRL_INFO_LEGACY)

            typedef STACK_OF(X509_CRL) X509_CRLStack;
// Encoded as a SET OF under context tag 1, so an empty stack is the two bytes A1 00. DER sorts set
// members by their encodings, so lists may come back in another order than they had in the stack.
DECLARE_ASN1_FUNCTIONS(X509_CRLStack)

ASN1_ITEM_TEMPLATE(X509_CRLStack) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF | ASN1_TFLG_IMPTAG |
                                                              ASN1_TFLG_CONTEXT,
                                                          1, X509_CRLStack, X509_CRL)
    ASN1_ITEM_TEMPLATE_END(X509_CRLStack)

        IMPLEMENT_ASN1_FUNCTIONS(X509_CRLStack)

            void DisposeX509_CRL_INFO(X509_crl_info_st * body) {
  X509_CRL_INFO_LEGACY_free(body);
}

ASN1_ITEM const* X509_CRL_INFOItem() { return ASN1_ITEM_rptr(X509_CRL_INFO_LEGACY); }

X509_NAME* IssuerName(X509_CRL_INFO_LEGACY* body) { return body ? body->issuer : nullptr; }

// A failed step clears ok, which skips the later copies and ends in one throw; the owner then
// frees the half-filled body. Name, time and entries are copied, so the body does not depend on
// the list's lifetime.
AutoX509_CRL_INFO MakeEmbeddedBody(X509_CRL* crl) {
  AutoX509_CRL_INFO body(X509_CRL_INFO_LEGACY_new());
  if (body.IsEmpty() || !crl) throw CreateX509_CRL_Failed();
  X509_CRL_INFO_LEGACY* const b = body.Get();
  b->version = ASN1_INTEGER_new();
  bool ok = b->version && ASN1_INTEGER_set(b->version, X509_CRL_get_version(crl)) &&
            X509_ALGOR_set0(b->sig_alg, OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL, nullptr);
  X509_NAME* const issuer = X509_CRL_get_issuer(crl);
  ok = ok && issuer && X509_NAME_set(&b->issuer, issuer);
  ASN1_TIME const* const lastUpdate = X509_CRL_get0_lastUpdate(crl);
  if (ok && lastUpdate) {
    // The new body already holds an empty time, which would leak if the pointer were just
    // overwritten. A failed duplicate leaves null here, so nothing is freed twice.
    ASN1_TIME_free(b->lastUpdate);
    b->lastUpdate = ASN1_STRING_dup(lastUpdate);
    ok = b->lastUpdate != nullptr;
  }
  STACK_OF(X509_REVOKED)* const entries = X509_CRL_get_REVOKED(crl);
  if (ok && entries) {
    b->revoked = sk_X509_REVOKED_deep_copy(entries, X509_REVOKED_dup, X509_REVOKED_free);
    ok = b->revoked != nullptr;
  }
  if (!ok) throw CreateX509_CRL_Failed();
  MarkModified(b);
  return body;
}

// Decoding saves the received bytes in enc, and encoding would copy them out whatever the fields
// now say. The flag makes the encoder build the DER from the fields.
void MarkModified(X509_CRL_INFO_LEGACY* body) {
  if (body) body->enc.modified = 1;
}

namespace {

void FreeList(void* crl) { X509_CRL_free(static_cast<X509_CRL*>(crl)); }

// A null list counts as having none: its size is reported as -1 and the loop does not run.
bool HasCriticalExtension(STACK_OF(X509_EXTENSION) const* extensions) {
  for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
    if (X509_EXTENSION_get_critical(sk_X509_EXTENSION_value(extensions, i))) return true;
  }
  return false;
}

OPENSSL_STACK* Generic(STACK_OF(X509_CRL) * stack) { return reinterpret_cast<OPENSSL_STACK*>(stack); }

}  // namespace

AutoX509_CRL CreateX509_CRL() {
  X509_CRL* const crl = X509_CRL_new();
  if (!crl) throw CreateX509_CRL_Failed();
  return AutoX509_CRL(crl);
}

AutoX509_CRL DuplicateX509_CRL(X509_CRL* crl) {
  X509_CRL* const copy = crl ? X509_CRL_dup(crl) : nullptr;
  if (!copy) throw DuplicateX509_CRL_Failed();
  return AutoX509_CRL(copy);
}

void SetIssuerName(X509_CRL* crl, X509_NAME* name) {
  if (!crl || X509_CRL_set_issuer_name(crl, name) != 1) throw SetCRLIssuerName_Failed();
}

void SetLastUpdate(X509_CRL* crl, ASN1_TIME* time) {
  if (!crl || X509_CRL_set1_lastUpdate(crl, time) != 1) throw SetCRLLastUpdate_Failed();
}

void SetNextUpdate(X509_CRL* crl, ASN1_TIME* time) {
  if (!crl || X509_CRL_set1_nextUpdate(crl, time) != 1) throw SetCRLNextUpdate_Failed();
}

// OpenSSL gives null for a missing, repeated or undecodable extension, so these cases look alike
// to the caller. The mark drops errors that decoding may leave in the queue.
AutoAuthorityKeyID KeyIDExtension(X509_CRL* crl) {
  if (!crl) return AutoAuthorityKeyID();
  ERR_set_mark();
  auto* const keyID = static_cast<AUTHORITY_KEYID*>(
      X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, nullptr, nullptr));
  ERR_pop_to_mark();
  return AutoAuthorityKeyID(keyID);
}

void AddExtension(X509_CRL* crl, X509_EXTENSION* extension) {
  if (!crl || !extension || X509_CRL_add_ext(crl, extension, -1) != 1) throw AddCRLExtension_Failed();
}

void DeleteExtensionsByNID(X509_CRL* crl, int nid) {
  if (!OBJ_nid2obj(nid)) throw DeleteCRLExtensionsByNID_Failed();
  // Goes from the end because a deletion shifts the later extensions down. With matches at 1 and 2
  // of three, an upward loop would delete 1, find the second match moved to 1 and step past it.
  for (int i = X509_CRL_get_ext_count(crl) - 1; i >= 0; --i) {
    if (OBJ_obj2nid(X509_EXTENSION_get_object(X509_CRL_get_ext(crl, i))) != nid) continue;
    X509_EXTENSION_free(X509_CRL_delete_ext(crl, i));
  }
}

void AddX509_REVOKED(X509_CRL* crl, AutoX509_REVOKED entry) {
  if (!crl || entry.IsEmpty() || X509_CRL_add0_revoked(crl, entry.Get()) != 1) throw AddX509_REVOKED_Failed();
  // The list takes over the pointer only when the add succeeds. Releasing earlier would leak the
  // entry on failure; not releasing would free it twice.
  entry.Release();
}

void Sort(X509_CRL* crl) {
  if (!crl || X509_CRL_sort(crl) != 1) throw SortCRL_Failed();
}

void Sign(X509_CRL* crl, EVP_PKEY* key, EVP_MD const* digest) {
  if (!crl || !key || X509_CRL_sign(crl, key, digest) <= 0) throw SignCRL_Failed();
}

bool IsSignedBy(X509_CRL* crl, EVP_PKEY* key) {
  if (!crl || !key) return false;
  ERR_set_mark();
  // A wrong signature gives 0 and an error a negative number; both mean false, and the errors of a
  // failed trial are dropped.
  bool const verified = X509_CRL_verify(crl, key) > 0;
  ERR_pop_to_mark();
  return verified;
}

// Runs the cheap tests before the signature check. Names compare by X509_NAME_cmp, so the table of
// equivalent subjects plays no part here.
X509* FindIssuingCertificate(X509_CRL* crl, STACK_OF(X509) * certificates) {
  if (!crl) return nullptr;
  X509_NAME* const issuer = X509_CRL_get_issuer(crl);
  AutoAuthorityKeyID const keyID = KeyIDExtension(crl);
  ASN1_OCTET_STRING const* const wanted = keyID.IsEmpty() ? nullptr : keyID.Get()->keyid;
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    X509* const candidate = sk_X509_value(certificates, i);
    if (!candidate || X509_NAME_cmp(X509_get_subject_name(candidate), issuer) != 0) continue;
    if (wanted) {
      ERR_set_mark();
      // Purpose -1 tests no purpose; the call makes OpenSSL decode and cache the extensions that
      // hold the subject key identifier.
      X509_check_purpose(candidate, -1, 0);
      ERR_pop_to_mark();
      ASN1_OCTET_STRING const* const own = X509_get0_subject_key_id(candidate);
      // Only two identifiers that differ rule a candidate out. One without an identifier goes on
      // to the signature test.
      if (own && ASN1_OCTET_STRING_cmp(own, wanted) != 0) continue;
    }
    AutoEVP_PKEY const key = GetPublicKey(candidate);
    if (key.IsEmpty() || !IsSignedBy(crl, key.Get())) continue;
    return candidate;
  }
  return nullptr;
}

bool ShouldReplace(X509_CRL* candidate, X509_CRL* present) {
  // The candidate's time is read in its own try, so when both times are unreadable the answer is
  // false and the present list stays. The later comparison is strict, so equal times also keep the
  // present list.
  TimeObject candidateTime;
  try {
    candidateTime = ReadASN1_TIME(candidate ? X509_CRL_get0_lastUpdate(candidate) : nullptr);
  } catch (InvalidASN1_TIME const&) {
    return false;
  }
  try {
    TimeObject const presentTime = ReadASN1_TIME(present ? X509_CRL_get0_lastUpdate(present) : nullptr);
    return presentTime < candidateTime;
  } catch (InvalidASN1_TIME const&) {
    return true;
  }
}

std::uint64_t X509_CRLWrittenSizeBound(X509_CRL* crl) {
  int const length = crl ? i2d_X509_CRL(crl, nullptr) : 0;
  return length > 0 ? std::uint64_t(length) : 0;
}

void WriteX509_CRL(Buffer& buffer, X509_CRL* crl) {
  std::uint64_t const length = X509_CRLWrittenSizeBound(crl);
  if (length == 0 || buffer.RoomLength() < length) return;
  unsigned char* cursor = buffer.Cursor();
  if (i2d_X509_CRL(crl, &cursor) > 0) buffer.AdvanceTo(cursor);
}

void ReadX509_CRL(ConstBuffer& input, AutoX509_CRL& crl) {
  if (input.RemainingLength() > std::uint64_t(LONG_MAX)) throw ReadX509_CRLFailed();
  unsigned char const* cursor = input.Cursor();
  X509_CRL* const decoded = d2i_X509_CRL(nullptr, &cursor, long(input.RemainingLength()));
  if (!decoded) throw ReadX509_CRLFailed();
  crl.Reset(decoded);
  // The cursor stands just after the one list decoded, so bytes that follow it stay in the input
  // for the next read.
  input.AdvanceTo(cursor);
}

AutoX509_REVOKED CreateX509_REVOKED() {
  X509_REVOKED* const entry = X509_REVOKED_new();
  if (!entry) throw CreateX509_REVOKED_Failed();
  return AutoX509_REVOKED(entry);
}

void SetSerialNumber(X509_REVOKED* entry, ASN1_INTEGER* serial) {
  if (!entry || X509_REVOKED_set_serialNumber(entry, serial) != 1) throw SetX509_REVOKEDSerialNumber_Failed();
}

void SetRevocationDate(X509_REVOKED* entry, ASN1_TIME* time) {
  if (!entry || X509_REVOKED_set_revocationDate(entry, time) != 1)
    throw SetX509_REVOKEDRevocationDate_Failed();
}

bool RevokesSerialNumber(STACK_OF(X509_REVOKED) * entries, STACK_OF(X509_EXTENSION) const* extensions,
                         ASN1_INTEGER* serial) {
  if (!serial) return false;
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    X509_REVOKED const* const entry = sk_X509_REVOKED_value(entries, i);
    ASN1_INTEGER const* const number = entry ? X509_REVOKED_get0_serialNumber(entry) : nullptr;
    if (!number || ASN1_INTEGER_cmp(number, serial) != 0) continue;
    // The first entry with the serial number decides, and later ones are not looked at. A critical
    // extension in the list or the entry gives false although the number was found.
    return !HasCriticalExtension(extensions) && !HasCriticalExtension(X509_REVOKED_get0_extensions(entry));
  }
  return false;
}

bool RevokesSerialNumber(X509_crl_info_st* body, ASN1_INTEGER* serial) {
  if (!body) return false;
  return RevokesSerialNumber(body->revoked, body->extensions, serial);
}

AutoX509_CRL_INFO ReadX509_CRL_INFO(ConstData der) {
  if (der.size() > std::uint64_t(LONG_MAX)) throw ReadX509_CRLFailed();
  unsigned char const* cursor = der.begin();
  X509_crl_info_st* const body = d2i_X509_CRL_INFO_LEGACY(nullptr, &cursor, long(der.size()));
  if (!body) throw ReadX509_CRLFailed();
  return AutoX509_CRL_INFO(body);
}

std::string WriteX509_CRL_INFO(X509_crl_info_st* body) {
  unsigned char* der = nullptr;
  // Starting from a null pointer, OpenSSL allocates the output, which is released with
  // OPENSSL_free after the copy. A null body or a failed encoding gives an empty string.
  int const length = body ? i2d_X509_CRL_INFO_LEGACY(body, &der) : -1;
  if (length < 0) return std::string();
  std::string out(reinterpret_cast<char const*>(der), std::size_t(length));
  OPENSSL_free(der);
  return out;
}

AutoX509_CRLStack CreateX509_CRLStack() {
  STACK_OF(X509_CRL)* const stack = sk_X509_CRL_new_null();
  if (!stack) throw CreateX509_CRLStackFailed();
  return AutoX509_CRLStack(stack);
}

AutoX509_CRLStack DuplicateX509_CRLStack(STACK_OF(X509_CRL) * stack) {
  AutoX509_CRLStack copy = CreateX509_CRLStack();
  // A null stack has size -1 and gives an empty copy. If one duplicate fails, the owner frees
  // those already made.
  for (int i = 0; i < sk_X509_CRL_num(stack); ++i)
    AddX509_CRL(copy, DuplicateX509_CRL(sk_X509_CRL_value(stack, i)));
  return copy;
}

void AddX509_CRL(AutoX509_CRLStack& stack, AutoX509_CRL crl) {
  // The push returns the new count, so adding to a stack of two gives 3. The owner lets go only
  // after that success.
  if (stack.IsEmpty() || crl.IsEmpty() || sk_X509_CRL_push(stack.Get(), crl.Get()) <= 0)
    throw AddX509_CRLFailed();
  crl.Release();
}

AutoX509_CRL RemoveX509_CRL(AutoX509_CRLStack& stack, X509_CRL* crl) {
  for (int i = 0; crl && i < sk_X509_CRL_num(stack.Get()); ++i) {
    // Deleting takes the list out without freeing it, and the returned owner becomes responsible
    // for it. A null pointer ends in the throw.
    if (sk_X509_CRL_value(stack.Get(), i) == crl) return AutoX509_CRL(sk_X509_CRL_delete(stack.Get(), i));
  }
  throw RemoveX509_CRLFailed();
}

std::uint64_t X509_CRLStackWrittenSizeBound(STACK_OF(X509_CRL) * stack) {
  return zln_x509::StackWrittenSize(Generic(stack), ASN1_ITEM_rptr(X509_CRLStack));
}

void WriteX509_CRLStack(Buffer& buffer, STACK_OF(X509_CRL) * stack) {
  // Too little room writes nothing and raises no error, so the caller sizes the buffer with
  // X509_CRLStackWrittenSizeBound beforehand.
  zln_x509::WriteStack(buffer, Generic(stack), ASN1_ITEM_rptr(X509_CRLStack));
}

std::string WriteX509_CRLStackString(STACK_OF(X509_CRL) * stack) {
  std::string out;
  if (!zln_x509::WriteStackString(out, Generic(stack), ASN1_ITEM_rptr(X509_CRLStack))) {
    throw WriteX509_CRLStackFailed();
  }
  return out;
}

void ReadX509_CRLStack(ConstBuffer& input, STACK_OF(X509_CRL) * stack) {
  if (!zln_x509::ReadStack(input, Generic(stack), ASN1_ITEM_rptr(X509_CRLStack), FreeList)) {
    throw ReadX509_CRLStackFailed();
  }
}
