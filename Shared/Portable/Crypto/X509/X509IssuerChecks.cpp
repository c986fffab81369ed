#include "Crypto/X509/X509IssuerChecks.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/X509/X509Certificates.h"
#include "Formats/MIME/TransferEncodings.h"

namespace {

// The pairs of site certificates whose two issues carry different subjects. None is built in
// yet; the rules above hold for every other name either way.
std::vector<EquivalentSubjectText> const kBuiltInPairs = {};

constexpr std::string_view kSkipPrefixes[] = {"CustomActions:", "CustomRetrievedProperties:"};

// A printable value that agrees with a prefix over the shorter of the two lengths (stopping at
// a zero byte, as the C comparison does); a leading part of a prefix counts, the empty value too.
bool IsSkipEntry(X509_NAME_ENTRY const* entry) {
  ASN1_STRING const* const value = X509_NAME_ENTRY_get_data(entry);
  if (!value || ASN1_STRING_type(value) != V_ASN1_PRINTABLESTRING) return false;
  auto const* const bytes = reinterpret_cast<char const*>(ASN1_STRING_get0_data(value));
  std::size_t const length = std::size_t(ASN1_STRING_length(value));
  for (std::string_view const prefix : kSkipPrefixes) {
    std::size_t const count = std::min(length, prefix.size());
    if (std::strncmp(bytes, prefix.data(), count) == 0) return true;
  }
  return false;
}

int Lower(unsigned char c) { return std::tolower(c); }
bool Space(unsigned char c) { return std::isspace(c) != 0; }

int ComparePrintable(unsigned char const* x, int xLength, unsigned char const* y, int yLength) {
  int i = 0, j = 0;
  while (i < xLength && Space(x[i])) ++i;
  while (j < yLength && Space(y[j])) ++j;
  while (xLength > i && Space(x[xLength - 1])) --xLength;
  while (yLength > j && Space(y[yLength - 1])) --yLength;
  while (i < xLength && j < yLength) {
    int const difference = Lower(x[i]) - Lower(y[j]);
    if (difference != 0) return difference;
    ++i;
    ++j;
    if (i < xLength && j < yLength && Space(x[i]) && Space(y[j])) {
      while (i < xLength && Space(x[i])) ++i;
      while (j < yLength && Space(y[j])) ++j;
    }
  }
  return (xLength - i) - (yLength - j);
}

int CompareValues(X509_NAME_ENTRY const* x, X509_NAME_ENTRY const* y) {
  ASN1_STRING const* const a = X509_NAME_ENTRY_get_data(x);
  ASN1_STRING const* const b = X509_NAME_ENTRY_get_data(y);
  int const type = ASN1_STRING_type(a);
  unsigned char const* const p = ASN1_STRING_get0_data(a);
  unsigned char const* const q = ASN1_STRING_get0_data(b);
  int const aLength = ASN1_STRING_length(a);
  int const bLength = ASN1_STRING_length(b);
  if (type == V_ASN1_IA5STRING && OBJ_obj2nid(X509_NAME_ENTRY_get_object(x)) == NID_pkcs9_emailAddress) {
    if (aLength != bLength) return aLength - bLength;
    for (int i = 0; i < aLength; ++i) {
      int const difference = Lower(p[i]) - Lower(q[i]);
      if (difference != 0) return difference;
    }
    return 0;
  }
  if (type == V_ASN1_PRINTABLESTRING) return ComparePrintable(p, aLength, q, bLength);
  if (aLength != bLength) return aLength - bLength;
  return aLength == 0 ? 0 : std::memcmp(p, q, std::size_t(aLength));
}

AutoX509 DecodedCertificate(char const* text) {
  std::vector<unsigned char> const der = Base64Decode(ConstData(std::string_view(text)));
  return CreateX509(ConstData(der.data(), der.size()));
}

class EquivalentSubjectInitialization : public OpenSSLInitializedListener {
 public:
  EquivalentSubjectInitialization() { SetOpenSSLInitializedListener(this); }
  void InitializeEquivalentSubjectHolder() override { ::InitializeEquivalentSubjectHolder(); }
};

// OpenSSL initialisation builds the table ahead of the first verification.
EquivalentSubjectInitialization g_initialization;

}  // namespace

EquivalentSubjectHolder::EquivalentSubjectHolder(std::vector<EquivalentSubjectText> const& pairs) {
  for (EquivalentSubjectText const& pair : pairs) {
    AutoX509 first = DecodedCertificate(pair.first);
    AutoX509 second = DecodedCertificate(pair.second);
    m_pairs.emplace_back(std::move(first), std::move(second));
  }
}

EquivalentSubjectHolder const& EquivalentSubjectHolder::The() {
  static EquivalentSubjectHolder const holder(kBuiltInPairs);
  return holder;
}

int EquivalentSubjectHolder::CompareNames(X509_NAME const* a, X509_NAME const* b) const {
  for (auto const& [first, second] : m_pairs) {
    X509_NAME const* const one = X509_get_subject_name(first.Get());
    X509_NAME const* const two = X509_get_subject_name(second.Get());
    bool const aMatches = ZLN_x509_name_cmp_internal(a, one) == 0 || ZLN_x509_name_cmp_internal(a, two) == 0;
    if (!aMatches) continue;
    if (ZLN_x509_name_cmp_internal(b, one) == 0 || ZLN_x509_name_cmp_internal(b, two) == 0) return 0;
  }
  return ZLN_x509_name_cmp_internal(a, b);
}

int EquivalentSubjectHolder::CheckIssued(X509_STORE_CTX* context, X509* certificate, X509* candidate) const {
  if (!certificate || !candidate) return 0;
  X509_NAME* const issuerName = X509_get_issuer_name(certificate);
  X509_NAME* const candidateSubject = X509_get_subject_name(candidate);
  X509* subject = certificate;
  AutoX509 copy;
  if (X509_NAME_cmp(candidateSubject, issuerName) != 0 && CompareNames(candidateSubject, issuerName) == 0) {
    try {
      copy = DuplicateX509(certificate);
      SetIssuerName(copy.Get(), candidateSubject);
    } catch (...) {
      return 0;
    }
    subject = copy.Get();
  }
  int const result = X509_check_issued(candidate, subject);
  if (result == X509_V_OK) return 1;
  if (result != X509_V_ERR_SUBJECT_ISSUER_MISMATCH && context) X509_STORE_CTX_set_error(context, result);
  return 0;
}

extern "C" int ZLN_check_issued(X509_STORE_CTX* context, X509* certificate, X509* candidate) {
  return EquivalentSubjectHolder::The().CheckIssued(context, certificate, candidate);
}

extern "C" int ZLN_x509_name_cmp(X509_NAME const* a, X509_NAME const* b) {
  return EquivalentSubjectHolder::The().CompareNames(a, b);
}

int ZLN_x509_name_cmp_internal(X509_NAME const* a, X509_NAME const* b) {
  int const na = a ? X509_NAME_entry_count(a) : 0;
  int const nb = b ? X509_NAME_entry_count(b) : 0;
  if (na == 0 || nb == 0) return na - nb;
  int ia = na - 1, ib = nb - 1;
  int skippedA = 0, skippedB = 0;
  for (;;) {
    // The scan stops at the first entry: a name whose remaining entries are all skip entries
    // has no entry left.
    while (ia >= 0 && IsSkipEntry(X509_NAME_get_entry(a, ia))) {
      --ia;
      ++skippedA;
    }
    while (ib >= 0 && IsSkipEntry(X509_NAME_get_entry(b, ib))) {
      --ib;
      ++skippedB;
    }
    if (ia < 0 || ib < 0) break;
    X509_NAME_ENTRY const* const x = X509_NAME_get_entry(a, ia);
    X509_NAME_ENTRY const* const y = X509_NAME_get_entry(b, ib);
    int const xType = ASN1_STRING_type(X509_NAME_ENTRY_get_data(x));
    int const yType = ASN1_STRING_type(X509_NAME_ENTRY_get_data(y));
    if (xType != yType) return xType - yType;
    if (int const difference = CompareValues(x, y); difference != 0) return difference;
    int const xSet = X509_NAME_ENTRY_set(x);
    int const ySet = X509_NAME_ENTRY_set(y);
    if (xSet != ySet) return xSet - ySet;
    if (int const difference = OBJ_cmp(X509_NAME_ENTRY_get_object(x), X509_NAME_ENTRY_get_object(y));
        difference != 0) {
      return difference;
    }
    --ia;
    --ib;
  }
  return (na - skippedA) - (nb - skippedB);
}

int ZLN_x509_object_cmp(X509_OBJECT const* const* a, X509_OBJECT const* const* b) {
  int const aType = X509_OBJECT_get_type(*a);
  int const bType = X509_OBJECT_get_type(*b);
  if (aType != bType) return aType - bType;
  if (aType == X509_LU_CRL) {
    return X509_CRL_cmp(X509_OBJECT_get0_X509_CRL(*a), X509_OBJECT_get0_X509_CRL(*b));
  }
  if (aType == X509_LU_X509) {
    return ZLN_x509_name_cmp(X509_get_subject_name(X509_OBJECT_get0_X509(*a)),
                             X509_get_subject_name(X509_OBJECT_get0_X509(*b)));
  }
  return 0;
}

void InitializeEquivalentSubjectHolder() { EquivalentSubjectHolder::The(); }
