#include "Crypto/PKCS7/PKCS7Extensions.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

#include "Crypto/ASN1/ASN1Values.h"

namespace {

struct FreeGeneralNames {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

void AppendDNSName(GENERAL_NAMES* names, UStringRef<UTF8> const& text) {
  // On this platform the local 8-bit form of a text is its UTF-8 bytes unchanged.
  if (text.SizeInBytes() > std::uint64_t(INT_MAX)) throw MakeX509Extension_Failed();
  ASN1_IA5STRING* const ia5 = ASN1_IA5STRING_new();
  if (!ia5) throw MakeX509Extension_Failed();
  if (!ASN1_STRING_set(ia5, text.begin(), int(text.SizeInBytes()))) {
    ASN1_IA5STRING_free(ia5);
    throw MakeX509Extension_Failed();
  }
  GENERAL_NAME* const name = GENERAL_NAME_new();
  if (!name) {
    ASN1_IA5STRING_free(ia5);
    throw MakeX509Extension_Failed();
  }
  GENERAL_NAME_set0_value(name, GEN_DNS, ia5);
  if (sk_GENERAL_NAME_push(names, name) <= 0) {
    GENERAL_NAME_free(name);
    throw MakeX509Extension_Failed();
  }
}

template <typename Texts>
AutoX509Extension AltNamesExtension(Texts const& texts) {
  std::unique_ptr<GENERAL_NAMES, FreeGeneralNames> const names(sk_GENERAL_NAME_new_null());
  if (!names) throw MakeX509Extension_Failed();
  for (auto const& text : texts) AppendDNSName(names.get(), text);
  return AutoX509Extension(X509V3_EXT_i2d(NID_subject_alt_name, 0, names.get()));
}

}  // namespace

int RegisterX509ExtensionType(X509V3_EXT_METHOD* method) {
  if (!method || !X509V3_EXT_add(method)) throw RegisterX509ExtensionType_Failed();
  return method->ext_nid;
}

AutoX509Extension MakeX509Extension(int nid, bool critical, void* value) {
  X509_EXTENSION* const extension = X509V3_EXT_i2d(nid, critical ? 1 : 0, value);
  if (!extension) throw MakeX509Extension_Failed();
  return AutoX509Extension(extension);
}

AutoX509Extension MakeX509Extension(AUTHORITY_KEYID* keyID) {
  return MakeX509Extension(NID_authority_key_identifier, false, keyID);
}

AutoX509Extension MakeKeyUsageExtension(unsigned long bits) {
  AutoASN1BitString const usage = NewASN1BitString();
  for (int bit = 63; bit >= 0; --bit) {
    if (bits & (1UL << bit)) SetBit(usage.Get(), unsigned(bit), true);
  }
  return MakeX509Extension(NID_key_usage, true, usage.Get());
}

AutoX509Extension MakeDNSAltSubjectNameExtension(UStringRef<UTF8> const& name) {
  UStringRef<UTF8> const names[] = {name};
  return AltNamesExtension(names);
}

AutoX509Extension MakeDNSAltSubjectNameExtension(std::vector<CopiedUString<UTF8>> const& names) {
  return AltNamesExtension(names);
}

AutoX509Extension DuplicateX509Extension(X509_EXTENSION* extension) {
  X509_EXTENSION* const copy = extension ? X509_EXTENSION_dup(extension) : nullptr;
  if (!copy) throw DuplicateX509Extension_Failed();
  return AutoX509Extension(copy);
}

AutoX509ExtensionStack CreateX509ExtensionStack() {
  STACK_OF(X509_EXTENSION)* const stack = sk_X509_EXTENSION_new_null();
  if (!stack) throw CreateX509ExtensionStackFailed();
  return AutoX509ExtensionStack(stack);
}

void PushX509Extension(AutoX509ExtensionStack& stack, X509_EXTENSION* extension) {
  AutoX509Extension copy = DuplicateX509Extension(extension);
  if (stack.IsEmpty() || sk_X509_EXTENSION_push(stack.Get(), copy.Get()) <= 0)
    throw PushX509ExtensionFailed();
  copy.Release();
}

void PushX509Extension(AutoX509ExtensionStack& stack, STACK_OF(X509_EXTENSION) * others) {
  for (int i = 0; i < sk_X509_EXTENSION_num(others); ++i) {
    if (X509_EXTENSION* const extension = sk_X509_EXTENSION_value(others, i))
      PushX509Extension(stack, extension);
  }
}

AutoX509Extension PopX509Extension(AutoX509ExtensionStack& stack) {
  if (sk_X509_EXTENSION_num(stack.Get()) <= 0) throw PopX509ExtensionFailed();
  return AutoX509Extension(sk_X509_EXTENSION_pop(stack.Get()));
}
