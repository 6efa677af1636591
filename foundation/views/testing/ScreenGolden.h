#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qv::testing {

// The text tree a screen is expected to show, kept as `testdata/screens/<name>.txt` beside its
// picture's name; empty when there is no such file, so a missing golden fails its comparison.
inline std::string readScreenGolden(const std::string& name) {
    std::ifstream in(std::filesystem::path(QV_TESTDATA_DIR) / "screens" / (name + ".txt"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::testing
