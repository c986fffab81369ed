/*
 * Checks how Content-Type values become a type number and parameters, how type names and numbers
 * map to each other, and how signed bodies are divided. Parse drives a ContentTypeReceiver through
 * StructuredFieldMaker in pieces of a chosen size. The lookup test walks the name tables through
 * MIMEType itself, so it needs no list of its own. The signature tests chain a line maker, a
 * multipart splitter and a signature splitter or remover, and read the recorded calls at the end.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "../../../Core/Streams/Recorders.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/Parts/SignatureSplitter.h"

namespace {

// Fed in pieces of the given size, so that lexemes and escapes are split across pieces.
void Parse(ContentTypeReceiver& receiver, std::string const& value, std::size_t piece = 1000) {
  // The piece size must not be zero, or the loop would not advance. An empty value causes no
  // Receive call at all, just the start and the end.
  StructuredFieldMaker maker;
  DataReceiver& feed = maker(receiver);
  feed.Start();
  for (std::size_t i = 0; i < value.size(); i += piece)
    feed.Receive(ConstData(std::string_view(value).substr(i, piece)));
  feed.ReceiveEnd();
}

// A type number is the major type times 4096 plus the subtype's index: 20493 is 5 * 4096 + 13, a
// multipart subtype.
struct TypeCase {
  char const* value;
  MIMEType::Type type;
  char const* boundary;
  char const* charset;
};
void PrintTo(TypeCase const& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class ContentTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypes, GiveTheTypeAndParameters) {
  // Pieces of one byte divide every name, quoted string and escape, while 1000 is longer than any
  // value in the list and so passes it whole.
  for (std::size_t piece : {1u, 3u, 1000u}) {
    ContentTypeReceiver receiver;
    Parse(receiver, GetParam().value, piece);
    EXPECT_EQ(receiver.Type(), GetParam().type) << piece;
    EXPECT_EQ(receiver.Boundary(), GetParam().boundary) << piece;
    EXPECT_EQ(receiver.CharacterSet(), GetParam().charset) << piece;
  }
}

// With no charset given the result is "iso-8859-1", and a value without a subtype, or an empty
// one, gives type 0, the same as text/plain. When a parameter is repeated the last one counts, and
// the backslash of an escape is removed: "b\"c" in quotes becomes b"c.
INSTANTIATE_TEST_SUITE_P(
    ContentTypeReceiver, ContentTypes,
    ::testing::Values(TypeCase{"Multipart/Mixed; Boundary=\"abc def\"", 20480, "abc def", "iso-8859-1"},
                      TypeCase{"text/plain; charset=UTF-8", 0, "", "utf-8"},
                      // Exactly A-Z is lowered, beside them and beyond ASCII too.
                      TypeCase{"text/plain; charset=\"`AZ{\xC1\xDA@[\"", 0, "", "`az{\xC1\xDA@["},
                      TypeCase{"multipart/x-directory2", 20493, "", "iso-8859-1"},
                      TypeCase{"multipart/x-directory", 20494, "", "iso-8859-1"},
                      TypeCase{"application/x-pkcs7-signature", 16408, "", "iso-8859-1"},
                      TypeCase{"application/pkcs7-signature", 16408, "", "iso-8859-1"},
                      TypeCase{"application/x-compressed", 16414, "", "iso-8859-1"},
                      TypeCase{"text/plain (a comment)", 0, "", "iso-8859-1"},
                      TypeCase{"image", 0, "", "iso-8859-1"}, TypeCase{"", 0, "", "iso-8859-1"},
                      TypeCase{"x-unknown/thing", 28672, "", "iso-8859-1"},
                      TypeCase{"multipart/signed; boundary=a; boundary=\"b\\\"c\"", 20491, "b\"c",
                               "iso-8859-1"}));

TEST(ContentTypeReceiver, KeepsTheParametersItUsesWithinTheirBuffers) {
  ContentTypeReceiver receiver;
  // The boundary and the character set are given longer than their limits on purpose: 100 bytes
  // are cut to 80 and 50 bytes to 40, without an exception. The character set is lowered as well,
  // whereas the type parameter keeps its letter case.
  Parse(receiver,
        "multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=\"SHA-256, sha1\"; "
        "type=\"Text/Plain\"; boundary=" +
            std::string(100, 'b') + "; charset=" + std::string(50, 'C'));
  EXPECT_EQ(receiver.MajorType(), MIMEMajorType::multipart);
  EXPECT_EQ(receiver.Protocol(), "application/x-pkcs7-signature");
  EXPECT_EQ(receiver.TypeParameter(), "Text/Plain");
  EXPECT_EQ(receiver.Boundary(), std::string(80, 'b'));
  EXPECT_EQ(receiver.CharacterSet(), std::string(40, 'c'));
  // Copied into a set because the order in which the algorithms are held does not matter here.
  EXPECT_EQ(std::set<std::int32_t>(receiver.Micalg().begin(), receiver.Micalg().end()),
            (std::set<std::int32_t>{64, 672}));
  // Sets the type directly, without parsing, and must also clear what the earlier value left
  // behind.
  receiver.Reset(MIMEType::multipartDigest);
  EXPECT_EQ(receiver.Type(), MIMEType::multipartDigest);
  EXPECT_TRUE(receiver.Micalg().Empty());
  EXPECT_EQ(receiver.Boundary(), "");

  // A comma in place of the semicolon, an "@" inside a parameter name and a control character in
  // the type are all refused. Each value gets a new receiver, so nothing carries over from a parse
  // that was broken off.
  for (char const* bad : {"text/plain, charset=x", "text/plain; a@b", "text\x01/plain"}) {
    ContentTypeReceiver refusing;
    EXPECT_THROW(Parse(refusing, bad), InvalidMIMEData) << bad;
  }
  // Unlike a long boundary, an algorithm name of 21 characters is not cut short but raises an
  // exception.
  EXPECT_THROW(Parse(receiver, "multipart/signed; micalg=" + std::string(21, 'x')), DataOverflow);
}

TEST(MIMEType, NamesAsListed) {
  EXPECT_STREQ(MIMEType(20493).Name(), "x-directory");
  EXPECT_STREQ(MIMEType(MIMEType::applicationPKCS7Signature).Name(), "PKCS7-Signature");
  EXPECT_STREQ(MIMEType(16384 + 44).Name(), "x-Corvane-Windows-PowerShell");
  EXPECT_EQ(MIMEType::ApplicationType(ConstData(std::string_view("x-corvane-windows-powershell"))),
            16384u + 44);
  EXPECT_EQ(MIMEType::ApplicationType(ConstData(std::string_view("x-zelnor-znastinstructions"))),
            16384u + 47);
  // 16432 is 16384 + 48, the index right after the 47 looked up above, and it has no name.
  EXPECT_EQ(MIMEType(16432).Name(), nullptr);
  EXPECT_EQ(MIMEType(28672).Name(), nullptr);
  // The name is spelled with an underscore, but the lookup takes the hyphenated form, so this name
  // does not lead back to its own number.
  EXPECT_STREQ(MIMEType(24578).Name(), "external_body");
  EXPECT_EQ(MIMEType::MessageType(ConstData(std::string_view("external-body"))), 24578u);
  EXPECT_STREQ(MIMEMajorType(MIMEMajorType::multipart).Name(), "multipart");
  EXPECT_EQ(MIMEMajorType(7).Name(), nullptr);
  EXPECT_EQ(MIMEType::VideoType(ConstData(std::string_view("x-mpeg"))), 12288u);
}

// Every listed name finds its own place, letter case aside; a key of another spelling, longer or
// of the same length, finds none.
TEST(MIMEType, LooksUpEveryListedNameAndNothingElse) {
  for (MIMEMajorType::Type major = 0; major < MIMEMajorType::unrecognised; ++major) {
    // Counting stops at the first number without a name, so the names of a major type have to be
    // contiguous from index 0.
    MIMEType::Type count = 0;
    while (MIMEType(major * 4096 + count).Name() != nullptr) ++count;
    // The number one past the last name is what a lookup returns for a subtype it does not know
    // within this major type.
    MIMEType::Type const none = major * 4096 + count;
    auto lookUp = [major](std::string const& key) { return MIMEType::Lookup(major, ConstData(std::string_view(key))); };
    for (MIMEType::Type index = 0; index < count; ++index) {
      std::string key = MIMEType(major * 4096 + index).Name();
      // The keys are passed in lower case. The cast is needed because tolower is undefined for
      // negative char values.
      for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
      // Two names are looked up by other keys only.
      if (key != "x-directory" && key != "external_body") EXPECT_EQ(lookUp(key), major * 4096 + index) << key;
      // Must come before the next step, which overwrites the last character of the key.
      EXPECT_EQ(lookUp(key + "~"), none) << key;
      // Keeps the length and changes just the last character, so a lookup that compared only
      // lengths or beginnings would fail here.
      key.back() = '~';
      EXPECT_EQ(lookUp(key), none) << key;
    }
    EXPECT_EQ(lookUp(""), none);
    EXPECT_EQ(lookUp(std::string(200, 'x')), none);
  }
  EXPECT_EQ(MIMEType::MultipartType(ConstData(std::string_view("x-directory2"))), MIMEType::multipartXDirectory2);
  EXPECT_EQ(MIMEType::ApplicationType(ConstData(std::string_view("x-compressed"))),
            MIMEType::ApplicationType(ConstData(std::string_view("x-compress"))));
  // Under the unrecognised major type even a familiar subtype such as "plain" gives the one
  // general value.
  EXPECT_EQ(MIMEType::Lookup(MIMEMajorType::unrecognised, ConstData(std::string_view("plain"))),
            MIMEType::unrecognisedMajor);
}

// A multipart splitter that hands its parts to the signature splitter.
struct SignedBody {
  zln_test::RecordingLineReceiver content;
  zln_test::RecordingDataReceiver hash;
  zln_test::RecordingLineReceiver signature;
  SignatureSplitter splitter;
  MultipartSplitter multipart;
  LineMaker lines;

  void Feed(std::string const& body) {
    // Wired from the inside out: lines go to the multipart splitter, which finds the parts, and on
    // to the signature splitter, which shares them among the three recorders. The recorders are
    // members so that they can be read after feeding.
    lines(multipart(splitter(content, hash, signature), UTF8Ref("B")));
    StartReceiveAndEnd(lines, ConstData(std::string_view(body)));
  }
};

TEST(SignatureSplitter, HashesTheFirstPartWithCRLFAndPassesTheOthers) {
  SignedBody body;
  // The first part covers bytes 13 to 16. Its inner break is a lone LF at 14-15, yet the hash
  // receives CR LF, while the break at 16 belongs to the delimiter and is not hashed. Both later
  // parts go to the signature receiver, one after the other.
  body.Feed("preamble\n--B\na\nb\n--B\nsig one\n--B\nsig two\n--B--\n");
  EXPECT_EQ(body.content.calls,
            (std::vector<std::string>{"Start(13)", "Text(a)", "Break(14,15)", "Text(b)", "End(16)"}));
  EXPECT_EQ(body.hash.calls,
            (std::vector<std::string>{"Start", "Receive(a)", "Receive(\r\n)", "Receive(b)", "End"}));
  EXPECT_EQ(body.signature.calls, (std::vector<std::string>{"Start(21)", "Text(sig one)", "End(28)",
                                                            "Start(33)", "Text(sig two)", "End(40)"}));
  EXPECT_EQ(body.splitter.ContentStart(), 13u);
  EXPECT_EQ(body.splitter.ContentEnd(), 16u);

  zln_test::RecordingLineReceiver kept;
  // The remover has a single receiver: the first part passes, with its positions 5 and 6 kept, and
  // the signature part vanishes.
  SignatureRemover remover(kept);
  MultipartSplitter multipart;
  LineMaker lines(multipart(remover, UTF8Ref("B")));
  StartReceiveAndEnd(lines, ConstData(std::string_view("--B\r\na\r\n--B\r\nsig\r\n--B--")));
  EXPECT_EQ(kept.calls, (std::vector<std::string>{"Start(5)", "Text(a)", "End(6)"}));
  EXPECT_EQ(remover.ContentStart(), 5u);
  EXPECT_EQ(remover.ContentEnd(), 6u);
}

}  // namespace
