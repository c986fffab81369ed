#include "Core/ProcessorFeatures.h"

#include <gtest/gtest.h>

namespace {

#if defined(__x86_64__)

// The compiler's own feature test, which the programs no longer link, is the reference: the
// answers must be the same on whatever processor the tests run.
TEST(ProcessorFeaturesTest, AnswersAsTheCompilersFeatureTest) {
  __builtin_cpu_init();
  EXPECT_EQ(processor_features::HasAVX2(), bool(__builtin_cpu_supports("avx2")));
  EXPECT_EQ(processor_features::HasCarrylessMultiply(),
            __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3"));
}

#else

TEST(ProcessorFeaturesTest, OtherProcessorsHaveNeither) {
  EXPECT_FALSE(processor_features::HasAVX2());
  EXPECT_FALSE(processor_features::HasCarrylessMultiply());
}

#endif

}  // namespace
