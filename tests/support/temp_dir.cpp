#include "support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>

namespace vorn::test {

TempDir::TempDir() {
    // Short: Unix socket paths are limited to 107 bytes.
    std::string pattern = "/tmp/vt-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vorn::test
