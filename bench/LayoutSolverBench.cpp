// Solving a screen of N constraints (N = 100, 1,000, 10,000) with the layout solver: from
// scratch, and again after one edit (a label's text grows, so its width is suggested anew).
// The screen is a column of rows as a list screen has them: each row a label between the
// container's side margins, hugging its text, below the row before it. The anchor of the
// re-solve is the full solve of the same screen: the same constraints and the same answer, so
// the ratio says what keeping the solver between passes saves. Prints the growth of each from
// 100 to 10,000 and the ratio of a re-solve to a full solve (aim: at least 20 times cheaper at
// 1,000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/RateReporter.h"
#include "platform/ui/ConstraintSolver.h"

namespace {

using qv::platform::ui::ConstraintSolver;
using Relation = ConstraintSolver::Relation;
using Expr = ConstraintSolver::Expression;

constexpr int kConstraintsPerRow = 8;
const std::vector<int> kSizes{100, 1000, 10000};

struct Screen {
    ConstraintSolver solver;
    ConstraintSolver::Variable edited = 0;  // the text width of the middle row
};

// Builds and solves the screen; about `constraints` constraints.
void build(Screen& screen, int constraints) {
    ConstraintSolver& s = screen.solver;
    const auto containerWidth = s.addVariable("container.width");
    s.addConstraint(Expr{{{containerWidth, 1}}, 0}, Relation::Equal, Expr{{}, 390}, 1000);
    ConstraintSolver::Variable previousBottom = s.addVariable("container.top");
    s.addConstraint(Expr{{{previousBottom, 1}}, 0}, Relation::Equal, Expr{}, 1000);
    const int rows = std::max(1, (constraints - 2) / kConstraintsPerRow);
    for (int i = 0; i < rows; ++i) {
        const auto left = s.addVariable();
        const auto width = s.addVariable();
        const auto top = s.addVariable();
        const auto height = s.addVariable();
        const auto text = s.addVariable();
        const double textWidth = 40 + (i * 37) % 300;
        s.addConstraint(Expr{{{left, 1}}, 0}, Relation::Equal, Expr{{}, 16}, 1000);
        s.addConstraint(Expr{{{left, 1}, {width, 1}}, 0}, Relation::LessThanOrEqual, Expr{{{containerWidth, 1}}, -16}, 1000);
        s.addConstraint(Expr{{{width, 1}}, 0}, Relation::LessThanOrEqual, Expr{{{text, 1}}, 0}, 250);     // hugging
        s.addConstraint(Expr{{{width, 1}}, 0}, Relation::GreaterThanOrEqual, Expr{{{text, 1}}, 0}, 750);  // resistance
        s.addConstraint(Expr{{{text, 1}}, 0}, Relation::Equal, Expr{{}, textWidth}, 999);
        s.addConstraint(Expr{{{top, 1}}, 0}, Relation::Equal, Expr{{{previousBottom, 1}}, 8}, 1000);
        s.addConstraint(Expr{{{height, 1}}, 0}, Relation::GreaterThanOrEqual, Expr{{}, 20}, 1000);
        s.addConstraint(Expr{{{height, 1}}, 0}, Relation::Equal, Expr{{}, 44}, 500);
        if (i == rows / 2) screen.edited = text;
        previousBottom = s.addVariable();
        s.addConstraint(Expr{{{previousBottom, 1}}, 0}, Relation::Equal, Expr{{{top, 1}, {height, 1}}, 0}, 1000);
    }
    s.updateVariables();
}

void fullSolve(benchmark::State& state, int constraints) {
    for (auto _ : state) {
        Screen screen;
        build(screen, constraints);
        benchmark::DoNotOptimize(screen.solver.value(screen.edited));
    }
    state.counters["solves_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void resolveAfterEdit(benchmark::State& state, int constraints) {
    Screen screen;
    build(screen, constraints);
    screen.solver.addEditVariable(screen.edited, 999);
    double width = 100;
    for (auto _ : state) {
        width = width == 100 ? 180 : 100;
        screen.solver.suggestValue(screen.edited, width);
        screen.solver.updateVariables();
        benchmark::DoNotOptimize(screen.solver.value(screen.edited));
    }
    state.counters["solves_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    for (int n : kSizes) {
        benchmark::RegisterBenchmark(("full/" + std::to_string(n)).c_str(), fullSolve, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("resolve/" + std::to_string(n)).c_str(), resolveAfterEdit, n)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    qv::bench::RateReporter reporter({"solves_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto seconds = [&](const std::string& name) {
        const double rate = reporter.rate(name);
        return rate > 0 ? 1.0 / rate : 0.0;
    };
    for (const auto& [kind, title] : {std::pair{"full", "a full solve"}, std::pair{"resolve", "a re-solve after one edit"}}) {
        const double small = seconds(std::string(kind) + "/100");
        const double large = seconds(std::string(kind) + "/10000");
        if (small > 0 && large > 0) std::printf("%s: 10,000 constraints take %.1f times as long as 100\n", title, large / small);
    }
    for (int n : kSizes) {
        const double full = seconds("full/" + std::to_string(n));
        const double resolve = seconds("resolve/" + std::to_string(n));
        if (full > 0 && resolve > 0) {
            std::printf("%d constraints: a re-solve after one edit is %.0f times cheaper than a full solve%s\n", n, full / resolve,
                        n == 1000 ? (full / resolve >= 20 ? " (aim: 20, met)" : " (aim: 20, missed)") : "");
        }
    }
    benchmark::Shutdown();
    return 0;
}
