#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qv::testing {

// The golden text of a screen, "testdata/screens/<name>.txt": what the driver's dump of it must
// read. When QV_WRITE_GOLDENS is set, `shown` is written there first, so a developer who changed a
// screen on purpose renews its golden in one run and reviews the difference before committing it.
inline std::string screenGolden(const std::string& name, const std::string& shown) {
    const auto path = std::filesystem::path(QV_TESTDATA_DIR) / "screens" / (name + ".txt");
    if (const char* write = std::getenv("QV_WRITE_GOLDENS"); write && *write) std::ofstream(path, std::ios::binary) << shown;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::testing
