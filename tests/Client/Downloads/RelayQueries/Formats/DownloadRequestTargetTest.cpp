#include "Client/Downloads/RelayQueries/Formats/DownloadRequestTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace request_target_test {
namespace {

OpenSSLHashValue Hash(std::string const& hex, char const* algorithm = "sha1") {
  return MakeOpenSSLHashValueFromHex(hex, algorithm);
}

URL Url(char const* text) { return URL(UTF8Ref(text)); }

TEST(DownloadRequestTargetShapes, EachValidShapeHasExactlyItsPredicate) {
  DownloadRequestTarget const request = DownloadRequestTarget::URLRequest(1);
  DownloadRequestTarget const indexed = DownloadRequestTarget::Indexed(1, 0, Url("u"), Hash("ab"), 4);
  DownloadRequestTarget const dynamic = DownloadRequestTarget::Dynamic(1, Hash("ab"), 4, Url("u"));
  EXPECT_TRUE(request.IsURLRequest() && !request.IsIndexed() && !request.IsDynamic());
  EXPECT_TRUE(!indexed.IsURLRequest() && indexed.IsIndexed() && !indexed.IsDynamic());
  EXPECT_TRUE(!dynamic.IsURLRequest() && !dynamic.IsIndexed() && dynamic.IsDynamic());
  EXPECT_EQ(indexed.GetHashes().size(), 1u);
}

TEST(DownloadRequestTargetShapes, OtherCombinationsAreRefused) {
  std::vector<OpenSSLHashValue> const one{Hash("ab")};
  EXPECT_THROW(DownloadRequestTarget(std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt),
               NotADownloadRequestTarget);
  EXPECT_THROW(DownloadRequestTarget(1, 0, {}, std::nullopt, std::nullopt), NotADownloadRequestTarget);
  EXPECT_THROW(DownloadRequestTarget(1, std::nullopt, {}, 4, Url("u")), NotADownloadRequestTarget);
  EXPECT_THROW(DownloadRequestTarget(1, std::nullopt, one, std::nullopt, Url("u")), NotADownloadRequestTarget);
  EXPECT_THROW(DownloadRequestTarget(1, std::nullopt, one, 4, std::nullopt), NotADownloadRequestTarget);
  EXPECT_THROW(DownloadRequestTarget(1, std::nullopt, {}, 4, std::nullopt), NotADownloadRequestTarget);
}

// The first orders before the second, and not the other way round.
::testing::AssertionResult Ordered(DownloadRequestTarget const& first, DownloadRequestTarget const& second) {
  if (!(first < second)) return ::testing::AssertionFailure() << "the first does not order first";
  if (second < first) return ::testing::AssertionFailure() << "the second orders first too";
  return ::testing::AssertionSuccess();
}

TEST(DownloadRequestTargetOrder, FieldsOrderInTurnAndPresentBeforeAbsent) {
  DownloadRequestTarget const sized = DownloadRequestTarget::Indexed(1, 0, Url("u"), std::nullopt, 4);
  DownloadRequestTarget const unsized = DownloadRequestTarget::Indexed(1, 0, Url("u"));
  EXPECT_TRUE(Ordered(sized, unsized));
  EXPECT_FALSE(sized < sized);
  // Each field decides only where the ones before it are equal.
  EXPECT_TRUE(Ordered(DownloadRequestTarget::Indexed(1, 9, Url("u"), Hash("02"), 9),
                      DownloadRequestTarget::Indexed(2, 0, Url("a"), Hash("01"), 1)));
  EXPECT_TRUE(Ordered(DownloadRequestTarget::Indexed(1, 9, Url("u"), Hash("01"), 9),
                      DownloadRequestTarget::Indexed(1, 0, Url("a"), Hash("02"), 1)));
  EXPECT_TRUE(Ordered(DownloadRequestTarget::Indexed(1, 9, Url("u"), std::nullopt, 9),
                      DownloadRequestTarget::Indexed(1, 0, Url("a"), Hash("01"), 1)));
  EXPECT_TRUE(Ordered(DownloadRequestTarget::Indexed(1, 9, Url("u"), Hash("01"), 1),
                      DownloadRequestTarget::Indexed(1, 0, Url("a"), Hash("01"), 2)));
  EXPECT_TRUE(Ordered(DownloadRequestTarget::Indexed(1, 1, Url("u")), DownloadRequestTarget::Indexed(1, 2, Url("a"))));
  EXPECT_TRUE(Ordered(DownloadRequestTarget::Indexed(1, 1, Url("a")), DownloadRequestTarget::Indexed(1, 1, Url("b"))));
  EXPECT_TRUE(Ordered(DownloadRequestTarget::Indexed(1, 1, Url("b")), DownloadRequestTarget::URLRequest(1)));
}

TEST(DownloadRequestTargetOrder, EqualityTakesEveryField) {
  DownloadRequestTarget const a = DownloadRequestTarget::Dynamic(1, Hash("ab"), 4, Url("u"));
  EXPECT_EQ(a, DownloadRequestTarget::Dynamic(1, Hash("ab"), 4, Url("u")));
  EXPECT_FALSE(a == DownloadRequestTarget::Dynamic(2, Hash("ab"), 4, Url("u")));
  EXPECT_FALSE(a == DownloadRequestTarget::Dynamic(1, Hash("ac"), 4, Url("u")));
  EXPECT_FALSE(a == DownloadRequestTarget::Dynamic(1, Hash("ab", "sha256"), 4, Url("u")));
  EXPECT_FALSE(a == DownloadRequestTarget::Dynamic(1, Hash("ab"), 5, Url("u")));
  EXPECT_FALSE(a == DownloadRequestTarget::Dynamic(1, Hash("ab"), 4, Url("v")));
  EXPECT_FALSE(a == DownloadRequestTarget::Dynamic(1, {Hash("ab"), Hash("cd", "sha256")}, 4, Url("u")));
}

TEST(DownloadResponses, TakeTheTargetsFirstHashAndOrderByDigestBytes) {
  DownloadRequestTarget const target = DownloadRequestTarget::Dynamic(3, {Hash("0a"), Hash("0b", "md5")}, 1, Url("u"));
  DownloadResponse const response(target, DownloadResponse::Available);
  ASSERT_TRUE(response.GetHash());
  EXPECT_EQ(response.GetHash()->AsHexString(), "0a");
  EXPECT_EQ(*response.GetActionId(), 3u);
  EXPECT_FALSE(response.GetIndex());
  DownloadResponse const shortHash(std::nullopt, std::nullopt, Hash("ff"), DownloadResponse::Available);
  DownloadResponse const longHash(std::nullopt, std::nullopt, Hash("ff00"), DownloadResponse::Available);
  DownloadResponse const noHash(1, 1, std::nullopt, DownloadResponse::Available);
  EXPECT_TRUE(shortHash < longHash);
  // The hash decides before the action id does.
  EXPECT_FALSE(DownloadResponse(1, 0, Hash("ff00"), DownloadResponse::Available) <
               DownloadResponse(2, 0, Hash("ff"), DownloadResponse::Available));
  EXPECT_TRUE(Hash("01") == Hash("01"));
  EXPECT_TRUE(DownloadResponse(std::nullopt, std::nullopt, Hash("80"), DownloadResponse::Available) <
              DownloadResponse(std::nullopt, std::nullopt, Hash("81"), DownloadResponse::Available));
  EXPECT_TRUE(longHash < noHash);
  DownloadResponse const first(1, 5, std::nullopt, DownloadResponse::NotAvailable);
  DownloadResponse const second(2, 0, std::nullopt, DownloadResponse::Available);
  DownloadResponse const noAction(std::nullopt, 0, Hash("ff"), DownloadResponse::Available);
  EXPECT_TRUE(first < second);
  EXPECT_FALSE(second < first);
  EXPECT_TRUE(DownloadResponse(1, std::nullopt, Hash("ff"), DownloadResponse::Available) < noAction);
  EXPECT_FALSE(noAction < DownloadResponse(1, std::nullopt, Hash("ff"), DownloadResponse::Available));
  EXPECT_TRUE(DownloadResponse(1, 0, std::nullopt, DownloadResponse::NotAvailable) <
              DownloadResponse(1, 1, std::nullopt, DownloadResponse::Available));
  EXPECT_FALSE(DownloadResponse(1, 1, std::nullopt, DownloadResponse::Available) <
               DownloadResponse(1, 0, std::nullopt, DownloadResponse::NotAvailable));
  EXPECT_TRUE(DownloadResponse(1, 1, std::nullopt, DownloadResponse::Available) <
              DownloadResponse(1, 1, std::nullopt, DownloadResponse::NotAvailable));
  EXPECT_FALSE(DownloadResponse(1, 1, std::nullopt, DownloadResponse::Available) ==
               DownloadResponse(1, 1, std::nullopt, DownloadResponse::NotAvailable));
}

}  // namespace
}  // namespace request_target_test
