/*
 * Drives counters, gauges and histograms through a registry and compares the exposed text with the
 * exact expected output. Metrics are reached by registering a collector under a name and asking it
 * for a label; repeating either step gives back what already exists. The remaining tests check
 * bucket bounds, label escaping, the cap on labels per collector, and counting from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Universe/HTTP/Metrics/Metrics.h"

namespace {

// The exposer writes into the builder while the registry walks its collectors. The result is
// copied into a string by explicit length, so it stays valid after the local builder is gone.
std::string Expose(MetricsCollectorRegistry const& registry) {
  UStringBuilder<UTF8> text;
  OpenMetricsTextExposer exposer(text);
  registry.Collect(exposer);
  auto const ref = text.Ref();
  return std::string(reinterpret_cast<char const*>(ref.begin()), ref.SizeInUnits());
}

TEST(HistogramMetricTest, BucketsAreCumulativeWithSumAndCount) {
  MetricsCollectorRegistry registry;
  registry.Register<HistogramMetric>("h", "Times").AddWithLabel("", std::vector<double>{1, 2});
  // The name and label are already taken, so this returns the first histogram: the help stays
  // "Times" and the bounds stay 1 and 2, as the text below shows.
  auto& histogram = registry.Register<HistogramMetric>("h", "other help").AddWithLabel("", std::vector<double>{5});
  // Bounds are inclusive, so 0.5 and 1.0 both count under 1.0. Adding 1.5 makes 3 under 2.0, and
  // 7.0 appears only under inf, giving 4 with a sum of 10.
  for (double value : {0.5, 1.0, 1.5, 7.0}) histogram.Observe(value);
  EXPECT_EQ(Expose(registry),
            "# HELP h Times\n# TYPE h histogram\n"
            "h_bucket{le=\"1.0\"} 2\nh_bucket{le=\"2.0\"} 3\nh_bucket{le=\"inf\"} 4\n"
            "h_sum 10.0\nh_count 4\n\n");
  auto const snapshot = histogram.Collect();
  EXPECT_EQ(snapshot.count, 4u);
  // Two bounds give three buckets, because the snapshot also holds the inf bucket.
  ASSERT_EQ(snapshot.buckets.size(), 3u);
  EXPECT_EQ(snapshot.buckets[1].cumulativeCount, 3u);
}

TEST(HistogramMetricTest, BoundsMustNotDecrease) {
  EXPECT_THROW(HistogramMetric({2, 1}), InvalidBucketsArgument);
  EXPECT_THROW(HistogramMetric({1, 3, 2}), InvalidBucketsArgument);
  // Equal neighbours are accepted; only a bound smaller than the one before it is rejected. The
  // observed 1 is counted from the first of the two equal buckets.
  HistogramMetric equal({1, 1, 2});
  equal.Observe(1);
  EXPECT_EQ(equal.Collect().buckets[0].cumulativeCount, 1u);
  try {
    HistogramMetric({3, 1});
  } catch (InvalidBucketsArgument const& error) {
    EXPECT_STREQ(error.what(), "Invalid buckets argument for histogram metric");
  }
}

TEST(MetricsExpositionTest, CountersGaugesAndLabelledHistogramsInRegistrationOrder) {
  MetricsCollectorRegistry registry;
  // Constructing this registers its metric families, so the handlers histogram that is never given
  // a label still exposes its HELP and TYPE lines, with no samples.
  HttpServerCoreMetrics metrics(registry);
  metrics.handledRequests.Increment(3);
  metrics.acceptedSockets.Increment();
  metrics.activeConnections.Increment();
  // The sample 0.001 lies below the first bound, so each cumulative bucket reads 1. In the bucket
  // lines the le label comes before the route label.
  metrics.requestParsingTime.AddWithLabel(MakeLabel("route", "/scanner/status"), std::vector<double>{0.005, 2.5})
      .Observe(0.001);
  EXPECT_EQ(Expose(registry),
            "# HELP zelnor_http_server_handled_requests_count Number of requests handled by the HTTP Server\n"
            "# TYPE zelnor_http_server_handled_requests_count counter\n"
            "zelnor_http_server_handled_requests_count 3\n\n"
            "# HELP zelnor_http_server_accepted_sockets_count Number of accepted sockets by the HTTP Server\n"
            "# TYPE zelnor_http_server_accepted_sockets_count counter\n"
            "zelnor_http_server_accepted_sockets_count 1\n\n"
            "# HELP zelnor_http_server_active_connections Number of currently active connections in the HTTP Server\n"
            "# TYPE zelnor_http_server_active_connections gauge\n"
            "zelnor_http_server_active_connections 1\n\n"
            "# HELP zelnor_http_server_request_parsing_time Accept times per HTTP Server route\n"
            "# TYPE zelnor_http_server_request_parsing_time histogram\n"
            "zelnor_http_server_request_parsing_time_bucket{le=\"0.005\",route=\"/scanner/status\"} 1\n"
            "zelnor_http_server_request_parsing_time_bucket{le=\"2.500\",route=\"/scanner/status\"} 1\n"
            "zelnor_http_server_request_parsing_time_bucket{le=\"inf\",route=\"/scanner/status\"} 1\n"
            "zelnor_http_server_request_parsing_time_sum{route=\"/scanner/status\"} 0.001000\n"
            "zelnor_http_server_request_parsing_time_count{route=\"/scanner/status\"} 1\n\n"
            "# HELP zelnor_http_server_handlers_processing_time Processing times per HTTP Server handler\n"
            "# TYPE zelnor_http_server_handlers_processing_time histogram\n\n");
}

TEST(MetricsExpositionTest, UnknownTypeThrows) {
  UStringBuilder<UTF8> text;
  OpenMetricsTextExposer exposer(text);
  exposer.Start();
  EXPECT_THROW(exposer.StartMetric("m", "help", static_cast<MetricsTypes>(3)), UnknownMetricType);
}

// A raw label value and the complete name="value" text expected for it.
struct LabelCase {
  char const* value;
  char const* label;
};
// GoogleTest finds this by argument type and uses it to print the parameter as readable text.
void PrintTo(LabelCase const& c, std::ostream* os) { *os << c.value; }

class MakeLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(MakeLabelTest, EscapesWhatWouldEndTheLabelOrTheLine) {
  EXPECT_EQ(MakeLabel("contentType", GetParam().value), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Values, MakeLabelTest,
                         ::testing::Values(LabelCase{"text/plain", "contentType=\"text/plain\""},
                                           LabelCase{"a\"b", "contentType=\"a\\\"b\""},
                                           LabelCase{"a\\b", "contentType=\"a\\\\b\""},
                                           LabelCase{"a\nb", "contentType=\"a\\nb\""},
                                           LabelCase{"", "contentType=\"\""}));

TEST(MetricsCollectorTest, SameLabelSameMetricAndTheLabelCountIsCapped) {
  MetricsCollector<HistogramMetric> collector("h", "help");
  auto& first = collector.AddWithLabel("a", std::vector<double>{1});
  // The bounds passed for a label that already exists are ignored, so the metric keeps its single
  // bound.
  auto& again = collector.AddWithLabel("a", std::vector<double>{1, 2, 3});
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(again.Bounds().size(), 1u);
  // Label "a" already holds one place, so the first kMaxLabelsPerCollector - 1 labels of the loop
  // get their own metric and the remaining 11 share one.
  for (std::size_t i = 0; i < kMaxLabelsPerCollector + 10; ++i) {
    collector.AddWithLabel(MakeLabel("x", std::to_string(i)), std::vector<double>{1}).Observe(0.5);
  }
  // The shared metric comes on top of the cap, hence the one extra.
  EXPECT_EQ(collector.Size(), kMaxLabelsPerCollector + 1);
  auto& other = collector.AddWithLabel(kOtherLabel, std::vector<double>{1});
  // The labels past the cap all counted under "other": the last 11 of the loop.
  EXPECT_EQ(other.Collect().count, 11u);
  EXPECT_EQ(&collector.AddWithLabel("new", std::vector<double>{1}), &other);
}

TEST(MetricsCollectorTest, ConcurrentCountsAreNotLost) {
  MetricsCollector<CounterMetric> collector("c", "help");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&collector, t] {
      // Even threads use labels 0 to 2 and odd ones 1 to 3, so threads race both to create a label
      // and to count on it. A duplicate metric or a lost increment would leave the total below 4 *
      // 1000.
      for (int i = 0; i < 1000; ++i) collector.AddWithLabel(MakeLabel("t", std::to_string(i % 3 + t % 2))).Increment();
    });
  }
  for (auto& thread : threads) thread.join();
  std::uint64_t total = 0;
  for (int i = 0; i < 4; ++i) total += collector.AddWithLabel(MakeLabel("t", std::to_string(i))).Collect();
  EXPECT_EQ(total, 4000u);
}

}  // namespace
