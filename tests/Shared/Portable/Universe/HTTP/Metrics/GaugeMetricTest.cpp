/*
 * Checks that a gauge keeps increments racing from two threads, that decrementing returns the
 * value held before the change, and that a set replaces the value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "Universe/HTTP/Metrics/GaugeMetric.h"

namespace {

TEST(GaugeMetricTest, ConcurrentIncrementsAreNotLost) {
  GaugeMetric gauge(3);
  auto add = [&gauge] {
    for (int i = 0; i < 1'000'000; ++i) gauge.Increment();
  };
  std::thread a(add), b(add);
  a.join();
  b.join();
  EXPECT_EQ(gauge.Collect(), 2'000'003u);
}

TEST(GaugeMetricTest, DecrementReturnsThePreviousValue) {
  GaugeMetric gauge(5);
  EXPECT_EQ(gauge.Decrement(), 5u);
  EXPECT_EQ(gauge.Collect(), 4u);
  gauge.Increment(10);
  gauge.Decrement(3);
  EXPECT_EQ(gauge.Collect(), 11u);
}

TEST(GaugeMetricTest, SetAndWrapAround) {
  GaugeMetric gauge;
  gauge.Set(7);
  EXPECT_EQ(gauge.Collect(), 7u);
  gauge.Set(0);
  // Going below zero wraps the unsigned value to UINT64_MAX, and the next increment wraps it back
  // to 0.
  EXPECT_EQ(gauge.Decrement(), 0u);
  EXPECT_EQ(gauge.Collect(), UINT64_MAX);
  gauge.Increment();
  EXPECT_EQ(gauge.Collect(), 0u);
}

}  // namespace
