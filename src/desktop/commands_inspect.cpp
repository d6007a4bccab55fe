#include <filesystem>
#include <ostream>
#include <system_error>

#include "corvane/core/columns.h"
#include "corvane/core/reader/input_file.h"
#include "desktop/commands.h"

namespace corvane::desktop {
namespace {

// Why a path cannot be read, in a form fit for one line on the terminal.
std::string unreadable_reason(const std::string& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        return "no such file";
    if (std::filesystem::is_directory(status))
        return "is a directory";
    return "cannot be read";
}

}  // namespace

int run_inspect(const InspectOptions& options, std::ostream& out, std::ostream& err) {
    std::error_code error;
    bool is_directory = std::filesystem::is_directory(options.path, error);
    std::optional<core::InputFile> file = is_directory ? std::nullopt : core::InputFile::open(options.path);
    if (!file) {
        err << "corvane inspect: " << options.path << ": " << unreadable_reason(options.path) << "\n";
        return USAGE_ERROR_EXIT;
    }
    // The plan reads the file as an upload of the same name would be read.
    std::string filename = std::filesystem::path(options.path).filename().string();
    auto inspected = core::inspect_columns(file->bytes(), filename, file->memory());
    if (file->shrank()) {
        err << "corvane inspect: " << options.path << ": " << SHRANK_WHILE_READ << "\n";
        return USAGE_ERROR_EXIT;
    }
    file.reset();
    if (!inspected.ok())
        return internal_error(inspected.error().message, err);
    const core::ColumnPlan& plan = inspected.value();
    // Cell texts from odd files may not be valid UTF-8; printing must not fail on them.
    out << plan.public_dict().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return plan.ok ? 0 : FAILURE_EXIT;
}

}  // namespace corvane::desktop
