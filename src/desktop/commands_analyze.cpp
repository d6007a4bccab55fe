#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/core/columns.h"
#include "corvane/base/error_or.h"
#include "corvane/core/reader/input_file.h"
#include "corvane/core/reader/reader.h"
#include "corvane/webapp/analysis.h"
#include "desktop/commands.h"

namespace corvane::desktop {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string known_metric_keys() {
    return joined(std::vector<std::string>(core::CANONICAL_METRICS.begin(), core::CANONICAL_METRICS.end()));
}

// The mapping the mapping screen would post: all six keys in canonical order (unnamed ones
// empty) and the inputs in the order given. With no option at all, detection is automatic.
ErrorOr<std::optional<core::Mapping>> mapping_from(const AnalyzeOptions& options) {
    if (options.metric_assignments.empty() && options.params.empty())
        return std::optional<core::Mapping>();
    core::Mapping mapping;
    for (auto key : core::CANONICAL_METRICS)
        mapping.metrics.emplace_back(std::string(key), "");
    std::vector<std::string> given;
    for (const auto& assignment : options.metric_assignments) {
        auto equals = assignment.find('=');
        if (equals == std::string::npos)
            return Error{"--metric expects KEY=COLUMN, got '" + assignment + "'"};
        auto key = assignment.substr(0, equals);
        auto slot = std::find_if(mapping.metrics.begin(), mapping.metrics.end(),
                                 [&](const auto& entry) { return entry.first == key; });
        if (slot == mapping.metrics.end())
            return Error{"unknown metric key '" + key + "' (keys: " + known_metric_keys() + ")"};
        // The screen has one field per key; two values for one would leave the user guessing which won.
        if (std::find(given.begin(), given.end(), key) != given.end())
            return Error{"--metric " + key + " is given twice; give each key once (keys: " + known_metric_keys() + ")"};
        given.push_back(key);
        slot->second = assignment.substr(equals + 1);
    }
    mapping.params = options.params;
    return std::optional<core::Mapping>(std::move(mapping));
}

// The evaluation skips a mapped column the file lacks without a word, so a typing mistake would
// quietly analyse something else. The columns are those the evaluation sees, empty ones dropped;
// a file that does not read is left for the evaluation to report.
ErrorOr<void> unknown_column(const core::Mapping& mapping, const ErrorOr<core::Table>& read,
                             std::string_view filename) {
    if (!read.ok())
        return {};
    std::vector<std::string> columns;
    for (const auto& column : read.value().columns) {
        bool empty = true;
        for (std::size_t row = 0; row < column.size() && empty; ++row)
            empty = column.is_missing(row);
        if (!empty)
            columns.push_back(column.name);
    }
    const std::set<std::string_view, std::less<>> present(columns.begin(), columns.end());
    const auto has = [&](const std::string& name) { return present.contains(name); };
    const auto missing = [&](const std::string& option, const std::string& name) {
        return Error{option + ": no column '" + name + "' in " + std::string(filename) +
                     " (columns: " + joined(columns) + ")"};
    };
    for (const auto& [key, name] : mapping.metrics)
        if (!name.empty() && !has(name))
            return missing("--metric " + key, name);
    for (const auto& name : mapping.params)
        if (!has(name))
            return missing("--param", name);
    return {};
}

ErrorOr<std::string> read_input(const std::string& path) {
    auto bytes = core::read_file(path);
    if (!bytes)
        return Error{"cannot read '" + path + "'"};
    return std::move(*bytes);
}

bool something_failed(const AnalyzeOptions& options, const webapp::Analysis& analysis) {
    if (!analysis.result.ok)
        return true;
    if (analysis.oos && !analysis.oos->ok())
        return true;
    return options.pdf_path && !(analysis.report && analysis.report->ok());
}

}  // namespace

int run_analyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err) {
    const auto usage_error = [&](const std::string& message) {
        err << "corvane: " << message << "\n";
        return USAGE_ERROR_EXIT;
    };
    auto mapping = mapping_from(options);
    if (!mapping.ok())
        return usage_error(mapping.error().message);
    std::optional<core::InputFile> file = core::InputFile::open(options.path);
    if (!file)
        return usage_error("cannot read '" + options.path + "'");
    auto filename = std::filesystem::path(options.path).filename().string();
    ErrorOr<core::Table> read = core::read_any(file->bytes(), filename, file->memory());
    if (file->shrank())
        return usage_error("'" + options.path + "' " + std::string(SHRANK_WHILE_READ));
    // Read once, the file's bytes are not needed again; letting them go lowers the peak of a large analysis.
    file.reset();
    if (const auto& chosen = mapping.value())
        if (auto checked = unknown_column(*chosen, read, filename); !checked.ok())
            return usage_error(checked.error().message);
    std::optional<webapp::Upload> oos_file;
    if (options.oos_path) {
        auto oos_data = read_input(*options.oos_path);
        if (!oos_data.ok())
            return usage_error(oos_data.error().message);
        oos_file = webapp::Upload{std::move(oos_data).value(),
                                  std::filesystem::path(*options.oos_path).filename().string()};
    }
    // The upload screen would drop an out-of-sample file of another type without a word; on the
    // command line the user asked for it, so say why it was not compared.
    bool oos_unsupported = oos_file && !webapp::is_allowed_upload(oos_file->filename);

    webapp::AnalysisRequest request;
    request.filename = filename;
    request.mapping = std::move(mapping).value();
    request.oos_file = oos_file && !oos_unsupported ? &*oos_file : nullptr;
    request.report_file = options.pdf_path;

    auto analysed = webapp::run_analysis(request, std::move(read));
    if (!analysed.ok())
        return internal_error(analysed.error().message, err);
    webapp::Analysis& analysis = analysed.value();
    if (oos_unsupported && analysis.result.ok)
        analysis.oos = Error{std::string(oos::OOS_UNSUPPORTED_MESSAGE)};
    if (analysis.report && !analysis.report->ok())
        err << "PDF build failed: " << analysis.report->error().message << "\n";
    out << analysis.public_dict().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return something_failed(options, analysis) ? FAILURE_EXIT : 0;
}

}  // namespace corvane::desktop
