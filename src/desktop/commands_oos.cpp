#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "corvane/base/error_or.h"
#include "corvane/core/reader/input_file.h"
#include "corvane/webapp/analysis.h"
#include "desktop/commands.h"

namespace corvane::desktop {

namespace {

using Fields = std::map<std::string, std::string, std::less<>>;

// The results screen's form leaves out a figure that does not read; a script that typed one
// expects it compared, so here both a key the form has no field for and a value that is not a
// number are mistakes worth pointing out. A repeated key keeps its last value.
ErrorOr<Fields> in_sample_fields(const std::vector<std::string>& assignments) {
    Fields fields;
    const auto& keys = webapp::IS_METRIC_KEYS;
    for (const auto& assignment : assignments) {
        auto equals = assignment.find('=');
        if (equals == std::string::npos)
            return Error{"--is expects KEY=VALUE, got '" + assignment + "'"};
        auto key = assignment.substr(0, equals);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            return Error{"unknown in-sample key '" + key + "' (keys: " + in_sample_keys() + ")"};
        auto value = assignment.substr(equals + 1);
        if (!webapp::read_real(value))
            return Error{"--is " + key + ": '" + value + "' is not a number"};
        fields["is_" + key] = std::move(value);
    }
    return fields;
}

}  // namespace

std::string in_sample_keys() {
    std::string keys;
    for (auto key : webapp::IS_METRIC_KEYS)
        keys += (keys.empty() ? "" : ", ") + std::string(key);
    return keys;
}

int run_oos(const OosOptions& options, std::ostream& out, std::ostream& err) {
    const auto usage_error = [&](const std::string& message) {
        err << "corvane: " << message << "\n";
        return USAGE_ERROR_EXIT;
    };
    auto fields = in_sample_fields(options.in_sample);
    if (!fields.ok())
        return usage_error(fields.error().message);
    // The form quietly compares every row when the recommended inputs do not read.
    std::string recommended = options.recommended_json.value_or("{}");
    if (!webapp::read_recommended(recommended))
        return usage_error("--recommended: '" + recommended +
                           "' is not a JSON object (give input names with their values, e.g. {\"Period\": 14})");
    auto data = core::read_file(options.path);
    if (!data)
        return usage_error("cannot read '" + options.path + "'");
    auto is_m = webapp::in_sample_from_fields([&](std::string_view name) -> std::optional<std::string> {
        auto found = fields->find(name);
        if (found == fields->end())
            return std::nullopt;
        return found->second;
    });

    webapp::Upload file{std::move(*data), std::filesystem::path(options.path).filename().string()};
    auto outcome = webapp::compare_oos_upload(file, is_m, recommended);
    out << oos::public_dict(outcome).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return outcome.ok() ? 0 : FAILURE_EXIT;
}

}  // namespace corvane::desktop
