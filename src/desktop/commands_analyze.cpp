#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "corvane/core/columns.h"
#include "corvane/webapp/analysis.h"
#include "desktop/commands.h"

namespace corvane::desktop {

namespace {

std::string known_metric_keys() {
    std::string keys;
    for (auto key : core::CANONICAL_METRICS)
        keys += (keys.empty() ? "" : ", ") + std::string(key);
    return keys;
}

// The mapping the mapping screen would post: all six keys in canonical order (unnamed ones
// empty) and the inputs in the order given. With no option at all, detection is automatic.
std::optional<core::Mapping> mapping_from(const AnalyzeOptions& options, std::ostream& err, bool& usage_error) {
    usage_error = false;
    if (options.metric_assignments.empty() && options.params.empty())
        return std::nullopt;
    core::Mapping mapping;
    for (auto key : core::CANONICAL_METRICS)
        mapping.metrics.emplace_back(std::string(key), "");
    for (const auto& assignment : options.metric_assignments) {
        auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            err << "corvane: --metric expects KEY=COLUMN, got '" << assignment << "'\n";
            usage_error = true;
            return std::nullopt;
        }
        auto key = assignment.substr(0, equals);
        auto slot = std::find_if(mapping.metrics.begin(), mapping.metrics.end(),
                                 [&](const auto& entry) { return entry.first == key; });
        if (slot == mapping.metrics.end()) {
            err << "corvane: unknown metric key '" << key << "' (keys: " << known_metric_keys() << ")\n";
            usage_error = true;
            return std::nullopt;
        }
        slot->second = assignment.substr(equals + 1);
    }
    mapping.params = options.params;
    return mapping;
}

}  // namespace

int run_analyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err) {
    bool usage_error = false;
    auto mapping = mapping_from(options, err, usage_error);
    if (usage_error)
        return usage_error_exit;
    auto data = read_file_bytes(options.path);
    if (!data) {
        err << "corvane: cannot read '" << options.path << "'\n";
        return usage_error_exit;
    }
    std::optional<webapp::Upload> oos_file;
    if (options.oos_path) {
        auto oos_data = read_file_bytes(*options.oos_path);
        if (!oos_data) {
            err << "corvane: cannot read '" << *options.oos_path << "'\n";
            return usage_error_exit;
        }
        oos_file = webapp::Upload{std::move(*oos_data), std::filesystem::path(*options.oos_path).filename().string()};
    }
    // The upload screen would drop an out-of-sample file of another type without a word; on the
    // command line the user asked for it, so say why it was not compared.
    bool oos_unsupported = oos_file && !webapp::is_allowed_upload(oos_file->filename);

    auto filename = std::filesystem::path(options.path).filename().string();
    webapp::AnalysisRequest request;
    request.data = *data;
    request.filename = filename;
    request.mapping = std::move(mapping);
    request.oos_file = oos_file && !oos_unsupported ? &*oos_file : nullptr;
    request.report_file = options.pdf_path;

    auto analysis = webapp::run_analysis(request);
    if (oos_unsupported && analysis.result.ok)
        analysis.oos = oos::OosError{std::string(oos::OOS_UNSUPPORTED_MESSAGE)};
    if (analysis.pdf_error)
        err << "PDF build failed: " << *analysis.pdf_error << "\n";
    out << analysis.public_dict().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
}

}  // namespace corvane::desktop
