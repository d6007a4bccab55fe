#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::testing {

/// A fresh folder under the system temporary directory, removed with everything in it at the end of the scope.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    /// The folder itself.
    const std::filesystem::path& path() const { return path_; }
    /// A path inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    /// Writes bytes to a file inside the folder, replacing it; returns its path.
    std::string write(const std::string& name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace corvane::testing
