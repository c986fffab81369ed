#include "Client/Downloads/RelayQueries/Formats/DownloadMirrorUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"

namespace mirror_utils_test {
namespace {

std::string const kSha1Hex = "0123456789abcdef0123456789abcdef01234567";
std::string const kSha256Hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

OpenSSLHashValue Hash(std::string const& hex, char const* algorithm) {
  return MakeOpenSSLHashValueFromHex(hex, algorithm);
}

URL Url(char const* text) { return URL(UTF8Ref(text)); }

ConstDataReader Reader(std::string const& text) {
  return ConstDataReader(ConstData(reinterpret_cast<unsigned char const*>(text.data()),
                                   reinterpret_cast<unsigned char const*>(text.data()) + text.size()));
}

std::vector<DownloadResponse> Responses(std::string const& text, DownloadListLimits const& limits = {}) {
  ConstDataReader reader = Reader(text);
  return ReadDownloadResponse(reader, limits);
}

TEST(DownloadRequestTargetText, AnIndexedTargetWritesItsFieldsInOrderWithTheUrlEncoded) {
  DownloadRequestTarget const target = DownloadRequestTarget::Indexed(12, 0, Url("http://h/a b"), std::nullopt, 1024);
  EXPECT_EQ(DownloadRequestTargetToText(target), "aid=12,index=0,sha1=null,size=1024,url=http%3a%2f%2fh%2fa%20b");
}

TEST(DownloadRequestTargetText, ADynamicTargetWritesSha1ThirdAndTheOtherHashesAfterTheUrl) {
  DownloadRequestTarget const target = DownloadRequestTarget::Dynamic(
      7, {Hash(kSha256Hex, "sha256"), Hash(kSha1Hex, "sha1")}, 5, Url("http://x.example/f~_.-"));
  EXPECT_EQ(DownloadRequestTargetToText(target), "aid=7,index=null,sha1=" + kSha1Hex +
                                                     ",size=5,url=http%3a%2f%2fx.example%2ff~_.-,sha256=" + kSha256Hex);
  // Read back, the sha1 hash comes first, as the line holds it.
  EXPECT_EQ(TextToDownloadRequestTarget(DownloadRequestTargetToText(target)),
            DownloadRequestTarget::Dynamic(7, {Hash(kSha1Hex, "sha1"), Hash(kSha256Hex, "sha256")}, 5,
                                           Url("http://x.example/f~_.-")));
}

TEST(DownloadRequestTargetText, AHashWithoutAlgorithmBeforeTheSha1HashFailsTheWriter) {
  OpenSSLHashValue noAlgorithm;
  noAlgorithm.SetData(ConstData(reinterpret_cast<unsigned char const*>("ab"), reinterpret_cast<unsigned char const*>("ab") + 2));
  DownloadRequestTarget const target =
      DownloadRequestTarget::Dynamic(7, {noAlgorithm, Hash(kSha1Hex, "sha1")}, 5, Url("http://x/"));
  EXPECT_THROW(DownloadRequestTargetToText(target), OpenSSLNoAlgorithm);
}

TEST(DownloadRequestTargetText, HashesWithoutDigestBytesAreNotWritten) {
  DownloadRequestTarget const target = DownloadRequestTarget::Dynamic(
      2, {OpenSSLHashValue("sha1"), OpenSSLHashValue("sha256"), Hash("ab", "md5")}, 1, Url("u"));
  EXPECT_EQ(DownloadRequestTargetToText(target), "aid=2,index=null,sha1=null,size=1,url=u,md5=ab");
}

TEST(DownloadRequestTargetText, ReadTargetsKeepEveryField) {
  DownloadRequestTarget const read =
      TextToDownloadRequestTarget("aid=4294967295,index=3,sha1=null,size=18446744073709551615,url=a%2Cb%3Dc");
  ASSERT_TRUE(read.IsIndexed());
  EXPECT_EQ(*read.GetActionId(), 4294967295u);
  EXPECT_EQ(*read.GetIndex(), 3u);
  EXPECT_EQ(*read.GetSize(), 18446744073709551615ull);
  EXPECT_EQ(AsStringView(read.GetURL()->UText()), "a,b=c");
  EXPECT_TRUE(read.GetHashes().empty());
  EXPECT_TRUE(TextToDownloadRequestTarget("aid=9,index=null,sha1=null,size=null,url=null").IsURLRequest());
}

struct RejectedTarget {
  char const* name;
  char const* line;
};
void PrintTo(RejectedTarget const& c, std::ostream* out) { *out << c.name; }

class RejectedTargets : public ::testing::TestWithParam<RejectedTarget> {};

TEST_P(RejectedTargets, AreNotTargets) {
  EXPECT_THROW(TextToDownloadRequestTarget(GetParam().line), NotADownloadRequestTarget);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RejectedTargets,
    ::testing::Values(
        RejectedTarget{"TwoSha256Pairs", "aid=1,index=null,sha1=null,size=5,url=u,sha256=00ff,sha256=11ee"},
        RejectedTarget{"Sha1TwiceUnderTwoSpellings", "aid=1,index=null,sha1=00ff,size=5,url=u,SHA-1=11ee"},
        RejectedTarget{"UnknownAlgorithm", "aid=1,index=null,sha1=null,size=5,url=u,sha999=00ff"},
        RejectedTarget{"NoActionId", "aid=null,index=0,sha1=null,size=5,url=u"},
        RejectedTarget{"ActionIdBeyond32Bits", "aid=4294967296,index=0,sha1=null,size=5,url=u"},
        RejectedTarget{"SignedIndex", "aid=1,index=-1,sha1=null,size=5,url=u"},
        RejectedTarget{"NullInCapitals", "aid=1,index=NULL,sha1=null,size=5,url=u"},
        RejectedTarget{"DynamicWithoutHash", "aid=1,index=null,sha1=null,size=5,url=u"},
        RejectedTarget{"DynamicWithoutSize", "aid=1,index=null,sha1=00ff,size=null,url=u"},
        RejectedTarget{"OddHexDigits", "aid=1,index=null,sha1=00f,size=5,url=u"},
        RejectedTarget{"NotHex", "aid=1,index=null,sha1=zz,size=5,url=u"},
        RejectedTarget{"MissingEquals", "aid=1,index=0,sha1=null,size=5,url"},
        RejectedTarget{"TrailingComma", "aid=1,index=0,sha1=null,size=5,url=u,"},
        RejectedTarget{"Empty", ""}));

TEST(DownloadResponseText, AnIndexedAnswerGivesActionIdIndexAndStatus) {
  DownloadResponse const response = TextToDownloadResponse("a=12,b=0,hash=null,s=Available");
  EXPECT_EQ(response, DownloadResponse(12, 0, std::nullopt, DownloadResponse::Available));
}

TEST(DownloadResponseText, TheKeyHashMeansSha1) {
  DownloadResponse const response = TextToDownloadResponse("a=null,b=null,hash=" + kSha1Hex + ",s=NotAvailable");
  ASSERT_TRUE(response.GetHash());
  EXPECT_EQ(response.GetHash()->GetAlgorithmName(), "sha1");
  EXPECT_EQ(response.GetHash()->AsHexString(), kSha1Hex);
  EXPECT_EQ(response.GetStatus(), DownloadResponse::NotAvailable);
  EXPECT_FALSE(response.GetActionId());
  EXPECT_EQ(TextToDownloadResponse("a=null,b=null,sha256=" + kSha256Hex + ",s=InProcess").GetHash()->GetAlgorithmName(),
            "sha256");
  EXPECT_EQ(TextToDownloadResponse("a=1,b=2,hash=null,s=ActiveDownloadsNoSpace").GetStatus(),
            DownloadResponse::ActiveDownloadsNoSpace);
}

TEST(DownloadResponseText, AnswersNamingNeitherTargetNorAKnownWordAreRefusedWithTheirLine) {
  for (char const* line : {"a=null,b=null,hash=null,s=Available", "a=12,b=0,hash=null,s=available",
                           "a=12,b=null,hash=null,s=Available", "a=12,b=0,hash=null,Available"}) {
    try {
      TextToDownloadResponse(line);
      ADD_FAILURE() << line;
    } catch (NotADownloadResponse const& refused) {
      EXPECT_EQ(AsStringView(refused.uwhat()), line);
    }
  }
  EXPECT_THROW(TextToDownloadResponse("a=x,b=0,hash=null,s=Available"), NotANumeral);
}

TEST(DownloadLists, TheRequestListIsVersionZeroWithOneLineEachEndedByALineFeed) {
  std::vector<DownloadRequestTarget> const targets{DownloadRequestTarget::URLRequest(3),
                                                   DownloadRequestTarget::Indexed(3, 1, Url("u"))};
  std::string written;
  StringReceiver receiver(written);
  WriteDownloadRequest(targets, receiver);
  EXPECT_EQ(written,
            "0\naid=3,index=null,sha1=null,size=null,url=null\naid=3,index=1,sha1=null,size=null,url=u\n");
  ConstDataReader reader = Reader(written);
  EXPECT_EQ(ReadDownloadRequest(reader), targets);
}

TEST(DownloadLists, AnyVersionLineIsReadAlikeAndEmptyLinesAreSkipped) {
  for (char const* version : {"0", "1", "x"}) {
    std::vector<DownloadResponse> const read =
        Responses(std::string(version) + "\r\na=1,b=0,hash=null,s=Available\n\n\na=1,b=1,hash=null,s=InProcess");
    ASSERT_EQ(read.size(), 2u) << version;
    EXPECT_EQ(read[1], DownloadResponse(1, 1, std::nullopt, DownloadResponse::NotAvailable));
  }
  EXPECT_TRUE(Responses("").empty());
  EXPECT_TRUE(Responses("0").empty());
}

TEST(DownloadLists, AListBeyondItsBoundsIsNotRead) {
  DownloadListLimits limits;
  limits.lines = 2;
  limits.lineBytes = 40;
  std::string const line = "a=1,b=0,hash=null,s=Available\n";
  EXPECT_EQ(Responses("0\n" + line + line, limits).size(), 2u);
  EXPECT_THROW(Responses("0\n" + line + line + line, limits), DownloadListTooLong);
  EXPECT_THROW(Responses("0\n" + line + "\n\n", limits), DownloadListTooLong);
  EXPECT_THROW(Responses("0\n" + std::string(41, 'a'), limits), DownloadListTooLong);
  EXPECT_THROW(Responses(std::string(41, '0') + "\n", limits), DownloadListTooLong);
  // Exactly the longest line allowed.
  EXPECT_EQ(Responses("0\na=1,b=0,hash=null,s=Available,x=12345678", limits).size(), 1u);
}

TEST(DownloadLists, ALineThatDoesNotParseFailsTheWholeList) {
  EXPECT_THROW(Responses("0\na=1,b=0,hash=null,s=Available\nnonsense\n"), NotADownloadResponse);
}

TEST(DownloadMirrorScanner, KeysAndValuesEndAtTheirSeparators) {
  std::size_t end = 0;
  EXPECT_EQ(DownloadMirrorUtils::NextKey("aid=1,index=2", 0), "aid");
  EXPECT_EQ(DownloadMirrorUtils::NextValue("aid=1,index=2", 0, end), "1");
  EXPECT_EQ(end, 5u);
  EXPECT_EQ(DownloadMirrorUtils::NextKey("aid=1,index=2", end), "index");
  EXPECT_EQ(DownloadMirrorUtils::NextValue("aid=1,index=2", end, end), "2");
  EXPECT_EQ(end, 13u);
  EXPECT_THROW(DownloadMirrorUtils::NextKey("aid=1,index", 5), NextKeyOrValueException);
  EXPECT_THROW(DownloadMirrorUtils::NextValue("aid=1,index", 5, end), NextKeyOrValueException);
}

}  // namespace
}  // namespace mirror_utils_test
