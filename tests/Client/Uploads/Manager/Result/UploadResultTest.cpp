/*
 * Checks how ParseUploadResult turns the text of an upload answer into a form and three numbers.
 * Each case is copied into a heap block of its own length, without a closing NUL, and passed on as
 * a string_view. The form and all three numbers are then compared, so a text that is not a full
 * success must also leave the numbers at zero.
 */
#include "Client/Uploads/Manager/Result/UploadResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace upload_result_test {

struct ResultCase {
  char const* name;
  std::string value;
  UploadResultForm form;
  std::uint64_t next;
  std::uint64_t rate;
  std::uint32_t chunk;
};
// GoogleTest finds this overload by argument lookup and shows the short name for a failed case
// instead of the struct's raw bytes.
void PrintTo(ResultCase const& c, std::ostream* out) { *out << c.name; }

class UploadResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(UploadResultTest, ReadsTheFormAndTheNumbers) {
  ResultCase const c = GetParam();
  // A buffer of exactly the text's bytes: a read past its end is a heap overflow.
  std::unique_ptr<char[]> const bytes(new char[c.value.size()]);
  std::memcpy(bytes.get(), c.value.data(), c.value.size());
  UploadResult const result = ParseUploadResult(std::string_view(bytes.get(), c.value.size()));
  EXPECT_EQ(result.form, c.form);
  EXPECT_EQ(result.nextOffset, c.next);
  EXPECT_EQ(result.rate, c.rate);
  EXPECT_EQ(result.chunkSize, c.chunk);
}

// A field without digits takes the next digits further on: in "Success=x,y7,z" the first and
// second numbers both become 7, and the third finds none and is 0. The chunk is limited to 32
// bits, so 4294967296, one above the maximum, reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Values, UploadResultTest,
    ::testing::Values(
        ResultCase{"Plain", "Success=131072,2048,500", UploadResultForm::Success, 131072, 2048, 500},
        ResultCase{"AnyCase", "sUCCESS=1,2,3", UploadResultForm::Success, 1, 2, 3},
        ResultCase{"NoNumbers", "Success=,,", UploadResultForm::Success, 0, 0, 0},
        ResultCase{"DigitsFoundFurtherOn", "Success=x,y7,z", UploadResultForm::Success, 7, 7, 0},
        ResultCase{"LargestOffset", "Success=18446744073709551615,18446744073709551615,4294967295",
                   UploadResultForm::Success, UINT64_MAX, UINT64_MAX, UINT32_MAX},
        ResultCase{"TooLargeReadsAsZero", "Success=18446744073709551616,18446744073709551620,4294967296",
                   UploadResultForm::Success, 0, 0, 0},
        ResultCase{"FirstCommaMissing", "Success=100", UploadResultForm::FirstCommaMissing, 0, 0, 0},
        ResultCase{"SecondCommaMissing", "Success=100,5", UploadResultForm::SecondCommaMissing, 0, 0, 0},
        ResultCase{"CommaBeforeSuccessDoesNotCount", "Success=", UploadResultForm::FirstCommaMissing, 0, 0, 0},
        ResultCase{"Failure", "Failed=1,2,3", UploadResultForm::NotSuccess, 0, 0, 0},
        ResultCase{"ShortText", "Succ", UploadResultForm::NotSuccess, 0, 0, 0},
        ResultCase{"Empty", "", UploadResultForm::NotSuccess, 0, 0, 0},
        ResultCase{"LeadingBlank", " Success=1,2,3", UploadResultForm::NotSuccess, 0, 0, 0}));

}  // namespace upload_result_test
