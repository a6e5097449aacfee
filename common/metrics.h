#pragma once
// Counters and histograms that any thread updates without taking a lock, and
// the Prometheus text exposition format they are scraped in.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvano {

class Counter {
public:
    void Add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
    uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> value_{0};
};

// Observations in seconds, counted into cumulative buckets with fixed upper bounds.
class Histogram {
public:
    explicit Histogram(std::vector<double> upperBounds);
    void Observe(double seconds);

    struct Snapshot {
        std::vector<double> upperBounds;
        std::vector<uint64_t> cumulative;  // one per bound, then +Inf
        double sum = 0;
        uint64_t count = 0;
    };
    Snapshot Read() const;

private:
    std::vector<double> bounds_;
    std::unique_ptr<std::atomic<uint64_t>[]> buckets_;  // bounds_.size() + 1, not cumulative
    std::atomic<uint64_t> sumMicros_{0};
};

// The registry call latency buckets, in seconds.
std::vector<double> LatencyBuckets();

using MetricLabels = std::vector<std::pair<std::string_view, std::string>>;

// Builds a scrape body: each family once with its HELP and TYPE lines, then
// its samples. Label values are escaped as the format wants.
class PrometheusText {
public:
    void Family(std::string_view name, std::string_view type, std::string_view help);
    void Sample(std::string_view name, const MetricLabels& labels, double value);
    void Sample(std::string_view name, double value) { Sample(name, {}, value); }
    // name_bucket / name_sum / name_count of one histogram.
    void HistogramSamples(std::string_view name, const MetricLabels& labels, const Histogram::Snapshot& h);
    const std::string& str() const { return text_; }

    static constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

private:
    std::string text_;
};

// A number as the exposition format writes it: "+Inf", "-Inf", "NaN", or the
// shortest decimal text that reads back as the same double (integers
// without a fraction).
std::string PrometheusNumber(double value);

}  // namespace corvano
