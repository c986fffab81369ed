/*
 * Turns observed values into counts and writes the registered metrics as text.
 * MetricsCollectorRegistry::Collect drives a scrape: each collector announces its family with
 * StartMetric, hands over one metric per label through Receive, and closes with EndMetric. The
 * exposer keeps the family name in between, so StartMetric must come before Receive, whose sample
 * lines begin with that name. A histogram guards its sum and counts with its own mutex, so it can
 * be observed while a scrape runs.
 */
#include "Universe/HTTP/Metrics/Metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Ascii/AsciiNumerals.h"

InvalidBucketsArgument::InvalidBucketsArgument() : ExceptionPL("Invalid buckets argument for histogram metric") {}
UnknownMetricType::UnknownMetricType() : ExceptionPL("Unknown metric type") {}

HistogramMetric::HistogramMetric(std::vector<double> bounds) : m_bounds(std::move(bounds)) {
  // Equal neighbours pass, so {1, 1, 5} is accepted and {5, 1} throws. Observe needs this order
  // for its binary search.
  if (std::adjacent_find(m_bounds.begin(), m_bounds.end(), std::greater<>()) != m_bounds.end()) {
    throw InvalidBucketsArgument();
  }
  // The extra count at the end takes values above the last bound; with no bounds it is the only
  // bucket.
  m_counts.assign(m_bounds.size() + 1, 0);
}

void HistogramMetric::Observe(double value) {
  // Bounds are inclusive: with {1, 5} the value 1 falls in bucket 0, 3 in bucket 1 and 7 in bucket
  // 2. The bounds are const, so the search can run before the lock is taken.
  std::size_t const bucket =
      static_cast<std::size_t>(std::lower_bound(m_bounds.begin(), m_bounds.end(), value) - m_bounds.begin());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sum += value;
  ++m_counts[bucket];
}

HistogramMetric::Client HistogramMetric::Collect() const {
  Client client;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < m_counts.size(); ++i) {
    // Stored counts are per bucket and become cumulative here: {2, 0, 3} is reported as 2, 2, 5,
    // and the last figure is also the total count.
    total += m_counts[i];
    client.buckets.push_back({total, i < m_bounds.size() ? m_bounds[i] : std::numeric_limits<double>::infinity()});
  }
  client.count = total;
  client.sum = m_sum;
  return client;
}

void MetricsCollectorRegistry::Collect(OpenMetricsTextExposer& exposer) const {
  exposer.Start();
  for (auto const& collector : m_counters) collector->Collect(exposer);
  for (auto const& collector : m_gauges) collector->Collect(exposer);
  for (auto const& collector : m_histograms) collector->Collect(exposer);
  exposer.End();
}

// The references lead to objects the registry owns, so the registry must outlive this one. A
// second instance on the same registry shares the same metrics, since both names and labels are
// looked up before anything is made.
HttpServerCoreMetrics::HttpServerCoreMetrics(MetricsCollectorRegistry& registry)
    : handledRequests(registry
                          .Register<CounterMetric>("zelnor_http_server_handled_requests_count",
                                                   "Number of requests handled by the HTTP Server")
                          .AddWithLabel("")),
      acceptedSockets(registry
                          .Register<CounterMetric>("zelnor_http_server_accepted_sockets_count",
                                                   "Number of accepted sockets by the HTTP Server")
                          .AddWithLabel("")),
      activeConnections(registry
                            .Register<GaugeMetric>("zelnor_http_server_active_connections",
                                                   "Number of currently active connections in the HTTP Server")
                            .AddWithLabel("")),
      requestParsingTime(registry.Register<HistogramMetric>("zelnor_http_server_request_parsing_time",
                                                            "Accept times per HTTP Server route")),
      handlerProcessingTime(registry.Register<HistogramMetric>("zelnor_http_server_handlers_processing_time",
                                                               "Processing times per HTTP Server handler")) {}

std::string MakeLabel(std::string_view name, std::string_view value) {
  std::string label(name);
  label += "=\"";
  for (char c : value) {
    if (c == '\\' || c == '"') {
      label += '\\';
      label += c;
    } else if (c == '\n') {
      label += "\\n";
    } else {
      label += c;
    }
  }
  label += '"';
  return label;
}

namespace {
// The view points into the text it is given, so it must be used before that text is destroyed; the
// temporaries passed below live until the end of their full expression.
std::string_view View(FloatingPointText const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}
}  // namespace

void OpenMetricsTextExposer::Write(std::string_view text) {
  m_output.Receive(ConstArrayOf<UTF8::Unit>(reinterpret_cast<UTF8::Unit const*>(text.data()), text.size()));
}

void OpenMetricsTextExposer::Start() { m_output.Start(UTF8()); }
void OpenMetricsTextExposer::End() { m_output.ReceiveEnd(); }

void OpenMetricsTextExposer::StartMetric(std::string_view name, std::string_view help, MetricsTypes type) {
  m_name = std::string(name);
  Write("# HELP " + m_name + " " + std::string(help) + "\n");
  static char const* const kTypes[] = {"counter", "gauge", "histogram"};
  int const index = static_cast<int>(type);
  if (index < 0 || index > 2) throw UnknownMetricType();
  Write("# TYPE " + m_name + " " + kTypes[index] + "\n");
}

// Name x, suffix _sum, label a="b" and value 3 give the line x_sum{a="b"} 3; an empty label leaves
// out the braces.
void OpenMetricsTextExposer::Sample(std::string_view suffix, std::string_view label, std::string_view value) {
  std::string line = m_name;
  line += suffix;
  if (!label.empty()) {
    line += '{';
    line += label;
    line += '}';
  }
  line += ' ';
  line += value;
  line += '\n';
  Write(line);
}

void OpenMetricsTextExposer::Receive(std::string_view label, CounterMetric const& metric) {
  Sample("", label, std::to_string(metric.Collect()));
}

void OpenMetricsTextExposer::Receive(std::string_view label, GaugeMetric const& metric) {
  Sample("", label, std::to_string(metric.Collect()));
}

void OpenMetricsTextExposer::Receive(std::string_view label, HistogramMetric const& metric) {
  // One snapshot serves all the lines below, so buckets, sum and count agree even if values are
  // observed meanwhile.
  HistogramMetric::Client const snapshot = metric.Collect();
  for (auto const& bucket : snapshot.buckets) {
    std::string bound =
        std::isinf(bucket.upperBound) ? std::string("inf") : std::string(View(MakeAsciiFloatingPoint(bucket.upperBound, 0.001)));
    std::string le = "le=\"" + bound + "\"";
    // The metric's own label follows the bound, as in {le="inf",a="b"}.
    if (!label.empty()) le += "," + std::string(label);
    Sample("_bucket", le, std::to_string(bucket.cumulativeCount));
  }
  Sample("_sum", label, View(MakeAsciiFloatingPoint(snapshot.sum, 0.000001)));
  Sample("_count", label, std::to_string(snapshot.count));
}

void OpenMetricsTextExposer::EndMetric() { Write("\n"); }
