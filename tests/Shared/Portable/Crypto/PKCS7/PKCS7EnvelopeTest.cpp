/*
 * Seals payloads into streamed PKCS#7 envelopes and opens them again, with this code and with the
 * openssl tool. Seal pushes content through a PKCS7Encryptor into a collecting receiver, and Open
 * pulls it back through a PKCS7Decryptor. Two helpers walk the encoded bytes to find where the
 * content starts and how it is cut into pieces, and the layout and damage tests rest on those
 * offsets. The two recipients are made once for the suite and shared by its tests, which tell them
 * apart by the serial numbers 11 and 12.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../Files/FileTestFolder.h"
#include "../CountingReceiver.h"
#include "../X509/TestCertificates.h"
#include "Crypto/PKCS7/ASN1SetEncoders.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"

namespace {

using namespace std::string_literals;

// Key transport in PKCS#7 envelopes is RSA's: the recipients get RSA keys, made once per run.
struct Recipient {
  // Members are initialized in the order of their declaration, so key must stay before certificate
  // and both before credentials, which are built from them.
  explicit Recipient(std::string const& name, long serial)
      : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048))),
        certificate(zln_test::SelfSigned(name, key.Get(), serial)),
        credentials(certificate.Get(), key.Get()) {}
  AutoEVP_PKEY key;
  AutoX509 certificate;
  EncryptionCredentials credentials;
};

// A repeatable pattern: 7, 138, 18 and so on. It repeats after 251 bytes, which does not divide
// the piece size of 1024, so a lost or swapped piece changes the result.
std::string Payload(std::size_t size) {
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < size; ++i) payload[i] = char((i * 131 + 7) % 251);
  return payload;
}

using Collector = zln_test::CountingReceiver;

// The calls have a fixed order: the target, recipients and cipher are set first, then come Start,
// the content and ReceiveEnd. A piece of 0 sends the payload in one go.
std::string Seal(std::string const& payload, std::initializer_list<X509*> recipients, std::size_t piece = 0) {
  // The encryptor is handed a bare pointer, so the stack has to live until the sealing is done.
  AutoX509Stack const stack = zln_test::StackOf(recipients);
  Collector out;
  PKCS7Encryptor encryptor;
  encryptor(out, stack.Get(), EVP_aes_256_cbc());
  encryptor.Start();
  // One more than the payload's size makes the loop run once, and keeps the step above zero even
  // for an empty payload.
  if (piece == 0) piece = payload.size() + 1;
  for (std::size_t at = 0; at < payload.size(); at += piece)
    encryptor.Receive(ConstData(std::string_view(payload).substr(at, piece)));
  encryptor.ReceiveEnd();
  // However many pieces were received, the target is started and ended once.
  EXPECT_EQ(out.starts, 1);
  EXPECT_EQ(out.ends, 1);
  return out.bytes;
}

// Setting up the decryptor already reads the head and picks the credential, so a missing recipient
// or a bad head throws there; ReadReader then draws out the content. The source must outlive the
// reading.
std::string Open(std::string const& envelope, std::vector<EncryptionCredentials> const& credentials) {
  ConstDataReader source{ConstData(envelope)};
  PKCS7Decryptor decryptor;
  return ReadReader(decryptor(credentials, source));
}

// The ciphertext pieces' lengths, read from the end of the head on (the first A0 80 after the
// cipher's algorithm identifier).
std::vector<std::size_t> PieceLengths(std::string const& envelope, std::size_t contentStart) {
  // Steps over A0 80 and then from one octet string to the next. The loop ends at the first byte
  // that is not the tag 04, in a sound envelope the first 00 of the closing bytes.
  std::vector<std::size_t> lengths;
  std::size_t at = contentStart + 2;
  while (envelope[at] == 0x04) {
    // Without the cast, a byte such as 0x82 would turn negative where char is signed and become a
    // huge length.
    auto const byte = [&](std::size_t i) { return std::size_t(static_cast<unsigned char>(envelope[i])); };
    std::size_t length = byte(at + 1);
    std::size_t header = 2;
    // The length byte 82 announces two more: 04 82 04 00 is a piece of 1024 bytes. 81 announces
    // one, and lengths below 128 stand in the byte itself, as in 04 10 for 16.
    if (length == 0x82) {
      length = byte(at + 2) << 8 | byte(at + 3);
      header = 4;
    } else if (length == 0x81) {
      length = byte(at + 2);
      header = 3;
    }
    lengths.push_back(length);
    at += header + length;
  }
  return lengths;
}

class PKCS7Envelope : public zln_test::FileTestFolder {
 protected:
  // RSA keys are slow to make, so the suite shares them. Tests must not change them.
  static void SetUpTestSuite() {
    s_first = std::make_unique<Recipient>("first", 11);
    s_second = std::make_unique<Recipient>("second", 12);
  }
  static void TearDownTestSuite() {
    s_first.reset();
    s_second.reset();
  }

  // Where the encrypted content begins: behind the head's fixed openings and its five elements.
  static std::size_t ContentStart(std::string const& envelope) {
    auto const byte = [&](std::size_t i) { return std::size_t(static_cast<unsigned char>(envelope.at(i))); };
    // Gives the offset behind an element. In the long form the low seven bits count the length
    // bytes: 82 01 D0 has two and means 464. An indefinite length, 80, would count as no content
    // at all, so the openings are stepped over by hand below.
    auto const skipElement = [&](std::size_t at) {
      std::size_t length = byte(at + 1);
      std::size_t header = 2;
      if (length & 0x80) {
        std::size_t const count = length & 0x7F;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | byte(at + 2 + i);
        header += count;
      }
      return at + header + length;
    };
    // The type takes 11 bytes from offset 2, so this arrives at 17, where the version begins.
    std::size_t at = skipElement(2) + 4;    // 30 80, the type, A0 80, 30 80
    at = skipElement(skipElement(at));      // version, recipients
    at = skipElement(skipElement(at + 2));  // 30 80, content type, algorithm
    // Confirms that the walk ended at the opening of the encrypted content, on which the tests'
    // other offsets are based.
    EXPECT_EQ(envelope.substr(at, 2), "\xA0\x80"s);
    return at;
  }

  // Runs the openssl tool; its output file's content, or a note that it failed.
  std::string ToolDecrypt(std::string const& tool, std::string const& envelope, Recipient const& recipient) {
    // Each temporary stream is closed at the end of its statement, so the files are complete
    // before the tool opens them.
    std::ofstream(PathOf("env.der"), std::ios::binary) << envelope;
    std::ofstream(PathOf("key.pem")) << PEMKey(recipient.key.Get());
    std::ofstream(PathOf("cert.pem")) << zln_test::PEMText(recipient.certificate.Get());
    std::string const command = "openssl " + tool + " -decrypt -inform DER -in " + PathOf("env.der") +
                                " -inkey " + PathOf("key.pem") + " -recip " + PathOf("cert.pem") + " -out " +
                                PathOf("plain") + " 2>" + PathOf("errors");
    // The failure is returned as text, so the comparison with the payload fails and shows the
    // tool's own message.
    if (std::system(command.c_str()) != 0) return "openssl failed: " + Content("errors");
    return Content("plain");
  }

  static std::string PEMKey(EVP_PKEY* key) {
    AutoBIO const bio = NewBIO(BIO_s_mem());
    // Written without a cipher, so the tool does not ask for a passphrase.
    PEM_write_bio_PrivateKey(bio.Get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long const length = BIO_get_mem_data(bio.Get(), &data);
    // Copies the bytes, which belong to the BIO and are gone once it is freed.
    return std::string(data, std::size_t(length));
  }

  static std::unique_ptr<Recipient> s_first;
  static std::unique_ptr<Recipient> s_second;
};
std::unique_ptr<Recipient> PKCS7Envelope::s_first;
std::unique_ptr<Recipient> PKCS7Envelope::s_second;

TEST_F(PKCS7Envelope, IsStreamedBERWithKilobytePieces) {
  std::string const envelope = Seal(Payload(2500), {s_first->certificate.Get()});
  EXPECT_EQ(envelope.substr(0, 3), "\x30\x80\x06"s);
  // Five openings of indefinite length, three 30 80 and two A0 80, are each closed by two zero
  // bytes.
  EXPECT_EQ(envelope.substr(envelope.size() - 10), std::string(10, '\0'));
  // Padding brings 2500 bytes to the next multiple of 16, 2512, which is 1024 + 1024 + 464.
  EXPECT_EQ(PieceLengths(envelope, ContentStart(envelope)), (std::vector<std::size_t>{1024, 1024, 464}));

  std::string const empty = Seal("", {s_first->certificate.Get()});
  // Even empty content is padded, to one whole block.
  EXPECT_EQ(PieceLengths(empty, ContentStart(empty)), (std::vector<std::size_t>{16}));
}

TEST_F(PKCS7Envelope, OpensWhatItSealsHoweverTheContentArrives) {
  struct Case {
    std::size_t size, piece;
  };
  // The sizes lie around the block and piece limits: 16 and 1024 are full already and gain a block
  // of padding, and 1023 is padded to exactly 1024. Pieces of 7 and 333 fall across both limits.
  for (Case const c : {Case{0, 0}, Case{1, 0}, Case{16, 0}, Case{1023, 7}, Case{1024, 0}, Case{5000, 333}}) {
    std::string const payload = Payload(c.size);
    std::string const envelope = Seal(payload, {s_first->certificate.Get()}, c.piece);
    EXPECT_EQ(Open(envelope, {s_first->credentials}), payload) << c.size;
  }

  // Reset goes back to the first byte of the content.
  std::string const payload = Payload(3000);
  std::string const envelope = Seal(payload, {s_first->certificate.Get()});
  ConstDataReader source{ConstData(envelope)};
  PKCS7Decryptor decryptor;
  decryptor({s_first->credentials}, source);
  // Some content is taken before Reset; if the position were kept, these first bytes would be
  // missing from the full read.
  BufferOfSize<100> part;
  decryptor >> part;
  decryptor.Reset();
  EXPECT_EQ(ReadReader(decryptor), payload);
}

TEST_F(PKCS7Envelope, TheToolsAndThisCodeOpenEachOthersEnvelopes) {
  std::string const payload = Payload(2500);
  std::string const envelope = Seal(payload, {s_first->certificate.Get(), s_second->certificate.Get()});
  // Each tool command opens the same envelope with a different recipient's key, so both entries
  // are proven usable.
  EXPECT_EQ(ToolDecrypt("cms", envelope, *s_first), payload);
  EXPECT_EQ(ToolDecrypt("smime", envelope, *s_second), payload);

  // The tools' streamed envelopes have the same layout.
  std::ofstream(PathOf("payload"), std::ios::binary) << payload;
  std::ofstream(PathOf("cert.pem")) << zln_test::PEMText(s_second->certificate.Get());
  for (std::string const tool : {"cms", "smime"}) {
    // -binary keeps the tool from converting line ends in the payload, and -stream makes it write
    // indefinite lengths.
    std::string const command = "openssl " + tool + " -encrypt -binary -aes256 -outform DER -stream -in " +
                                PathOf("payload") + " -out " + PathOf("sealed") + " " + PathOf("cert.pem");
    ASSERT_EQ(std::system(command.c_str()), 0) << tool;
    EXPECT_EQ(Open(Content("sealed"), {s_second->credentials}), payload) << tool;
  }
}

TEST_F(PKCS7Envelope, TheEarliestMatchingRecipientEntryChoosesTheCredential) {
  std::string const payload = Payload(100);
  std::string const envelope = Seal(payload, {s_first->certificate.Get(), s_second->certificate.Get()});
  // The set of recipients is written in DER order, whatever the order they were given in; which
  // comes first is read with OpenSSL's own decoder.
  unsigned char const* cursor = reinterpret_cast<unsigned char const*>(envelope.data());
  AutoPKCS7 const decoded(d2i_PKCS7(nullptr, &cursor, long(envelope.size())));
  ASSERT_FALSE(decoded.IsEmpty());
  PKCS7_RECIP_INFO* const entry = sk_PKCS7_RECIP_INFO_value(decoded.Get()->d.enveloped->recipientinfo, 0);
  // 11 is the serial number of s_first; the order of the entries depends on the generated
  // certificates and cannot be written down here.
  bool const firstIsEarlier = ASN1_INTEGER_get(entry->issuer_and_serial->serial) == 11;
  Recipient const& earlier = firstIsEarlier ? *s_first : *s_second;
  Recipient const& later = firstIsEarlier ? *s_second : *s_first;

  // The later entry's certificate with a key that cannot open it: listed first, it is still
  // passed over for the credential of the earlier entry.
  EncryptionCredentials const wrongKey(later.certificate.Get(), earlier.key.Get());
  EXPECT_EQ(Open(envelope, {wrongKey, earlier.credentials}), payload);
  // The other way round, the wrong key is used, and the content does not come out.
  EncryptionCredentials const wrongEarlier(earlier.certificate.Get(), later.key.Get());
  // Decrypting with a wrong key can fail on the padding or, by chance, yield other bytes. Both
  // outcomes are accepted, and after an exception the string is still empty and so differs from
  // the payload.
  std::string opened;
  try {
    opened = Open(envelope, {later.credentials, wrongEarlier});
  } catch (PKCS7DecryptFailed const&) {
  }
  EXPECT_NE(opened, payload);

  Recipient const stranger("stranger", 13);
  EXPECT_THROW(Open(envelope, {stranger.credentials}), NoMatchingRecipient);
  // An empty list of credentials is reported like a list without a match.
  EXPECT_THROW(Open(envelope, {}), NoMatchingRecipient);
}

TEST_F(PKCS7Envelope, MatchesARecipientByIssuerAndSerialNumberTogether) {
  std::string const payload = Payload(100);
  std::string const envelope = Seal(payload, {s_first->certificate.Get()});
  // The recipient's serial number under another issuer; the recipient's issuer with another number.
  Recipient const sameSerial("twin", 11);
  Recipient const sameIssuer("first", 14);
  for (Recipient const* impostor : {&sameSerial, &sameIssuer}) {
    // The impostor stands first in the list and must be passed over, not tried and failed.
    EXPECT_EQ(Open(envelope, {impostor->credentials, s_first->credentials}), payload);
    EXPECT_THROW(Open(envelope, {impostor->credentials}), NoMatchingRecipient);
    AutoX509Stack const stack = zln_test::StackOf({impostor->certificate.Get()});
    EXPECT_FALSE(EnvelopeHasAllRecipients(stack.Get(), ConstData(envelope)));
  }
}

TEST_F(PKCS7Envelope, WritesTheRecipientSetWithItsNamedEncoder) {
  std::string const envelope = Seal("x", {s_first->certificate.Get(), s_second->certificate.Get()});
  unsigned char const* cursor = reinterpret_cast<unsigned char const*>(envelope.data());
  AutoPKCS7 const decoded(d2i_PKCS7(nullptr, &cursor, long(envelope.size())));
  ASSERT_FALSE(decoded.IsEmpty());
  PKCS7_ENVELOPE const* const enveloped = decoded.Get()->d.enveloped;
  // Builds the expected head from the decoded parts, with the fixed openings between them.
  // ASN1EncodeSet has to give the same recipient bytes that the encryptor wrote.
  std::vector<unsigned char> head = {0x30, 0x80};
  for (std::vector<unsigned char> const& part :
       {ASN1Encode(decoded.Get()->type), std::vector<unsigned char>{0xA0, 0x80, 0x30, 0x80},
        ASN1Encode(enveloped->version), ASN1EncodeSet(enveloped->recipientinfo),
        std::vector<unsigned char>{0x30, 0x80}, ASN1Encode(enveloped->enc_data->content_type),
        ASN1Encode(enveloped->enc_data->algorithm), std::vector<unsigned char>{0xA0, 0x80}}) {
    head.insert(head.end(), part.begin(), part.end());
  }
  EXPECT_EQ(envelope.substr(0, head.size()), std::string(head.begin(), head.end()));
  // ContentStart points at the last A0 80, which the head built here includes.
  EXPECT_EQ(head.size(), ContentStart(envelope) + 2);
}

TEST_F(PKCS7Envelope, KnowsItsRecipientsFromTheHeadAlone) {
  std::string const envelope = Seal("x", {s_first->certificate.Get(), s_second->certificate.Get()});
  // Cut just before the encrypted content, so the answer cannot depend on any ciphertext.
  std::string const head = envelope.substr(0, ContentStart(envelope));
  Recipient const stranger("stranger", 13);
  struct Case {
    std::vector<X509*> certificates;
    bool expected;
  };
  // Asking for no certificates is true, since none is missing. A single stranger makes the answer
  // false even beside a real recipient.
  for (Case const& c : {Case{{}, true}, Case{{s_second->certificate.Get()}, true},
                        Case{{s_first->certificate.Get(), s_second->certificate.Get()}, true},
                        Case{{s_first->certificate.Get(), stranger.certificate.Get()}, false}}) {
    AutoX509Stack stack = CreateX509Stack();
    for (X509* const certificate : c.certificates) PushX509(stack, certificate);
    EXPECT_EQ(EnvelopeHasAllRecipients(stack.Get(), ConstData(head)), c.expected) << c.certificates.size();
  }
}

TEST_F(PKCS7Envelope, NoRecipientIsRefusedBeforeAnythingIsWritten) {
  AutoX509Stack const none = CreateX509Stack();
  Collector out;
  PKCS7Encryptor encryptor;
  // Setting the recipients does not check them; the refusal comes from Start, before the target
  // has been started or has received a byte.
  encryptor(out, none.Get(), EVP_aes_256_cbc());
  try {
    encryptor.Start();
    FAIL();
  } catch (EnvelopeWithoutRecipients const& e) {
    EXPECT_NE(std::string(e.what()).find("no recipient"), std::string::npos);
  }
  EXPECT_EQ(out.starts, 0);
  EXPECT_TRUE(out.bytes.empty());
}

TEST_F(PKCS7Envelope, DamagedEnvelopesAreRefused) {
  std::string const payload = Payload(2000);
  std::string const envelope = Seal(payload, {s_first->certificate.Get()});
  std::size_t const content = ContentStart(envelope);
  // An exception and a wrong payload both count as not opened, for damage that may show in either
  // way.
  auto const opens = [&](std::string const& bytes) {
    try {
      return Open(bytes, {s_first->credentials}) == payload;
    } catch (std::exception const&) {
      return false;
    }
  };
  auto const changed = [&](std::size_t at, char value) {
    std::string copy = envelope;
    copy[at] = value;
    return copy;
  };
  EXPECT_TRUE(opens(envelope));
  // The padding (a whole block of 16, made 0 through the block before it), a piece header, each
  // closing byte, the head's type.
  std::size_t const beforeLast = envelope.size() - 10 - 1 - 16;
  EXPECT_THROW(Open(changed(beforeLast, char(envelope[beforeLast] ^ 0x10)), {s_first->credentials}),
               PKCS7DecryptFailed);
  // The byte behind A0 80 is the first piece's tag, 04.
  EXPECT_FALSE(opens(changed(content + 2, 0x05)));
  // Covers the last four of the five closing pairs; the remaining pair directly follows the
  // pieces.
  for (std::size_t back = 1; back <= 8; ++back)
    EXPECT_THROW(Open(changed(envelope.size() - back, 0x01), {s_first->credentials}), EnvelopeNotClosed)
        << back;
  // Offset 12 is the last byte of the type's identifier, which starts at offset 2 and is 11 bytes
  // long.
  EXPECT_THROW(Open(changed(12, 0x02), {s_first->credentials}), FormatError);  // signed, not enveloped
  // The cuts fall inside the first opening, before the recipients, before the content, within the
  // first piece and within the closing bytes.
  for (std::size_t cut : {std::size_t(1), std::size_t(20), content, content + 500, envelope.size() - 3})
    EXPECT_FALSE(opens(envelope.substr(0, cut))) << cut;

  // A recipient set announcing gigabytes is refused by its length.
  std::string huge = envelope.substr(0, 20);
  huge += "\x31\x84\x40\x00\x00\x00"s;
  ConstDataReader source{ConstData(huge)};
  PKCS7Decryptor decryptor;
  // Thrown while the decryptor is being set up, before any content is asked for.
  EXPECT_THROW(decryptor({s_first->credentials}, source), ASN1ElementTooLong);
}

}  // namespace
