// What measuring text through FreeType costs a layout pass: a table of 100 rows, each a label
// that wraps its text (20 to 400 characters) at the table's width, with rows as tall as their
// text (`automaticDimension`), a screenful shown. `pass` lays the table out at a new width, so
// every row is measured again (each cell solved at the width) and the shown rows laid out; `measure` measures the same 100 texts once each at the
// same width through the label (`sizeThatFits`, the call layout makes), which is the least a
// pass must spend on text; `raw` is the font's measuring alone (`FontRasterizer::measure`, glyph
// advances kept per face), without wrapping. Prints the share of a pass that measuring the text
// once takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/RateReporter.h"
#include "platform/graphics/FontRasterizer.h"
#include "platform/Runtime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace {

namespace ui = qv::platform::ui;

constexpr std::size_t kRows = 100;

std::vector<std::string> texts() {
    const std::string words =
        "the quick brown fox jumps over the lazy dog while a call comes in and a message waits to be read by someone ";
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kRows; ++i) {
        const std::size_t length = 20 + (i * 37) % 380;
        std::string text;
        while (text.size() < length) text += words;
        text.resize(length);
        out.push_back(text);
    }
    return out;
}

class Rows : public ui::TableViewDataSource {
public:
    explicit Rows(std::vector<std::string> texts) : texts_(std::move(texts)) {}
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return texts_.size(); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override {
        auto cell = table.dequeueReusableCell("row", path);
        auto label = std::static_pointer_cast<ui::Label>(cell->contentView()->subviews().front());
        label->setText(texts_[path.row]);
        return cell;
    }

private:
    std::vector<std::string> texts_;
};

std::shared_ptr<ui::TableViewCell> makeCell() {
    auto cell = std::make_shared<ui::TableViewCell>();
    auto label = std::make_shared<ui::Label>();
    label->setNumberOfLines(0);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& content = cell->contentView();
    content->addSubview(label);
    ui::LayoutConstraint::activate({label->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
                                    content->trailingAnchor().constraintEqualTo(label->trailingAnchor(), 16),
                                    label->topAnchor().constraintEqualTo(content->topAnchor(), 8),
                                    content->bottomAnchor().constraintEqualTo(label->bottomAnchor(), 8)});
    return cell;
}

struct Screen {
    ui::Application app{qv::platform::Runtime::shared()};
    std::shared_ptr<Rows> rows = std::make_shared<Rows>(texts());
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();

    Screen() {
        // A screenful shows; every row is measured for its height at each new width.
        table->setFrame({0, 0, 390, 844});
        table->setContentInsetAdjustmentBehavior(ui::ScrollView::ContentInsetAdjustmentBehavior::Never);
        table->setRowHeight(ui::TableView::automaticDimension);
        table->registerCell("row", makeCell);
        table->setDataSource(rows);
        table->layoutIfNeeded();
    }
};

void layoutPass(benchmark::State& state) {
    Screen screen;
    double width = 390;
    for (auto _ : state) {
        width = width == 390 ? 389 : 390;
        screen.table->setFrame({0, 0, width, 844});
        screen.table->layoutIfNeeded();
        benchmark::DoNotOptimize(screen.table->contentSize());
    }
    state.counters["passes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void measureOnce(benchmark::State& state) {
    Screen screen;
    std::vector<std::shared_ptr<ui::Label>> labels;
    for (const auto& text : texts()) {
        auto label = std::make_shared<ui::Label>();
        label->setNumberOfLines(0);
        label->setText(text);
        labels.push_back(label);
    }
    double width = 358;
    for (auto _ : state) {
        width = width == 358 ? 357 : 358;
        for (const auto& label : labels) benchmark::DoNotOptimize(label->sizeThatFits({width, 0}));
    }
    state.counters["passes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void rawMeasure(benchmark::State& state) {
    const auto all = texts();
    for (auto _ : state) {
        for (const auto& text : all) benchmark::DoNotOptimize(qv::FontRasterizer::measure(text, "System", false, 17));
    }
    state.counters["passes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("pass", layoutPass)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("measure", measureOnce)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("raw", rawMeasure)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    qv::bench::RateReporter reporter({"passes_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pass = reporter.rate("pass");
    const double measure = reporter.rate("measure");
    const double raw = reporter.rate("raw");
    if (pass > 0 && measure > 0) {
        std::printf("measuring the 100 rows' text once through the label takes %.0f%% of a layout pass\n", 100.0 * pass / measure);
    }
    if (measure > 0 && raw > 0) {
        std::printf("of which the font's own measuring (no wrapping) is %.0f%%\n", 100.0 * measure / raw);
    }
    benchmark::Shutdown();
    return 0;
}
