#include "Core/ProcessorFeatures.h"

#include <gtest/gtest.h>

namespace {

constexpr unsigned kPCLMUL = 1u << 1;
constexpr unsigned kSSSE3 = 1u << 9;
constexpr unsigned kOSXSAVE = 1u << 27;
constexpr unsigned kAVX = 1u << 28;
constexpr unsigned kAVX2 = 1u << 5;
constexpr unsigned kSSEState = 1u << 1;
constexpr unsigned kAVXState = 1u << 2;

// The wide vectors need all five: the processor's AVX and AVX2, the system's use of the
// control register, and both register states saved by it.
TEST(ProcessorFeaturesTest, WideVectorsNeedTheProcessorAndTheSystem) {
  struct Case {
    unsigned ecx;
    unsigned control;
    unsigned ebx;
    bool usable;
  };
  unsigned const all = kOSXSAVE | kAVX;
  unsigned const states = kSSEState | kAVXState;
  Case const cases[] = {
      {all, states, kAVX2, true},
      {all | kPCLMUL, states | 1u, kAVX2 | 1u, true},
      {kAVX, states, kAVX2, false},
      {kOSXSAVE, states, kAVX2, false},
      {all, kSSEState, kAVX2, false},
      {all, kAVXState, kAVX2, false},
      {all, states, 0, false},
      {all, states, ~kAVX2, false},
      {0, 0, 0, false},
  };
  for (Case const& c : cases)
    EXPECT_EQ(processor_features::AVX2Usable(c.ecx, c.control, c.ebx), c.usable)
        << std::hex << c.ecx << " " << c.control << " " << c.ebx;
}

TEST(ProcessorFeaturesTest, CarrylessMultiplyNeedsTheShufflesToo) {
  EXPECT_TRUE(processor_features::CarrylessMultiplyUsable(kPCLMUL | kSSSE3));
  EXPECT_TRUE(processor_features::CarrylessMultiplyUsable(~0u));
  EXPECT_FALSE(processor_features::CarrylessMultiplyUsable(kPCLMUL));
  EXPECT_FALSE(processor_features::CarrylessMultiplyUsable(kSSSE3));
  EXPECT_FALSE(processor_features::CarrylessMultiplyUsable(~(kPCLMUL | kSSSE3)));
}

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
