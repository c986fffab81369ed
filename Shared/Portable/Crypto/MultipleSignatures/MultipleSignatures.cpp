/*
 * Writes and checks the signed attribute in which one signer information carries a digest of
 * another's signed attributes. A record goes out as nested DER built in strings and comes back
 * through ElementReader, so both paths must keep the same field order and wrapping. Verification
 * decodes the signer's attributes, finds the companion by certificate subject and two algorithms,
 * then digests the companion's attributes again and compares hex text. Records own their members,
 * so the Auto owner releases a half-built one when a step throws. Writing, filtering and checking
 * all recognise the attribute through MultipleSignaturesNID.
 */
#include "Crypto/MultipleSignatures/MultipleSignatures.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <mutex>
#include <string>
#include <string_view>

#include "Core/Buffers.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/Extensions/ZLNObjectIdentifiers.h"
#include "Crypto/PKCS7/PKCS7Attributes.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/X509/X509IssuerChecks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

namespace {

// Content octets only, without tag and length, which is the form ASN1_OBJECT_create takes.
constexpr unsigned char kMultipleSignaturesOID[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                    0x01, 0x09, 0x10, 0x02, 0x1C};

// The object made for tables that lack the identifier; it lives until the process ends.
ASN1_OBJECT* s_madeObject = nullptr;
std::once_flag s_madeOnce;

// The caller owns the result. X509_ALGOR_set0 takes over the object only when it succeeds, and the
// free on the failure path accepts null, so one test covers all three failures.
X509_ALGOR* NewAlgorithm(int nid) {
  ASN1_OBJECT* const object = OBJ_nid2obj(nid);
  X509_ALGOR* const algorithm = X509_ALGOR_new();
  if (!object || !algorithm || !X509_ALGOR_set0(algorithm, object, V_ASN1_NULL, nullptr)) {
    X509_ALGOR_free(algorithm);
    throw NewPKCS7MultipleSignaturesAttributeFailed();
  }
  return algorithm;
}

// An absent algorithm and one OpenSSL does not know both give NID_undef, so callers must rule that
// value out before they treat two equal results as a match.
int AlgorithmNID(X509_ALGOR const* algorithm) {
  return algorithm && algorithm->algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
}

// Tag, length and content in DER.
void AppendElement(std::string& out, int tag, bool constructed, std::string_view content) {
  // ASN1_object_size gives the size of the whole element, so taking off the content leaves the
  // header's: 64 bytes of content make 66 in all and a header of 2, while 200 bytes make 203 and a
  // header of 3, because lengths from 128 up need an extra length byte.
  int const length = ASN1_object_size(constructed ? 1 : 0, int(content.size()), tag);
  if (length <= 0) throw NewASN1OctetStringFailed();
  std::string header(std::size_t(length) - content.size(), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(header.data());
  // Writes the tag and length only and moves p past them; the content is appended separately.
  ASN1_put_object(&p, constructed ? 1 : 0, int(content.size()), tag, V_ASN1_UNIVERSAL);
  out += header;
  out += content;
}

void AppendAlgorithm(std::string& out, X509_ALGOR const* algorithm) {
  // With a null pointer passed in, i2d_X509_ALGOR allocates the buffer itself, so it has to go
  // back through OPENSSL_free.
  unsigned char* der = nullptr;
  int const length = i2d_X509_ALGOR(algorithm, &der);
  if (length <= 0) throw NewASN1OctetStringFailed();
  out.append(reinterpret_cast<char const*>(der), std::size_t(length));
  OPENSSL_free(der);
}

std::string_view Bytes(ASN1_STRING const* string) {
  return std::string_view(reinterpret_cast<char const*>(ASN1_STRING_get0_data(string)),
                          std::size_t(ASN1_STRING_length(string)));
}

// A reader over one constructed element's content.
class ElementReader {
 public:
  ElementReader(unsigned char const* begin, unsigned char const* end) : m_cursor(begin), m_end(end) {}

  // Reads a SEQUENCE header and returns the reader of its content (up to this reader's end for
  // the indefinite form, whose end-of-contents Close then expects).
  ElementReader Sequence() {
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    unsigned char const* p = m_cursor;
    // The answer has bit 0x80 set on an error, which includes a definite length that runs past the
    // remaining bytes; p + length below therefore stays within m_end.
    int const answer = ASN1_get_object(&p, &length, &tag, &tagClass, Remaining());
    if ((answer & 0x80) || !(answer & V_ASN1_CONSTRUCTED) || tag != V_ASN1_SEQUENCE ||
        tagClass != V_ASN1_UNIVERSAL) {
      Fail();
    }
    bool const indefinite = answer == (V_ASN1_CONSTRUCTED | 1);
    ElementReader content(p, indefinite ? m_end : p + length);
    content.m_indefinite = indefinite;
    // The end of an indefinite element is unknown until its content has been read, so this reader
    // gives up all its remaining bytes to the content reader.
    m_cursor = indefinite ? m_end : p + length;
    return content;
  }
  // The caller owns the returned object. The decoder moves a copy of the cursor, and m_cursor
  // follows only after success, so calls must come in the order of the encoded fields.
  X509_ALGOR* Algorithm() {
    unsigned char const* p = m_cursor;
    X509_ALGOR* const algorithm = d2i_X509_ALGOR(nullptr, &p, Remaining());
    if (!algorithm) Fail();
    m_cursor = p;
    return algorithm;
  }
  ASN1_OCTET_STRING* OctetString() {
    unsigned char const* p = m_cursor;
    ASN1_OCTET_STRING* const octets = d2i_ASN1_OCTET_STRING(nullptr, &p, Remaining());
    if (!octets) Fail();
    m_cursor = p;
    return octets;
  }
  // Returns the position after the element: after its end-of-contents for the indefinite form.
  unsigned char const* Close() {
    // The indefinite form has to end in two zero bytes exactly where the last read stopped.
    if (m_indefinite) {
      if (Remaining() < 2 || m_cursor[0] != 0 || m_cursor[1] != 0) Fail();
      m_cursor += 2;
    } else if (m_cursor > m_end) {
      Fail();
    }
    return m_cursor;
  }

 private:
  [[noreturn]] static void Fail() { throw DeserializePKCS7MultipleSignaturesAttributeFailed(); }
  // Clamped to zero, so that a cursor at or past the end never yields a negative length for the
  // decoders.
  long Remaining() const { return m_end > m_cursor ? long(m_end - m_cursor) : 0; }

  unsigned char const* m_cursor;
  unsigned char const* m_end;
  bool m_indefinite = false;
};

// The const_cast is there because X509_ATTRIBUTE_get0_object takes a non-const pointer; the
// attribute is only read.
bool IsMultipleSignatures(X509_ATTRIBUTE const* attribute) {
  return OBJ_obj2nid(X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute))) ==
         MultipleSignaturesNID();
}

// The last certificate that the signer information names.
X509* CertificateOf(PKCS7_SIGNER_INFO* signer, STACK_OF(X509) * certificates) {
  X509* found = nullptr;
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    X509* const certificate = sk_X509_value(certificates, i);
    if (Matches(signer, certificate)) found = certificate;
  }
  return found;
}

}  // namespace

int MultipleSignaturesNID() {
  // Looked up once per process, in a thread-safe static. The 1 makes OBJ_txt2obj read the text as
  // dotted numbers only, not as a name.
  static int const known = [] {
    ASN1_OBJECT* const object = OBJ_txt2obj("1.2.840.113549.1.9.16.2.28", 1);
    int const nid = object ? OBJ_obj2nid(object) : NID_undef;
    ASN1_OBJECT_free(object);
    return nid;
  }();
  if (known != NID_undef) return known;
  // Runs once even if the creation fails: s_madeObject then stays null and every later call that
  // gets this far throws as well.
  std::call_once(s_madeOnce, [] {
    s_madeObject = ASN1_OBJECT_create(OBJ_new_nid(1), const_cast<unsigned char*>(kMultipleSignaturesOID),
                                      int(sizeof kMultipleSignaturesOID), "id-smime-aa-multipleSignatures",
                                      "id-smime-aa-multipleSignatures");
  });
  if (!s_madeObject) throw ASN1_OBJECT_createFailed();
  return AddObjectToOpenSSLTables(*s_madeObject);
}

// Accepts a record at any stage of filling: the OpenSSL free functions ignore null members, and
// the inner record is tested before its members are reached.
void DisposePKCS7MultipleSignaturesAttribute(PKCS7_MULTIPLE_SIGNATURES* record) {
  if (!record) return;
  X509_ALGOR_free(record->bodyDigestAlgorithm);
  X509_ALGOR_free(record->signatureAlgorithm);
  if (record->signedAttrsHash) {
    X509_ALGOR_free(record->signedAttrsHash->digestAlgorithm);
    ASN1_OCTET_STRING_free(record->signedAttrsHash->digest);
    delete record->signedAttrsHash;
  }
  delete record;
}

AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute() {
  auto* const record = new (std::nothrow) PKCS7_MULTIPLE_SIGNATURES;
  if (!record) throw NewPKCS7MultipleSignaturesAttributeFailed();
  // The owner takes the record before the second allocation, so a failure there frees the first.
  AutoPKCS7MultipleSignaturesAttribute owner(record);
  record->signedAttrsHash = new (std::nothrow) PKCS7_SIGNED_ATTRS_HASH;
  if (!record->signedAttrsHash) throw NewPKCS7MultipleSignaturesAttributeFailed();
  return owner;
}

AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute(
    OpenSSLHashValue const& attributesDigest, int bodyDigestNID, int signatureAlgorithmNID) {
  AutoPKCS7MultipleSignaturesAttribute record = NewPKCS7MultipleSignaturesAttribute();
  PKCS7_MULTIPLE_SIGNATURES* const r = record.Get();
  // Each new object goes into the owned record at once, so if a later step throws, the earlier
  // ones are freed with it.
  r->bodyDigestAlgorithm = NewAlgorithm(bodyDigestNID);
  r->signatureAlgorithm = NewAlgorithm(signatureAlgorithmNID);
  r->signedAttrsHash->digestAlgorithm = NewAlgorithm(attributesDigest.GetAlgorithm());
  // The digest is stored as text, two characters a byte: a SHA-256 digest of 32 bytes becomes 64
  // characters.
  r->signedAttrsHash->digest =
      NewASN1OctetString(ConstData(std::string_view(attributesDigest.AsHexString()))).Release();
  return record;
}

// The record's members are copied through their encoding: a copy then holds exactly what a
// reader would find, and no member can be shared by accident.
AutoPKCS7MultipleSignaturesAttribute DuplicateX509Attribute(PKCS7_MULTIPLE_SIGNATURES const* record) {
  try {
    // The serialized temporary lives until the end of the full expression, so the pointer from Get
    // stays valid while it is being read.
    return DeserializePKCS7MultipleSignaturesAttribute(
        SerializePKCS7MultipleSignaturesAttribute(record).Get());
  } catch (OpenSSLError const&) {
    throw DuplicatePKCS7MultipleSignaturesAttributeFailed();
  }
}

AutoASN1OctetString SerializePKCS7MultipleSignaturesAttribute(PKCS7_MULTIPLE_SIGNATURES const* record) {
  // Checked before anything is written, because the steps below dereference the inner record and
  // its digest.
  if (!record || !record->bodyDigestAlgorithm || !record->signatureAlgorithm || !record->signedAttrsHash ||
      !record->signedAttrsHash->digestAlgorithm || !record->signedAttrsHash->digest) {
    throw NewASN1OctetStringFailed();
  }
  // Built from the inside out, since a DER header needs the length of its content. With SHA-256
  // the algorithm takes 15 bytes and the digest text 66, making 81, or 83 with the SEQUENCE
  // header.
  std::string innerContent;
  AppendAlgorithm(innerContent, record->signedAttrsHash->digestAlgorithm);
  AppendElement(innerContent, V_ASN1_OCTET_STRING, false, Bytes(record->signedAttrsHash->digest));
  std::string inner;
  AppendElement(inner, V_ASN1_SEQUENCE, true, innerContent);

  std::string outerContent;
  AppendAlgorithm(outerContent, record->bodyDigestAlgorithm);
  AppendAlgorithm(outerContent, record->signatureAlgorithm);
  // The inner SEQUENCE goes in as the content of an OCTET STRING, not as a nested element.
  // Continuing the SHA-256 case with rsaEncryption: 15 + 15 + 85 = 115 bytes, or 117 with the
  // outer header.
  AppendElement(outerContent, V_ASN1_OCTET_STRING, false, inner);
  std::string outer;
  AppendElement(outer, V_ASN1_SEQUENCE, true, outerContent);
  return NewASN1OctetString(ConstData(std::string_view(outer)));
}

AutoPKCS7MultipleSignaturesAttribute DeserializePKCS7MultipleSignaturesAttribute(
    asn1_string_st const* octets) {
  if (!octets || ASN1_STRING_length(octets) <= 0) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  unsigned char const* const begin = ASN1_STRING_get0_data(octets);
  ElementReader whole(begin, begin + ASN1_STRING_length(octets));
  // Made before any field is read: the raw pointers that the readers return are stored in it
  // directly, so a failure in a later field frees them.
  AutoPKCS7MultipleSignaturesAttribute record = NewPKCS7MultipleSignaturesAttribute();
  PKCS7_MULTIPLE_SIGNATURES* const r = record.Get();
  ElementReader outer = whole.Sequence();
  r->bodyDigestAlgorithm = outer.Algorithm();
  r->signatureAlgorithm = outer.Algorithm();
  // Holds the bytes that the inner readers point into, so it must stay alive until inner has been
  // closed.
  AutoASN1OctetString const wrapped(outer.OctetString());
  unsigned char const* const innerBegin = ASN1_STRING_get0_data(wrapped.Get());
  ElementReader innerWhole(innerBegin, innerBegin + ASN1_STRING_length(wrapped.Get()));
  ElementReader inner = innerWhole.Sequence();
  r->signedAttrsHash->digestAlgorithm = inner.Algorithm();
  r->signedAttrsHash->digest = inner.OctetString();
  inner.Close();
  outer.Close();
  return record;
}

AutoX509Attribute MakeX509Attribute(PKCS7_MULTIPLE_SIGNATURES const* record) {
  // The value is an OCTET STRING, the one type that VerifyMultiSignatures accepts when it reads
  // the attribute back.
  return NewX509Attribute(MultipleSignaturesNID(), SerializePKCS7MultipleSignaturesAttribute(record));
}

void HashAttributesForMultiSignature(STACK_OF(X509_ATTRIBUTE) * attributes, HashSet& hashes,
                                     HashAlgorithmSet const& algorithms) {
  AutoX509AttributeStack copy = CreateX509AttributeStack();
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* const attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    // Attributes of this type are left out because they hold digests of other signers' attributes:
    // two signers that name each other would otherwise each need the other's digest first. Signing
    // and checking must both digest through this function to agree.
    if (!IsMultipleSignatures(attribute)) AddAttribute(copy, DuplicateX509Attribute(attribute));
  }
  ExpandableBuffer<2048> buffer(X509AttributeStackWrittenSizeBound(copy.Get()));
  WriteX509AttributeStack(buffer, copy.Get());
  StartReceiveAndEnd(hashes(algorithms), buffer.Filled());
}

bool MultiSignatureMatches(PKCS7_SIGNER_INFO* signer, PKCS7_MULTIPLE_SIGNATURES const* record,
                           PKCS7_SIGNER_INFO* candidate, STACK_OF(X509) * certificates) {
  if (!signer || !record || !candidate) return false;
  X509* const signerCertificate = CertificateOf(signer, certificates);
  X509* const candidateCertificate = CertificateOf(candidate, certificates);
  if (!signerCertificate || !candidateCertificate) return false;
  // Subjects are compared, not the certificates themselves, so a signer and its companion may use
  // different certificates issued to the same subject.
  if (ZLN_x509_name_cmp(X509_get_subject_name(signerCertificate),
                        X509_get_subject_name(candidateCertificate)) != 0) {
    return false;
  }
  int const bodyDigest = AlgorithmNID(record->bodyDigestAlgorithm);
  int const signatureAlgorithm = AlgorithmNID(record->signatureAlgorithm);
  // The tests against NID_undef keep two unrelated algorithms, both unknown to OpenSSL, from
  // counting as equal.
  return bodyDigest != NID_undef && AlgorithmNID(candidate->digest_alg) == bodyDigest &&
         signatureAlgorithm != NID_undef && AlgorithmNID(candidate->digest_enc_alg) == signatureAlgorithm;
}

bool VerifyMultiSignature(STACK_OF(PKCS7_SIGNER_INFO) * signers, PKCS7_SIGNER_INFO* signer,
                          PKCS7_MULTIPLE_SIGNATURES const* record, STACK_OF(X509) * certificates) {
  if (!record || !record->signedAttrsHash || !record->signedAttrsHash->digest) return false;
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
    PKCS7_SIGNER_INFO* const candidate = sk_PKCS7_SIGNER_INFO_value(signers, i);
    // The first candidate that matches settles the answer; if its digest differs, later signers
    // are not tried.
    if (!MultiSignatureMatches(signer, record, candidate, certificates)) continue;
    int const digestNID = AlgorithmNID(record->signedAttrsHash->digestAlgorithm);
    // The identifier comes from the decoded attribute, so it is checked before a HashAlgorithmSet
    // is built from it.
    if (!IsValidHashAlgorithmNID(digestNID)) return false;
    HashSet hashes;
    HashAttributesForMultiSignature(candidate->auth_attr, hashes, HashAlgorithmSet(digestNID));
    // Compares text, so length and letter case count: the same digest recorded in upper-case hex
    // would not match lower-case text.
    return hashes.Get(digestNID)->Value().AsHexString() == Bytes(record->signedAttrsHash->digest);
  }
  return false;
}

bool VerifyMultiSignatures(STACK_OF(PKCS7_SIGNER_INFO) * signers, PKCS7_SIGNER_INFO* signer,
                           HashAlgorithmSet const& demanded, STACK_OF(X509) * certificates) {
  // No signer means nothing to check. A signer without attributes of this type also gets true,
  // since the loop then finds nothing to test.
  if (!signer) return true;
  STACK_OF(X509_ATTRIBUTE)* const attributes = signer->auth_attr;
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* const attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (!IsMultipleSignatures(attribute)) continue;
    // Reads the first value of the attribute; an attribute without values gives null here and
    // throws.
    ASN1_TYPE const* const value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (!value || value->type != V_ASN1_OCTET_STRING)
      throw DeserializePKCS7MultipleSignaturesAttributeFailed();
    AutoPKCS7MultipleSignaturesAttribute const record =
        DeserializePKCS7MultipleSignaturesAttribute(value->value.octet_string);
    // The filter comes after decoding, so a malformed attribute throws even if its algorithm is
    // not demanded. With only SHA-256 demanded, a well-formed record naming a SHA-1 companion is
    // skipped without a lookup.
    if (!demanded.Contains(AlgorithmNID(record.Get()->bodyDigestAlgorithm))) continue;
    if (!VerifyMultiSignature(signers, signer, record.Get(), certificates))
      throw VerifyMultiSignaturesFailed();
  }
  return true;
}
