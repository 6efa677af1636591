// Keeps one rate counter of each benchmark so that a benchmark's main can print rates next to
// each other and their ratio after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qv::bench {

// Keeps the counter `counter` ("stanzas_per_second", "items_per_second"...) of each benchmark,
// the median when the benchmarks are repeated.
class RateReporter : public benchmark::ConsoleReporter {
public:
    explicit RateReporter(std::string counter) : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            const auto counter = run.counters.find(counter_);
            if (counter == run.counters.end()) continue;
            (median ? medians_ : singles_)[run.run_name.function_name] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double rate(const std::string& name) const {
        if (auto found = medians_.find(name); found != medians_.end()) return found->second;
        if (auto found = singles_.find(name); found != singles_.end()) return found->second;
        return 0;
    }

private:
    std::string counter_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

}  // namespace qv::bench
