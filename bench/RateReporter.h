// The console reporter of the benchmarks that compare themselves with a ceiling: it keeps each
// benchmark's rate counters (the median when repeated) so that main can print ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qv::bench {

class RateReporter : public benchmark::ConsoleReporter {
public:
    // The names of the rate counters to keep ("stanzas_per_second"...).
    explicit RateReporter(std::vector<std::string> counters) : counters_(std::move(counters)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            for (const auto& name : counters_) {
                const auto counter = run.counters.find(name);
                if (counter == run.counters.end()) continue;
                auto& kept = median ? medians_ : singles_;
                kept[run.run_name.function_name] = counter->second.value;
                // A benchmark run at several sizes is also kept per size ("BM_X/1000").
                if (!run.run_name.args.empty()) {
                    kept[run.run_name.function_name + "/" + run.run_name.args] = counter->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The kept rate of the benchmark (by name, or by name and size: "BM_X/1000"); 0 when it has none.
    double rate(const std::string& name) const {
        if (auto found = medians_.find(name); found != medians_.end()) return found->second;
        if (auto found = singles_.find(name); found != singles_.end()) return found->second;
        return 0;
    }

private:
    std::vector<std::string> counters_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

}  // namespace qv::bench
