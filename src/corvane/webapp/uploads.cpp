/*
 * Accepts or refuses an upload by its file name alone, comparing a lower-cased extension with the
 * permitted list.
 */
#include "corvane/webapp/uploads.h"
#include "corvane/base/text.h"

#include <algorithm>

namespace corvane::webapp {

std::string file_extension(std::string_view filename) {
    auto slash = filename.find_last_of("/\\");
    auto component = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    auto dot = component.rfind('.');
    // A leading dot starts a name, not an extension: ".csv" yields an empty string and is refused,
    // "a.b/REPORT.CSV" yields ".csv".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return lower_ascii(component.substr(dot));
}

bool is_allowed_upload(std::string_view filename) {
    auto extension = file_extension(filename);
    return std::find(ALLOWED_EXT.begin(), ALLOWED_EXT.end(), extension) != ALLOWED_EXT.end();
}

}  // namespace corvane::webapp
