#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "corvane/webapp/analysis.h"
#include "desktop/commands.h"

namespace corvane::desktop {

namespace {

std::string known_keys() {
    std::string keys;
    for (auto key : webapp::detail::IS_METRIC_KEYS)
        keys += (keys.empty() ? "" : ", ") + std::string(key);
    return keys;
}

}  // namespace

int run_oos(const OosOptions& options, std::ostream& out, std::ostream& err) {
    // As on the results screen's form: a figure that does not read is left out, but a key that
    // the form has no field for is a typing mistake worth pointing out. A repeated key keeps its
    // last value.
    std::map<std::string, std::string, std::less<>> fields;
    for (const auto& assignment : options.in_sample) {
        auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            err << "corvane: --is expects KEY=VALUE, got '" << assignment << "'\n";
            return usage_error_exit;
        }
        auto key = assignment.substr(0, equals);
        const auto& keys = webapp::detail::IS_METRIC_KEYS;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            err << "corvane: unknown in-sample key '" << key << "' (keys: " << known_keys() << ")\n";
            return usage_error_exit;
        }
        fields["is_" + key] = assignment.substr(equals + 1);
    }
    auto data = read_file_bytes(options.path);
    if (!data) {
        err << "corvane: cannot read '" << options.path << "'\n";
        return usage_error_exit;
    }
    auto is_m = webapp::in_sample_from_fields([&](std::string_view name) -> std::optional<std::string> {
        auto found = fields.find(name);
        if (found == fields.end())
            return std::nullopt;
        return found->second;
    });

    webapp::Upload file{std::move(*data), std::filesystem::path(options.path).filename().string()};
    auto outcome = webapp::compare_oos_upload(file, is_m, options.recommended_json.value_or("{}"));
    out << oos::public_dict(outcome).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
}

}  // namespace corvane::desktop
