/*
 * Builds detached PKCS#7 signatures and the multipart/signed messages around them, and converts
 * keys, certificates and requests to and from PEM. A signing call digests the content under the
 * union of its signers' algorithms, lets Sign build the structure from those digests alone, and
 * then writes content and signature out together. The bytes written must therefore be the bytes
 * digested: text is brought to CR LF line ends before digesting, and binary content is left as it
 * is. A certificate that signs with several algorithms gets a signer information for each, and
 * these record one another. The string functions run the stream readers and writers on memory
 * BIOs.
 */
#include "Crypto/Signing/OpenSSLUtility.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdio>

#include "Core/Streams/LineReceiver.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Base/SecureRandom.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/MultipleSignatures/MultipleSignatures.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/PKCS7/PKCS7Attributes.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Names.h"
#include "Crypto/X509/X509Stacks.h"
#include "Files/FileIO.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Strings/LocalEncoding.h"

namespace {

constexpr unsigned char kCRLF[] = {'\r', '\n'};

// What was written to a memory BIO; `wipe` clears the BIO's copy (for key text).
std::string MemoryText(bio_st* memory, bool wipe = false) {
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO goes.
  // After a wipe the returned string still holds the secret, and clearing it is up to the caller.
  char* data = nullptr;
  long const length = BIO_get_mem_data(memory, &data);
  if (length <= 0) return std::string();
  std::string text(data, std::size_t(length));
  if (wipe) OPENSSL_cleanse(data, std::size_t(length));
  return text;
}

template <typename Write>
std::string WriteToText(Write write, bool wipe = false) {
  // A writer has to throw when it fails: an empty BIO simply gives an empty string here.
  AutoBIO const memory = NewBIO(BIO_s_mem());
  write(memory.Get());
  return MemoryText(memory.Get(), wipe);
}

// Clears a secret text when it goes.
struct WipedText {
  std::string text;
  // OPENSSL_cleanse rather than a plain fill, which a compiler may drop for memory that is about
  // to be freed.
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

AutoEVP_PKEY ReadKeyFile(FileLocation const& location, ConstData password) {
  // Declared before the BIO so that it is destroyed after it and the bytes outlast their reader.
  WipedText const pem{ReadFileIntoRawString(location)};
  AutoBIO const bio = NewBIO(ConstData(std::string_view(pem.text)));
  return ReadPrivateKey(bio.Get(), password);
}

ConstData Bytes(UStringRef<UTF8> const& text) { return ConstData(text.begin(), text.end()); }

// A signer information's future: its attributes and their digests under the signer's other
// algorithms, which the companions' multiple-signature attributes record.
struct SignerEntry {
  // The digest algorithm this entry signs with; it is left out of attributeDigests.
  std::int32_t nid;
  // Borrowed from the signer list, which must outlive the entry.
  x509_st* certificate;
  // Moved into the signature at the end, after the companions' records have been added.
  AutoX509AttributeStack attributes;
  // Taken before any companion record is added, so they cover the attributes without those
  // records.
  std::unique_ptr<HashSet> attributeDigests;
  // The algorithm its companions record, probed when the first companion asks (NID_undef until then).
  int signatureNid = NID_undef;
};

AutoX509AttributeStack SignatureAttributes(OpenSSLHashValue const& digest, UStringRef<UTF8> const& site) {
  AutoX509AttributeStack attributes =
      MakeSignatureAttributeStack(digest, NID_pkcs7_data, NewASN1UTCTimeNow());
  // An empty site means no site attribute at all, not one with an empty value.
  if (!site.empty()) AddAttribute(attributes, MakeIntendedSiteAttribute(site));
  return attributes;
}

// The signature algorithm that OpenSSL writes into a signer information of this key and digest:
// rsaEncryption for RSA, the combined identifier (ecdsa-with-SHA256, ...) for EC keys. A companion
// is recognised by it, so the record must carry what the companion will carry, not merely the
// key's type, which only RSA signer informations repeat.
int SignatureAlgorithmNID(x509_st* certificate, evp_pkey_st* key, evp_md_st const* md) {
  // The probe is never added to a structure; it exists to have its algorithm read and is then
  // dropped.
  AutoPKCS7SignerInfo const probe = CreateSignerInfo(certificate, key, md);
  return OBJ_obj2nid(probe.Get()->digest_enc_alg->algorithm);
}

// "----" and 16 secure random bytes as upper-case hexadecimal: new for every message.
std::string RandomHexBoundary() {
  std::vector<unsigned char> const random = SecureRandomBytes(16);
  // The content is not searched for the boundary: that it does not occur there rests on the 128
  // random bits.
  std::string boundary = "----";
  for (unsigned char const byte : random) {
    // Two digits and the terminator. The byte 10 gives "0A", so the length is always 4 + 32 = 36
    // characters, within the 70 that MIME allows.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    boundary += digits;
  }
  return boundary;
}

// Every byte both digested and kept.
void NormalizeLines(ConstData text, DataReceiver& target) {
  // Splits the text into lines and joins them with CR LF, the form in which the content is both
  // digested and sent. The target is started and ended here, so its digests are complete on
  // return.
  LineFlattener flattener;
  LineMaker maker(flattener(LineFlattener::crlf, target));
  StartReceiveAndEnd(maker, text);
}

}  // namespace

std::string WritePrivateKeyString(evp_pkey_st* key) {
  // No cipher is given, so the key comes out unencrypted. The BIO's copy is wiped, but the
  // returned string is the caller's to clear.
  return WriteToText([&](bio_st* bio) { WritePrivateKey(bio, key, nullptr, UStringRef<UTF8>()); }, true);
}

AutoEVP_PKEY ReadPrivateKeyString(ConstData pem) {
  AutoBIO const bio = NewBIO(pem);
  return ReadPrivateKey(bio.Get(), ConstData());
}

AutoEVP_PKEY ReadPrivateKeyString(ConstData pem, UStringRef<UTF8> const& password) {
  AutoBIO const bio = NewBIO(pem);
  return ReadPrivateKey(bio.Get(), password);
}

// Tries the password as UTF-8 and then in the local 8-bit encoding, since a key file may have been
// encrypted under either: "é" is two bytes in UTF-8 but one in common 8-bit encodings. Any failure
// leads to the second try, even an unreadable file, and the caller sees the exception of that one.
AutoEVP_PKEY ReadEVP_PKEY(FileLocation const& location, UStringRef<UTF8> const& password) {
  CheckOpenSSLInitialized();
  try {
    return ReadKeyFile(location, Bytes(password));
  } catch (...) {
  }
  AutoUString<Local8Bit> const local = MacintoshPlatform::ToLocal8Bit(password);
  return ReadKeyFile(location, ConstData(local.begin(), local.end()));
}

void WritePrivateKey(evp_pkey_st* key, FileLocation const& location, UStringRef<UTF8> const& password) {
  CheckOpenSSLInitialized();
  // The encrypted PEM is finished in memory first, so a failure to encode throws before the file
  // is touched. Mode 0600 limits the file to its owner.
  WipedText const pem{
      WriteToText([&](bio_st* bio) { WritePrivateKey(bio, key, EVP_aes_256_cbc(), password); }, true)};
  if (int const error = ReplaceFileContents(std::string(location.LocalPath().Get()), pem.text, 0600);
      error != 0) {
    MacintoshPlatform::FileReadingPath::ThrowError(error, &location);
  }
}

std::string PEMWritePublicKeyString(evp_pkey_st* key) {
  return WriteToText([&](bio_st* bio) { PEMWritePublicKey(bio, key); });
}

AutoEVP_PKEY PEMReadPublicKeyString(ConstData pem) {
  AutoBIO const bio = NewBIO(pem);
  return PEMReadPublicKey(bio.Get());
}

std::string PEMWriteX509String(x509_st* certificate) {
  return WriteToText([&](bio_st* bio) { PEMWriteX509(bio, certificate); });
}

std::string PEMWriteX509WithTextString(x509_st* certificate) {
  return WriteToText([&](bio_st* bio) { PEMWriteX509WithText(bio, certificate); });
}

void PEMWriteX509Stack(bio_st* bio, stack_st_X509* stack, X509PEMWriter writer, X509StackRange range) {
  int const size = sk_X509_num(stack);
  // The end is exclusive, and a negative or too large one means the whole rest; a negative start
  // means 0. Of three certificates, first 1 and end -1 write those at 1 and 2. For a null stack
  // OpenSSL reports the size -1, so nothing is written.
  int const end = range.end < 0 || range.end > size ? size : range.end;
  for (int i = range.first < 0 ? 0 : range.first; i < end; ++i) {
    writer(bio, sk_X509_value(stack, i));
    bio << ConstData("\n", 1);
  }
}

std::string PEMWriteX509StackString(stack_st_X509* stack, X509StackRange range) {
  return PEMWriteX509StackString(stack, PEMWriteX509, range);
}

std::string PEMWriteX509StackString(stack_st_X509* stack, X509PEMWriter writer, X509StackRange range) {
  return WriteToText([&](bio_st* bio) { PEMWriteX509Stack(bio, stack, writer, range); });
}

std::string PEMWriteX509WithTextString(stack_st_X509* stack, X509StackRange range) {
  return PEMWriteX509StackString(stack, PEMWriteX509WithText, range);
}

AutoX509Stack PEMReadMultipleX509FromString(ConstData pem) {
  AutoBIO const bio = NewBIO(pem);
  return PEMReadOneOrMoreX509(bio.Get());
}

AutoX509 PEMReadX509String(ConstData pem) {
  AutoBIO const bio = NewBIO(pem);
  return PEMReadX509(bio.Get());
}

std::string PEMWriteX509_REQString(X509_req_st* request) {
  return WriteToText([&](bio_st* bio) {
    // A null request and a failed write end in the same exception.
    if (!request || PEM_write_bio_X509_REQ(bio, request) != 1) throw PEMWriteX509_REQ_Failed();
  });
}

AutoX509_REQ PEMReadX509_REQString(ConstData pem) {
  AutoBIO const bio = NewBIO(pem);
  return PEMReadX509_REQ(bio.Get());
}

HashAlgorithmSet GetHashAlgorithmSet(std::string_view name) {
  // "all" stands for SHA-1 and SHA-256; SHA-384 is not among them.
  if (name == "all") return HashAlgorithmSet(NID_sha1, NID_sha256);
  return HashAlgorithmSet(LookupHashAlgorithmNID(name));
}

namespace OpenSSLUtility {

// Gives a name such as "C=US, CN=Site", with " + " between the values of a multi-valued entry. The
// entries keep their encoded order instead of the reversed one of RFC 2253, as XN_FLAG_DN_REV is
// not set. A null name or a failed print gives an empty string rather than an exception.
std::string X509_NAME_oneline_print(X509_name_st* name) {
  AutoBIO const memory = NewBIO(BIO_s_mem());
  unsigned long const flags = ASN1_STRFLGS_RFC2253 | ASN1_STRFLGS_ESC_QUOTE | XN_FLAG_SEP_CPLUS_SPC;
  if (!name || X509_NAME_print_ex(memory.Get(), name, 0, flags) < 0) return std::string();
  return MemoryText(memory.Get());
}

// A wrong password can also surface as an exception from ReadEVP_PKEY; callers that want a plain
// answer use TryIsValidPrivateKeyPassword, where a missing file counts as false too.
bool IsValidPrivateKeyPassword(FileLocation const& location, UStringRef<UTF8> const& password) {
  return !ReadEVP_PKEY(location, password).IsEmpty();
}

bool TryIsValidPrivateKeyPassword(FileLocation const& location, UStringRef<UTF8> const& password) noexcept {
  try {
    return IsValidPrivateKeyPassword(location, password);
  } catch (...) {
    return false;
  }
}

void ChangePrivateKeyPassword(FileLocation const& location, UStringRef<UTF8> const& oldPassword,
                              UStringRef<UTF8> const& newPassword) {
  // The key is in memory before the file is replaced, so a wrong old password that throws leaves
  // the file as it was.
  AutoEVP_PKEY const key = ReadEVP_PKEY(location, oldPassword);
  WritePrivateKey(key.Get(), location, newPassword);
}

std::string GetHashAlgorithmString(HashAlgorithmSet const& algorithms) {
  std::string text;
  // The fixed order makes the text independent of how the set was built: SHA-256 and SHA-1 give
  // "SHA1,SHA256". Other algorithms in the set are not named.
  for (int const nid : {NID_sha1, NID_sha256, NID_sha384}) {
    if (!algorithms.Contains(nid)) continue;
    if (!text.empty()) text += ',';
    text += OBJ_nid2sn(nid);
  }
  return text;
}

HashAlgorithmSet CollectHashAlgorithms(SignerList const& signers) {
  // The union lets one pass over the content serve every signer.
  HashAlgorithmSet all;
  for (auto const& signer : signers) all |= signer.second;
  return all;
}

bool CheckSigningCertsForPublicKey(SignerList const& signers) {
  // An empty list passes.
  for (auto const& signer : signers)
    if (GetPublicKey(signer.first).IsEmpty()) return false;
  return true;
}

// Adds a single signer information for a digest already at hand, without records of companions;
// AddSignerInfos is the way for several algorithms.
void AddSignerInfo(pkcs7_st* pkcs7, x509_st* certificate, evp_pkey_st* key, OpenSSLHashValue const& digest,
                   evp_md_st const* md, UStringRef<UTF8> const& site) {
  AutoPKCS7SignerInfo signer = SignAttributeStack(SignatureAttributes(digest, site), certificate, key, md);
  AddSigner(pkcs7, signer);
}

// Works in two passes. The first gives each pair of certificate and algorithm its attributes and
// digests them under the signer's other algorithms; the second adds the companions' records and
// signs. In one pass a record would become part of the attributes that the next digest covers, and
// two companions could never describe each other. With SHA-1 and SHA-256, the SHA-1 entry records
// the SHA-1 digest of the SHA-256 entry's attributes, and the other way round.
void AddSignerInfos(pkcs7_st* pkcs7, evp_pkey_st* key, SignerList& signers, HashSet const& digests,
                    UStringRef<UTF8> const& site) {
  std::vector<SignerEntry> entries;
  for (auto& [certificate, algorithms] : signers) {
    // Narrows the caller's own list to algorithms that have a content digest, which is what lets
    // Get(nid) below be used without a null check.
    algorithms &= digests.Algorithms();
    for (std::int32_t const nid : algorithms) {
      SignerEntry entry{nid, certificate, SignatureAttributes(digests.Get(nid)->Value(), site),
                        std::make_unique<HashSet>()};
      HashAlgorithmSet others = algorithms;
      // For a signer with one algorithm nothing remains, so no companion will record it.
      others.Erase(nid);
      HashAttributesForMultiSignature(entry.attributes.Get(), *entry.attributeDigests, others);
      entries.push_back(std::move(entry));
    }
  }
  for (SignerEntry& entry : entries) {
    for (SignerEntry& other : entries) {
      // Companions are chosen by digest, not by certificate: if two certificates both sign with
      // SHA-1 and SHA-256, the SHA-1 entry of one records the SHA-256 entries of both.
      if (&other == &entry || !other.attributeDigests->Get(entry.nid)) continue;
      if (other.signatureNid == NID_undef)
        other.signatureNid = SignatureAlgorithmNID(other.certificate, key, GetEVP_MD(other.nid));
      AutoPKCS7MultipleSignaturesAttribute const record = NewPKCS7MultipleSignaturesAttribute(
          other.attributeDigests->Get(entry.nid)->Value(), other.nid, other.signatureNid);
      AddAttribute(entry.attributes, MakeX509Attribute(record.Get()));
    }
    // The attributes are given away here. Later entries need only this entry's attributeDigests,
    // which stay.
    AutoPKCS7SignerInfo signer =
        SignAttributeStack(std::move(entry.attributes), entry.certificate, key, GetEVP_MD(entry.nid));
    AddSigner(pkcs7, signer);
  }
}

AutoPKCS7 Sign(SignerList& signers, evp_pkey_st* key, HashSet const& digests, stack_st_X509* extra,
               UStringRef<UTF8> const& site, bool omitCertificates) {
  // Checked before anything is built, so a certificate without a readable public key costs no
  // signing.
  if (!CheckSigningCertsForPublicKey(signers))
    throw ExceptionPL(UTF8Ref("Could not find public keys in signing certificate."));
  AutoPKCS7 pkcs7 = CreatePKCS7();
  // The order matters to OpenSSL: the content and the detached mark belong to the signed-data
  // type, so the type is set first, and the content exists before it is marked detached.
  SetType(pkcs7.Get(), NID_pkcs7_signed);
  ContentNew(pkcs7.Get(), NID_pkcs7_data);
  SetDetached(pkcs7.Get(), true);
  AddSignerInfos(pkcs7.Get(), key, signers, digests, site);
  if (!omitCertificates) {
    // Gathered in a stack of their own first, so that a certificate listed twice among the signers
    // is not simply appended twice.
    AutoX509Stack certificates = CreateX509Stack();
    for (auto const& signer : signers) AddOrReplaceCertificate(certificates, signer.first);
    AddCertificates(pkcs7.Get(), certificates.Get());
    if (extra) AddCertificates(pkcs7.Get(), extra);
  }
  return pkcs7;
}

AutoPKCS7 Sign(x509_st* certificate, evp_pkey_st* key, HashSet const& digests, stack_st_X509* extra,
               UStringRef<UTF8> const& site, bool omitCertificates) {
  // A named list, because Sign narrows the signers in place and cannot take a temporary.
  SignerList signers{{certificate, digests.Algorithms()}};
  return Sign(signers, key, digests, extra, site, omitCertificates);
}

// Signs the text's bytes directly, with no PKCS#7 structure around the result. A null md leaves
// the choice of digest to OpenSSL's default for the key.
std::vector<unsigned char> SignString(UStringRef<UTF8> const& text, evp_pkey_st* key, evp_md_st const* md) {
  AutoEVP_MD_CTX const context;
  std::size_t length = 0;
  if (!key || EVP_DigestSignInit(context.Get(), nullptr, md, nullptr, key) != 1 ||
      EVP_DigestSignUpdate(context.Get(), text.begin(), text.SizeInUnits()) != 1 ||
      EVP_DigestSignFinal(context.Get(), nullptr, &length) != 1)
    throw SignStringFailed();
  std::vector<unsigned char> signature(length);
  if (EVP_DigestSignFinal(context.Get(), signature.data(), &length) != 1) throw SignStringFailed();
  // The second call sets the real length, which can be smaller: a DER signature of a P-256 key
  // takes up to 72 bytes but often 70 or 71.
  signature.resize(length);
  return signature;
}

void SignBinaryFile(FileLocation const& input, FileLocation const& output, SignerList& signers,
                    evp_pkey_st* key, stack_st_X509* extra, stack_st_X509_CRL* crls, bool omitCertificates) {
  CheckOpenSSLInitialized();
  HashSet digests;
  // The input is read once here and again when it is written below, so it must not change in
  // between.
  HashFile(input, CollectHashAlgorithms(signers), digests);
  AutoPKCS7 const pkcs7 = Sign(signers, key, digests, extra, UStringRef<UTF8>(), omitCertificates);
  // The signatures cover the signers' attributes, not the revocation lists, so these can be added
  // after signing.
  if (crls) AddRevocationLists(pkcs7.Get(), crls);

  AutoBIO const content = NewFileReadBIO(input);
  // The output is replaced only by the commit at the end; an exception before that leaves an
  // existing file as it was.
  TemporaryFile written(output);
  FileDataSink sink;
  sink(written.Path(), 0).Start();
  {
    // The block destroys the BIO before the sink is ended, so nothing it does can reach the sink
    // after ReceiveEnd.
    AutoBIO const out = NewWritingBIO(sink);
    // Binary: the content goes out exactly as it was digested. Without it OpenSSL would turn
    // every LF into CR LF on the way, and the signature would no longer match what is written.
    if (SMIME_write_PKCS7(out.Get(), pkcs7.Get(), content.Get(), PKCS7_DETACHED | PKCS7_BINARY) != 1)
      throw WritePKCS7Failed();
  }
  sink.ReceiveEnd();
  written.CommitReplacing(output);
}

// Writes the text with CR LF line ends to a temporary file and signs that as binary, so the
// digested bytes are also the ones sent.
void SignTextFile(FileLocation const& input, FileLocation const& output, SignerList& signers,
                  evp_pkey_st* key, stack_st_X509* extra, stack_st_X509_CRL* crls, bool omitCertificates) {
  CheckOpenSSLInitialized();
  TemporaryFile text;
  FileDataSink sink;
  LineFlattener flattener;
  ReadFile(input, flattener(LineFlattener::crlf, sink(text.Path(), 0)));
  // Closed before SignBinaryFile opens the file anew by its location.
  text.Path().Close();
  SignBinaryFile(text.Location(), output, signers, key, extra, crls, omitCertificates);
}

std::string MIMESignString(ConstData text, SignerList& signers, evp_pkey_st* key, stack_st_X509* extra,
                           UStringRef<UTF8> const& site, bool omitCertificates, stack_st_X509_CRL* crls) {
  CheckOpenSSLInitialized();
  HashAlgorithmSet const algorithms = CollectHashAlgorithms(signers);
  HashSet digests;
  std::string normalized;
  StringReceiver kept(normalized);
  // Both receivers get the same pieces, so the digests belong to exactly the string that is
  // written out below.
  DataTee2 both(digests(algorithms), kept);
  NormalizeLines(text, both);
  AutoPKCS7 const pkcs7 = Sign(signers, key, digests, extra, site, omitCertificates);
  if (crls) AddRevocationLists(pkcs7.Get(), crls);
  std::string result;
  StringReceiver out(result);
  WriteMIMESignedString(out, ConstData(std::string_view(normalized)), pkcs7.Get(), algorithms);
  return result;
}

std::string MIMESignString(ConstData text, x509_st* certificate, HashAlgorithmSet const& algorithms,
                           evp_pkey_st* key, stack_st_X509* extra, UStringRef<UTF8> const& site,
                           bool omitCertificates, stack_st_X509_CRL* crls) {
  SignerList signers{{certificate, algorithms}};
  return MIMESignString(text, signers, key, extra, site, omitCertificates, crls);
}

// Ends with the first delimiter line, so the content must follow at once: anything between would
// count as signed content. micalg is written as given, with any quotes it needs already around it.
void SignedMessageFrame::WriteHead(DataReceiver& output) const {
  output << ConstData(std::string_view(
                "MIME-Version: 1.0\r\n"
                "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg="))
         << ConstData(micalg) << ConstData(std::string_view("; boundary=\"")) << ConstData(boundary)
         << ConstData(std::string_view("\"\r\n\r\nThis is an S/MIME signed message\r\n\r\n--"))
         << ConstData(boundary) << ConstData(kCRLF, 2);
}

void SignedMessageFrame::WriteSignatureHead(DataReceiver& output) const {
  // This leading CR LF belongs to the delimiter, not to the content, and is therefore not
  // digested.
  output << ConstData(std::string_view("\r\n--")) << ConstData(boundary)
         << ConstData(std::string_view("\r\n"
                                       "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
                                       "Content-Transfer-Encoding: base64\r\n"
                                       "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n\r\n"));
}

void SignedMessageFrame::WriteSignature(DataReceiver& output, pkcs7_st* pkcs7) const {
  WriteBase64(output, pkcs7);
  // OpenSSL's base64 filter ends its last line with a line feed of its own; these breaks come on
  // top of it.
  for (unsigned i = 0; i < closingBreaks; ++i) output << ConstData(kCRLF, 2);
  output << ConstData(std::string_view("--")) << ConstData(boundary) << ConstData(std::string_view("--\r\n"));
}

// Writes the content untouched, so it must already be in the form the digests were taken from,
// line ends included.
void WriteMIMESignedString(DataReceiver& output, ConstData content, pkcs7_st* pkcs7,
                           HashAlgorithmSet const& algorithms) {
  // Quoted because a list such as SHA1,SHA256 contains a comma, which a bare MIME parameter value
  // may not.
  std::string const micalg = '"' + GetHashAlgorithmString(algorithms) + '"';
  std::string const boundary = RandomHexBoundary();
  SignedMessageFrame const frame{micalg, boundary, 1};
  output.Start();
  frame.WriteHead(output);
  output.Receive(content);
  frame.WriteSignatureHead(output);
  frame.WriteSignature(output, pkcs7);
  output.ReceiveEnd();
}

void WriteMIMESignedString(DataReceiver& output, UStringRef<UTF8> const& content, pkcs7_st* pkcs7,
                           HashAlgorithmSet const& algorithms) {
  WriteMIMESignedString(output, ConstData(content.begin(), content.end()), pkcs7, algorithms);
}

void WriteMIMESignedString(DataReceiver& output, UStringRef<Local8Bit> const& content, pkcs7_st* pkcs7,
                           HashAlgorithmSet const& algorithms) {
  WriteMIMESignedString(output, ConstData(content.begin(), content.end()), pkcs7, algorithms);
}

void WriteBase64(DataReceiver& output, pkcs7_st* pkcs7) {
  AutoBIODeque chain;
  chain = NewBIO(BIO_f_base64());
  // Data enters at the base64 filter in front and leaves through the writer behind it.
  chain.PushBack(NewWritingBIO(output));
  WritePKCS7(chain.Front(), pkcs7);
  // The filter holds back an unfinished line: of 50 bytes, 48 make a line of 64 characters and the
  // last 2 come out, padded to 4 characters, only on the flush. Without it the signature would be
  // cut short.
  FlushBIO(chain.Front());
}

}  // namespace OpenSSLUtility
