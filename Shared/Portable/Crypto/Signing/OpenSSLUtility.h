#pragma once
// The toolbox for making signatures and for moving keys, certificates and requests between
// OpenSSL objects and text: signer informations (alone, or several linked by multiple-signature
// attributes), detached signatures of strings and files, the signed-message MIME text, and PEM
// conversions in memory. Passwords are UTF-8 text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Bytes.h"
#include "Core/ExceptionPL.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/FileLocation.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

struct evp_md_st;

class PEMWriteX509_REQ_Failed : public OpenSSLError {};

// A certificate writer of the PEM stack functions: PEMWriteX509 or PEMWriteX509WithText.
using X509PEMWriter = void (*)(bio_st*, x509_st*);

// The certificates [first, end) of a stack; a negative first counts as 0, a negative end or one
// beyond the stack as its size.
struct X509StackRange {
  int first = 0;
  int end = -1;
};

// Key and certificate text. Each reading function throws the PEM failure of its object.
std::string WritePrivateKeyString(evp_pkey_st* key);
AutoEVP_PKEY ReadPrivateKeyString(ConstData pem);
AutoEVP_PKEY ReadPrivateKeyString(ConstData pem, UStringRef<UTF8> const& password);
// Reads the key file with the password's UTF-8 bytes and, when that fails, once more with the
// password in the local 8-bit encoding; the second failure propagates.
AutoEVP_PKEY ReadEVP_PKEY(FileLocation const& location, UStringRef<UTF8> const& password);
// PKCS#8 PEM encrypted with AES-256-CBC under the password, readable by the owner only, written
// under a fresh name beside the target and moved into place.
void WritePrivateKey(evp_pkey_st* key, FileLocation const& location, UStringRef<UTF8> const& password);
std::string PEMWritePublicKeyString(evp_pkey_st* key);
AutoEVP_PKEY PEMReadPublicKeyString(ConstData pem);
std::string PEMWriteX509String(x509_st* certificate);
// OpenSSL's text dump of the certificate, then its PEM block.
std::string PEMWriteX509WithTextString(x509_st* certificate);
// Each certificate of the range, followed by a line feed.
void PEMWriteX509Stack(bio_st* bio, stack_st_X509* stack, X509PEMWriter writer, X509StackRange range);
std::string PEMWriteX509StackString(stack_st_X509* stack, X509StackRange range);
std::string PEMWriteX509StackString(stack_st_X509* stack, X509PEMWriter writer, X509StackRange range);
std::string PEMWriteX509WithTextString(stack_st_X509* stack, X509StackRange range);
// Every PEM certificate of the text, at least one (PEMReadOneOrMoreX509's failures).
AutoX509Stack PEMReadMultipleX509FromString(ConstData pem);
AutoX509 PEMReadX509String(ConstData pem);
std::string PEMWriteX509_REQString(X509_req_st* request);
AutoX509_REQ PEMReadX509_REQString(ConstData pem);

// "all" (exactly so) is SHA-1 and SHA-256; any other name is the one algorithm it names, or the
// empty set for a name that names none.
HashAlgorithmSet GetHashAlgorithmSet(std::string_view name);

// One signer: a certificate (borrowed) and the digest algorithms it signs with.
using SignerList = std::vector<std::pair<x509_st*, HashAlgorithmSet>>;

class HashSet;

namespace OpenSSLUtility {

class SignStringFailed : public OpenSSLError {};

// The name in RFC 2253 form with short field names, as UTF-8; empty when printing fails.
std::string X509_NAME_oneline_print(X509_name_st* name);

bool IsValidPrivateKeyPassword(FileLocation const& location, UStringRef<UTF8> const& password);
// The same, false on any exception.
bool TryIsValidPrivateKeyPassword(FileLocation const& location, UStringRef<UTF8> const& password) noexcept;
// Reads the key with the old password and writes it with the new one, readable by the owner only:
// into a fresh file beside the key, synced, then moved over it. A failure before the move leaves
// the key file as it was.
void ChangePrivateKeyPassword(FileLocation const& location, UStringRef<UTF8> const& oldPassword,
                              UStringRef<UTF8> const& newPassword);

// OpenSSL's names of SHA-1, SHA-256 and SHA-384, those of the three that the set holds, in that
// order, joined by ","; other algorithms are not written.
std::string GetHashAlgorithmString(HashAlgorithmSet const& algorithms);
HashAlgorithmSet CollectHashAlgorithms(SignerList const& signers);
bool CheckSigningCertsForPublicKey(SignerList const& signers);

// One signer information over the content digest: content type data, signing time (now) and
// message digest, then the intended-site attribute when the site is not empty; signed and added
// to the structure.
void AddSignerInfo(pkcs7_st* pkcs7, x509_st* certificate, evp_pkey_st* key, OpenSSLHashValue const& digest,
                   evp_md_st const* md, UStringRef<UTF8> const& site);
// One signer information per signer and per algorithm of its set that the digests hold (each
// set is reduced to those in place), in list order and ascending NID order. Every entry carries a
// multiple-signature attribute for every other entry of another algorithm whose signer also
// signs with the entry's algorithm, so that a stripped companion shows.
void AddSignerInfos(pkcs7_st* pkcs7, evp_pkey_st* key, SignerList& signers, HashSet const& digests,
                    UStringRef<UTF8> const& site);
// A detached signedData structure over data. Throws ExceptionPL("Could not find public keys in
// signing certificate.") before anything is made when a signer certificate has no public key.
// Unless told to omit them, the signers' certificates (each once) and then the extra ones are
// added.
AutoPKCS7 Sign(SignerList& signers, evp_pkey_st* key, HashSet const& digests, stack_st_X509* extra,
               UStringRef<UTF8> const& site, bool omitCertificates);
AutoPKCS7 Sign(x509_st* certificate, evp_pkey_st* key, HashSet const& digests, stack_st_X509* extra,
               UStringRef<UTF8> const& site, bool omitCertificates);
// The raw signature of the text's bytes. Throws SignStringFailed.
std::vector<unsigned char> SignString(UStringRef<UTF8> const& text, evp_pkey_st* key, evp_md_st const* md);

// Writes an S/MIME message of the input file with a detached signature to the output file (a new
// file under a fresh name, moved into place). SignTextFile first makes every line break CR LF.
void SignBinaryFile(FileLocation const& input, FileLocation const& output, SignerList& signers,
                    evp_pkey_st* key, stack_st_X509* extra, stack_st_X509_CRL* crls, bool omitCertificates);
void SignTextFile(FileLocation const& input, FileLocation const& output, SignerList& signers,
                  evp_pkey_st* key, stack_st_X509* extra, stack_st_X509_CRL* crls, bool omitCertificates);

// The signed MIME text of the text, whose lines are re-joined with CR LF first; the result has
// the input's encoding (the text's bytes are signed as they are).
std::string MIMESignString(ConstData text, SignerList& signers, evp_pkey_st* key, stack_st_X509* extra,
                           UStringRef<UTF8> const& site, bool omitCertificates, stack_st_X509_CRL* crls);
std::string MIMESignString(ConstData text, x509_st* certificate, HashAlgorithmSet const& algorithms,
                           evp_pkey_st* key, stack_st_X509* extra, UStringRef<UTF8> const& site,
                           bool omitCertificates, stack_st_X509_CRL* crls);
// The multipart/signed frame of both signed-message writers (the streaming PKCS7Signer and
// WriteMIMESignedString), written in three steps around the content and the signing:
//
//   MIME-Version: 1.0
//   Content-Type: multipart/signed; protocol="application/x-pkcs7-signature"; micalg=<micalg>;
//     boundary="<boundary>"   (one line)
//
//   This is an S/MIME signed message
//
//   --<boundary>
//   <content>
//   --<boundary>
//   Content-Type: application/x-pkcs7-signature; name="smime.p7s"
//   Content-Transfer-Encoding: base64
//   Content-Disposition: attachment; filename="smime.p7s"
//
//   <base64 of the DER signature, lines of 64 ended by LF alone>
//   <closingBreaks times CR LF>--<boundary>--
//
// The "micalg" value is written as given: a caller that writes a list quotes it, since its commas
// are not allowed in a bare parameter value. Every other line ends with CR LF.
struct SignedMessageFrame {
  std::string_view micalg;
  std::string_view boundary;
  unsigned closingBreaks = 1;

  // Up to and with the content's boundary line.
  void WriteHead(DataReceiver& output) const;
  // The line break that closes the content, the delimiter and the signature part's header.
  void WriteSignatureHead(DataReceiver& output) const;
  // The signature in base64 and the closing delimiter.
  void WriteSignature(DataReceiver& output, pkcs7_st* pkcs7) const;
};

// Starts the output, writes the multipart/signed text around the content (a boundary of "----"
// and 32 random upper-case hex digits, new for every call) and ends the output.
void WriteMIMESignedString(DataReceiver& output, ConstData content, pkcs7_st* pkcs7,
                           HashAlgorithmSet const& algorithms);
// Text content is written as its bytes.
void WriteMIMESignedString(DataReceiver& output, UStringRef<UTF8> const& content, pkcs7_st* pkcs7,
                           HashAlgorithmSet const& algorithms);
void WriteMIMESignedString(DataReceiver& output, UStringRef<Local8Bit> const& content, pkcs7_st* pkcs7,
                           HashAlgorithmSet const& algorithms);
// The DER of the structure in base64 lines of 64 characters, each ended by LF. The output is
// neither started nor ended.
void WriteBase64(DataReceiver& output, pkcs7_st* pkcs7);

}  // namespace OpenSSLUtility
