#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Driver.h"

namespace qv::testing {

// The text tree a screen is expected to show, kept as `testdata/screens/<name>.txt` beside its
// picture's name; empty when there is no such file, so a missing golden fails its comparison.
inline std::string readScreenGolden(const std::string& name) {
    std::ifstream in(std::filesystem::path(QV_TESTDATA_DIR) / "screens" / (name + ".txt"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The golden `shown` must read. When QV_WRITE_GOLDENS is set, `shown` is written there first, so a
// developer who changed a screen on purpose renews its golden in one run and reviews the difference
// before committing it.
inline std::string screenGolden(const std::string& name, const std::string& shown) {
    if (const char* write = std::getenv("QV_WRITE_GOLDENS"); write && *write) {
        std::ofstream(std::filesystem::path(QV_TESTDATA_DIR) / "screens" / (name + ".txt"), std::ios::binary) << shown;
    }
    return readScreenGolden(name);
}

// Checks the text tree of `view` against the golden `name` and draws its picture under the same
// name, so the golden and the picture a developer reviews always show the same moment.
inline platform::Image expectScreenGolden(ui::Driver& driver, ui::View& view, const std::string& name, ui::Size size = {}) {
    const auto shown = driver.dump(view);
    EXPECT_EQ(shown, screenGolden(name, shown)) << name;
    return screenPicture(view, name, size);
}

}  // namespace qv::testing
