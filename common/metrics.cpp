/*
 * Histogram keeps one non-cumulative atomic count per upper bound, plus one overflow slot, and a
 * sum in whole microseconds, so Observe can run on many threads without a lock. Read turns the
 * slot counts into running totals. PrometheusText appends HELP/TYPE lines and samples to one
 * growing string. HistogramSamples writes a snapshot as the _bucket series with an added le label,
 * then _sum and _count.
 */
#include "common/metrics.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvano {

Histogram::Histogram(std::vector<double> upperBounds)
    : bounds_(std::move(upperBounds)), buckets_(new std::atomic<uint64_t>[bounds_.size() + 1]) {
    // The slots are allocated with new[] and then zeroed one by one, so no slot starts with an
    // indeterminate value.
    for (std::size_t i = 0; i <= bounds_.size(); ++i) buckets_[i].store(0);
}

void Histogram::Observe(double seconds) {
    if (!(seconds >= 0)) seconds = 0;  // NaN and clock steps backwards count as 0
    std::size_t i = 0;
    while (i < bounds_.size() && seconds > bounds_[i]) ++i;
    buckets_[i].fetch_add(1, std::memory_order_relaxed);
    // The sum is kept as rounded microseconds in an integer atomic: 0.0123456 s adds 12346, and
    // Read divides by 1e6 again.
    sumMicros_.fetch_add(static_cast<uint64_t>(std::llround(seconds * 1e6)), std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Read() const {
    Snapshot s;
    s.upperBounds = bounds_;
    uint64_t running = 0;
    // Each slot is loaded on its own with relaxed order, so a snapshot read during Observe calls
    // can mix slightly different moments. The running total makes each entry count everything up
    // to its bound.
    for (std::size_t i = 0; i <= bounds_.size(); ++i) {
        running += buckets_[i].load(std::memory_order_relaxed);
        s.cumulative.push_back(running);
    }
    // The last running total covers every slot, the +Inf one included, so it is the number of
    // observations.
    s.count = running;
    s.sum = static_cast<double>(sumMicros_.load(std::memory_order_relaxed)) / 1e6;
    return s;
}

std::vector<double> LatencyBuckets() { return {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60}; }

std::string PrometheusNumber(double value) {
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (std::isnan(value)) return "NaN";
    // The shortest text that reads back as the same double: a start time
    // keeps its milliseconds, a count its every digit.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // If to_chars reports an error, the text is "NaN" rather than a partial number.
    return ec == std::errc() ? std::string(buf, end) : "NaN";
}

void PrometheusText::Family(std::string_view name, std::string_view type, std::string_view help) {
    text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void PrometheusText::Sample(std::string_view name, const MetricLabels& labels, double value) {
    text_.append(name);
    if (!labels.empty()) {
        text_ += '{';
        bool first = true;
        for (const auto& [label, labelValue] : labels) {
            if (!first) text_ += ',';
            first = false;
            text_.append(label).append("=\"");
            // Backslash, double quote and newline are escaped as the exposition format asks; other
            // bytes pass unchanged.
            for (char c : labelValue) {
                if (c == '\\') text_ += "\\\\";
                else if (c == '"') text_ += "\\\"";
                else if (c == '\n') text_ += "\\n";
                else text_ += c;
            }
            text_ += '"';
        }
        text_ += '}';
    }
    text_.append(" ").append(PrometheusNumber(value)).append("\n");
}

void PrometheusText::HistogramSamples(std::string_view name, const MetricLabels& labels,
                                      const Histogram::Snapshot& h) {
    const std::string base(name);
    for (std::size_t i = 0; i < h.cumulative.size(); ++i) {
        MetricLabels withLe = labels;
        // Each bucket copies the caller's labels and adds le. Its value is the bound through
        // PrometheusNumber, or "+Inf" for the last entry, since cumulative has one entry more than
        // upperBounds.
        withLe.emplace_back("le", i < h.upperBounds.size() ? PrometheusNumber(h.upperBounds[i]) : "+Inf");
        Sample(base + "_bucket", withLe, static_cast<double>(h.cumulative[i]));
    }
    Sample(base + "_sum", labels, h.sum);
    Sample(base + "_count", labels, static_cast<double>(h.count));
}

}  // namespace corvano
