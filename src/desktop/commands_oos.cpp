#include <algorithm>
#include <filesystem>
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
    // the form has no field for is a typing mistake worth pointing out.
    oos::MetricMap is_m;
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
        if (auto value = webapp::read_real(std::string_view(assignment).substr(equals + 1)))
            oos::assign(is_m, key, *value);
    }
    auto data = read_file_bytes(options.path);
    if (!data) {
        err << "corvane: cannot read '" << options.path << "'\n";
        return usage_error_exit;
    }
    // The form's fields come in a fixed order whatever order the options were typed in.
    oos::MetricMap ordered;
    for (auto key : webapp::detail::IS_METRIC_KEYS)
        if (auto value = oos::lookup(is_m, key))
            ordered.emplace_back(std::string(key), *value);

    webapp::Upload file{std::move(*data), std::filesystem::path(options.path).filename().string()};
    auto outcome = webapp::compare_oos_upload(file, ordered, options.recommended_json.value_or("{}"));
    out << oos::public_dict(outcome).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
}

}  // namespace corvane::desktop
