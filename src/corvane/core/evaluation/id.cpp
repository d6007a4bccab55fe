/*
 * Turns a time point into UTC text, derives a report id from a filename and a time text, and
 * checks whether a text has the form of such an id. Both time formatters break the time down
 * through one helper, so they agree on the second. The id depends on nothing but the bytes hashed,
 * so the same filename and time text give the same id again.
 */
#include "corvane/core/evaluation/id.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <openssl/evp.h>

namespace corvane::core::detail {

namespace {

std::tm utc_parts(std::chrono::system_clock::time_point time) {
    // Floor, not round: the microsecond fraction is written separately.
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

std::string sha1_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 digest failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // The high half of each byte goes first, so 0x3A becomes "3a"; SHA-1's 20 bytes give 40
    // digits.
    for (unsigned int index = 0; index < length; ++index) {
        hex += digits[digest[index] >> 4];
        hex += digits[digest[index] & 0xF];
    }
    return hex;
}

}  // namespace

std::string iso_utc(std::chrono::system_clock::time_point time) {
    std::tm parts = utc_parts(time);
    // Subtracting the floored second keeps the fraction from 0 to 999999 even before 1970: -0.25 s
    // floors to -1 s and leaves 750000.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time -
                                                                        std::chrono::floor<std::chrono::seconds>(time))
                      .count();
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    std::string text = buffer;
    if (micros != 0) {
        char fraction[32];
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
        text += fraction;
    }
    return text + "+00:00";
}

std::string created_utc_text(std::chrono::system_clock::time_point time) {
    std::tm parts = utc_parts(time);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &parts);
    return buffer;
}

std::string report_id_for(std::string_view filename, std::string_view iso_time) {
    std::string message(filename);
    message += iso_time;
    std::string digits = sha1_hex(message).substr(0, 8);
    for (char& digit : digits)
        digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    return "VTR-KX-" + digits;
}

}  // namespace corvane::core::detail

namespace corvane::core {

bool is_report_id(std::string_view text) {
    constexpr std::string_view prefix = "VTR-KX-";
    // The length is checked first, so the loop sees exactly 8 characters. Lower-case digits fail
    // because report_id_for writes upper case.
    if (text.size() != prefix.size() + 8 || !text.starts_with(prefix))
        return false;
    for (char digit : text.substr(prefix.size()))
        if (!((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F')))
            return false;
    return true;
}

}  // namespace corvane::core
