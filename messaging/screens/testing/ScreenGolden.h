#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qv::testing {

// The golden text tree `<name>.txt` of the screens' test data: what the driver's dump of a screen
// must read; empty when there is no such file.
inline std::string screenGolden(const std::string& name) {
    std::ifstream in(std::filesystem::path(QV_TESTDATA_DIR) / "screens" / (name + ".txt"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::testing
