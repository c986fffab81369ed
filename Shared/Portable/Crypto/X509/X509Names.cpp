/*
 * Wraps OpenSSL's name and request calls so that results come back in owners and a failed call
 * becomes an exception. A request is filled by the setters and then signed; signing comes last
 * because the signature covers the version, subject and key. Lookups report an absent entry or
 * extension as an empty result instead of throwing.
 */
#include "Crypto/X509/X509Names.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

#include "Crypto/Keys/Keys.h"

AutoX509_NAME CreateX509_NAME() {
  X509_NAME* const name = X509_NAME_new();
  if (!name) throw CreateX509_NAME_Failed();
  return AutoX509_NAME(name);
}

void AddEntry(X509_NAME* name, int nid, UStringRef<USAscii> const& value, int set) {
  ConstData const bytes(value);
  // OpenSSL takes the length as an int and measures the text itself when given -1. Without the
  // limit, a size of 4294967295 would turn into -1 and the text would be read up to a zero byte.
  if (!name || bytes.size() > std::uint64_t(INT_MAX) ||
      X509_NAME_add_entry_by_NID(name, nid, MBSTRING_ASC, bytes.begin(), int(bytes.size()), -1, set) != 1) {
    throw AddX509_NAME_Entry_Failed();
  }
}

ConstData FirstNameEntry(X509_NAME* name, int nid) {
  if (!name) return ConstData();
  int const index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return ConstData();
  ASN1_STRING const* const value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  if (!value) return ConstData();
  return ConstData(ASN1_STRING_get0_data(value), std::size_t(ASN1_STRING_length(value)));
}

bool CanCreateASCIIOnlySubjectNames() {
  AutoX509_NAME const name = CreateX509_NAME();
  // Both letters belong to the PrintableString set, so another type, such as UTF8String under a
  // UTF-8-only mask, means the mask rules it out. The answer holds until the mask is changed.
  static unsigned char const text[] = {'F', 'T'};
  AddEntry(name.Get(), NID_commonName, UStringRef<USAscii>(text, text + 2), 0);
  ASN1_STRING const* const value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.Get(), 0));
  return value && ASN1_STRING_type(value) == V_ASN1_PRINTABLESTRING;
}

AutoX509_REQ CreateX509_REQ() {
  X509_REQ* const request = X509_REQ_new();
  if (!request) throw CreateX509_REQFailed();
  return AutoX509_REQ(request);
}

void SetVersion(X509_REQ* request, long version) {
  if (!request || X509_REQ_set_version(request, version) != 1) throw SetX509_REQVersion_Failed();
}

void SetSubjectName(X509_REQ* request, X509_NAME* name) {
  if (!request || X509_REQ_set_subject_name(request, name) != 1) throw SetX509_REQSubjectName_Failed();
}

void SetPublicKey(X509_REQ* request, EVP_PKEY* key) {
  if (!request || X509_REQ_set_pubkey(request, key) != 1) throw SetX509_REQPublicKey_Failed();
}

void Sign(X509_REQ* request, EVP_PKEY* key, EVP_MD const* digest) {
  // X509_REQ_sign returns the signature's length, not 1, hence the test for a positive result.
  if (!request || !key || X509_REQ_sign(request, key, digest) <= 0) throw SignX509_REQ_Failed();
}

AutoX509_REQ PEMReadX509_REQ(BIO* bio) {
  X509_REQ* const request = bio ? PEM_read_bio_X509_REQ(bio, nullptr, NoPEMPassword, nullptr) : nullptr;
  if (!request) throw PEMReadX509_REQ_Failed();
  return AutoX509_REQ(request);
}

AutoX509Extension SubjectAltNameExtension(X509_REQ* request) {
  if (!request) return AutoX509Extension();
  ERR_set_mark();
  // This local stack frees the decoded extensions on return, so the result has to be a copy. The
  // mark drops errors raised while decoding.
  AutoX509ExtensionStack const extensions(X509_REQ_get_extensions(request));
  ERR_pop_to_mark();
  return CopyOfFirstExtension(extensions.Get(), NID_subject_alt_name);
}

AutoX509Extension CopyOfFirstExtension(STACK_OF(X509_EXTENSION) const* extensions, int nid) {
  if (!extensions) return AutoX509Extension();
  int const index = X509v3_get_ext_by_NID(extensions, nid, -1);
  if (index < 0) return AutoX509Extension();
  X509_EXTENSION* const copy = X509_EXTENSION_dup(X509v3_get_ext(extensions, index));
  if (!copy) throw DuplicateX509Extension_Failed();
  return AutoX509Extension(copy);
}
