/*
 * Checks, decodes, encodes and repairs UTF-8. The readers share check_sequence, which either
 * accepts one whole multi-byte sequence or reports how many bytes the damage covers. The two
 * repairs differ in how far they step past damage: repair_utf8 skips the whole bad subpart, while
 * decode_utf8 and repair_utf8_bytewise advance one byte. The bytes E2 82 at the end of a text
 * therefore become one U+FFFD in the first and two in the others.
 */
#include "corvane/base/utf8.h"

#include <cstdint>
#include <cstring>

namespace corvane {

namespace {

/// Checks the sequence that starts with a non-ASCII byte at p. Returns its length when it is
/// well-formed; otherwise 0, with bad_length set to the length of its maximal ill-formed subpart.
std::size_t check_sequence(const unsigned char* p, const unsigned char* end, std::size_t& bad_length) {
    unsigned char lead = p[0];
    std::size_t length = 0;
    // The second byte has a narrower range after four leads: E0 and F0 would otherwise admit
    // overlong forms, ED surrogates, and F4 values beyond U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        bad_length = 1;
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        // When the text ends inside a sequence, the bytes accepted so far form one bad subpart.
        if (p + index >= end) {
            bad_length = index;
            return 0;
        }
        unsigned char byte = p[index];
        unsigned char min = index == 1 ? low : 0x80;
        unsigned char max = index == 1 ? high : 0xBF;
        if (byte < min || byte > max) {
            // The offending byte is not counted, because it may start a sequence itself: in E2 41
            // only E2 is bad, and 41 is still read as "A".
            bad_length = index;
            return 0;
        }
    }
    return length;
}

// Tests the top bit of eight bytes at once, so byte order does not matter. The caller must have
// eight readable bytes; memcpy allows any alignment.
bool is_ascii_word(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// The code point of a sequence already known to be well-formed.
char32_t code_of(std::string_view sequence) {
    auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1)
        return lead;
    // The shifted mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    char32_t code = lead & (0x7F >> sequence.size());
    for (std::size_t index = 1; index < sequence.size(); ++index)
        code = (code << 6) | (static_cast<unsigned char>(sequence[index]) & 0x3F);
    return code;
}

}  // namespace

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    // ASCII has to be settled here, because check_sequence rejects any lead below C2.
    if (*p < 0x80)
        return 1;
    std::size_t bad_length = 0;
    return check_sequence(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size(), bad_length);
}

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // The length test comes first, so the eight-byte read stays inside the text.
        while (end - p >= 8 && is_ascii_word(p))
            p += 8;
        if (p >= end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t bad_length = 0;
        std::size_t length = check_sequence(p, end, bad_length);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    // A three-byte replacement can stand for a single bad byte, so the result may outgrow the
    // text; the extra eighth leaves room for some of that.
    out.reserve(text.size() + text.size() / 8);
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    const auto* run = p;  // start of the well-formed stretch not yet copied
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t bad_length = 0;
        std::size_t length = check_sequence(p, end, bad_length);
        if (length != 0) {
            p += length;
            continue;
        }
        // Copies the stretch before the damage in one piece; the next run starts behind the bad
        // bytes.
        out.append(text.data() + (run - begin), static_cast<std::size_t>(p - run));
        out.append(REPLACEMENT_CHARACTER);
        p += bad_length;
        run = p;
    }
    out.append(text.data() + (run - begin), static_cast<std::size_t>(end - run));
    return out;
}

std::string valid_utf8(std::string text) {
    if (is_valid_utf8(text))
        return text;
    return repair_utf8(text);
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // Each step consumes at least one byte per code point, so this capacity suffices.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            out.push_back(REPLACEMENT_CODE);
            ++at;
            continue;
        }
        out.push_back(code_of(text.substr(at, length)));
        at += length;
    }
    return out;
}

std::string repair_utf8_bytewise(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            clean.append(REPLACEMENT_CHARACTER);
            ++at;
            continue;
        }
        clean.append(text.substr(at, length));
        at += length;
    }
    return clean;
}

}  // namespace corvane
