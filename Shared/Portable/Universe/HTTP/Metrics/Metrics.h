#pragma once
// The HTTP server's metrics: counters, histograms (gauges are in GaugeMetric.h), collectors that
// hold one metric per label text, the registry that owns the collectors, the server's fixed set
// of metrics, and the writer of the text exposition ("# HELP", "# TYPE" and one sample line per
// metric).
//
// Label texts are built from request input before any access check, so a collector keeps at
// most kMaxLabelsPerCollector distinct labels; the surplus shares the label kOtherLabel. Values
// given to MakeLabel are escaped (backslash, double quote, line feed) so that a peer cannot end
// a sample line or a label early.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Strings/TextReceivers.h"
#include "Universe/HTTP/Metrics/GaugeMetric.h"

class InvalidBucketsArgument : public ExceptionPL {
 public:
  InvalidBucketsArgument();
};
class UnknownMetricType : public ExceptionPL {
 public:
  UnknownMetricType();
};

class CounterMetric {
 public:
  explicit CounterMetric(std::uint64_t initial = 0) : m_value(initial) {}
  CounterMetric(CounterMetric const&) = delete;
  CounterMetric& operator=(CounterMetric const&) = delete;
  void Increment() { m_value.fetch_add(1); }
  void Increment(std::uint64_t n) { m_value.fetch_add(n); }
  std::uint64_t Collect() const { return m_value.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> m_value;
};

class HistogramMetric {
 public:
  struct Bucket {
    std::uint64_t cumulativeCount;
    double upperBound;
  };
  struct Client {
    std::uint64_t count = 0;
    double sum = 0;
    std::vector<Bucket> buckets;
  };

  // Throws InvalidBucketsArgument when a bound is greater than the one after it.
  explicit HistogramMetric(std::vector<double> bounds);
  HistogramMetric(HistogramMetric const&) = delete;
  HistogramMetric& operator=(HistogramMetric const&) = delete;

  void Observe(double value);
  Client Collect() const;
  std::vector<double> const& Bounds() const { return m_bounds; }

 private:
  std::vector<double> const m_bounds;
  mutable std::mutex m_mutex;
  std::vector<std::uint64_t> m_counts;
  double m_sum = 0;
};

enum class MetricsTypes : int { counter = 0, gauge = 1, histogram = 2 };

inline constexpr std::size_t kMaxLabelsPerCollector = 256;
inline constexpr char kOtherLabel[] = "other=\"other\"";

class OpenMetricsTextExposer;

template <typename Metric>
class MetricsCollector {
 public:
  MetricsCollector(std::string name, std::string help) : m_name(std::move(name)), m_help(std::move(help)) {}
  MetricsCollector(MetricsCollector const&) = delete;
  MetricsCollector& operator=(MetricsCollector const&) = delete;

  // The metric of the label, made with the arguments when the label is new (arguments of an
  // existing label are ignored). Past the label cap every new label gets the "other" metric.
  template <typename... Arguments>
  Metric& AddWithLabel(std::string_view label, Arguments&&... arguments) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_metrics.find(label);
    if (found != m_metrics.end()) return *found->second;
    if (m_metrics.size() >= kMaxLabelsPerCollector) {
      found = m_metrics.find(std::string_view(kOtherLabel));
      if (found != m_metrics.end()) return *found->second;
      label = kOtherLabel;
    }
    auto made = std::make_unique<Metric>(std::forward<Arguments>(arguments)...);
    Metric& metric = *made;
    m_metrics.emplace(std::string(label), std::move(made));
    return metric;
  }

  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_metrics.size();
  }
  std::string const& Name() const { return m_name; }
  std::string const& Help() const { return m_help; }
  void Collect(OpenMetricsTextExposer& exposer) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<Metric>, std::less<>> m_metrics;
  std::string const m_name;
  std::string const m_help;
};

class MetricsCollectorRegistry {
 public:
  MetricsCollectorRegistry() = default;
  MetricsCollectorRegistry(MetricsCollectorRegistry const&) = delete;
  MetricsCollectorRegistry& operator=(MetricsCollectorRegistry const&) = delete;

  // The collector of this exact name (its first help text stays), or a new one. Not locked:
  // every family is registered before the server's threads run.
  template <typename Metric>
  MetricsCollector<Metric>& Register(std::string_view name, std::string_view help) {
    auto& list = GetMetricsCollector<Metric>();
    for (auto& collector : list) {
      if (collector->Name() == name) return *collector;
    }
    list.push_back(std::make_unique<MetricsCollector<Metric>>(std::string(name), std::string(help)));
    return *list.back();
  }

  template <typename Metric>
  std::vector<std::unique_ptr<MetricsCollector<Metric>>>& GetMetricsCollector();

  void Collect(OpenMetricsTextExposer& exposer) const;

 private:
  std::vector<std::unique_ptr<MetricsCollector<CounterMetric>>> m_counters;
  std::vector<std::unique_ptr<MetricsCollector<GaugeMetric>>> m_gauges;
  std::vector<std::unique_ptr<MetricsCollector<HistogramMetric>>> m_histograms;
};

template <>
inline std::vector<std::unique_ptr<MetricsCollector<CounterMetric>>>&
MetricsCollectorRegistry::GetMetricsCollector<CounterMetric>() {
  return m_counters;
}
template <>
inline std::vector<std::unique_ptr<MetricsCollector<GaugeMetric>>>&
MetricsCollectorRegistry::GetMetricsCollector<GaugeMetric>() {
  return m_gauges;
}
template <>
inline std::vector<std::unique_ptr<MetricsCollector<HistogramMetric>>>&
MetricsCollectorRegistry::GetMetricsCollector<HistogramMetric>() {
  return m_histograms;
}

// The server's metrics, on one registry.
class HttpServerCoreMetrics {
 public:
  explicit HttpServerCoreMetrics(MetricsCollectorRegistry& registry);

  CounterMetric& handledRequests;
  CounterMetric& acceptedSockets;
  GaugeMetric& activeConnections;
  MetricsCollector<HistogramMetric>& requestParsingTime;
  MetricsCollector<HistogramMetric>& handlerProcessingTime;
};

// name="value", the value escaped: backslash as \\, double quote as \", line feed as \n.
std::string MakeLabel(std::string_view name, std::string_view value);

class OpenMetricsTextExposer {
 public:
  explicit OpenMetricsTextExposer(UTextReceiver<UTF8>& output) : m_output(output) {}

  void Start();
  void End();
  // Throws UnknownMetricType for a type above histogram.
  void StartMetric(std::string_view name, std::string_view help, MetricsTypes type);
  void Receive(std::string_view label, CounterMetric const& metric);
  void Receive(std::string_view label, GaugeMetric const& metric);
  void Receive(std::string_view label, HistogramMetric const& metric);
  void EndMetric();

 private:
  void Write(std::string_view text);
  void Sample(std::string_view suffix, std::string_view label, std::string_view value);

  UTextReceiver<UTF8>& m_output;
  std::string m_name;
};

template <typename Metric>
void MetricsCollector<Metric>::Collect(OpenMetricsTextExposer& exposer) const {
  MetricsTypes type = MetricsTypes::histogram;
  if constexpr (std::is_same_v<Metric, CounterMetric>) type = MetricsTypes::counter;
  if constexpr (std::is_same_v<Metric, GaugeMetric>) type = MetricsTypes::gauge;
  exposer.StartMetric(m_name, m_help, type);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto const& [label, metric] : m_metrics) exposer.Receive(label, *metric);
  exposer.EndMetric();
}
