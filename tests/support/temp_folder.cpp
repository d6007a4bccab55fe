#include "support/temp_folder.h"

#include <fstream>
#include <random>

#include <unistd.h>

namespace corvane::testing {

// The process id keeps parallel test programs apart, the random part keeps folders of one program apart.
TempFolder::TempFolder() {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() / ("corvane_test_" + std::to_string(::getpid()) + "_" +
                                                      std::to_string(entropy()) + "_" + std::to_string(entropy()));
    std::filesystem::create_directories(path_);
}

// Never throws: it runs while a failed assertion unwinds the test.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, std::string_view bytes) const {
    std::string path = file(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace corvane::testing
