/*
 * Lower-cases a copy of the text through the header's single-byte overload.
 */
#include "corvane/base/text.h"

namespace corvane {

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = lower_ascii(c);
    return lowered;
}

}  // namespace corvane
