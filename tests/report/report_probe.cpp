/*
 * Gives the report tests two ways to look at output: finished PDFs, read through the poppler
 * command-line tools, and the text runs that a canvas logged while drawing. The PDF helpers build
 * a shell command around a quoted path and pass it to one runner, which records a test failure if
 * the command goes wrong. The log helpers select runs by whole text or by prefix.
 */
#include "report/report_probe.h"

#include <array>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

namespace corvane::testing {

std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer;
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), read);
    // pclose returns a wait status, not the bare exit code, so on Linux a program that exits with
    // 1 is reported as 256.
    int status = ::pclose(pipe);
    if (status != 0)
        ADD_FAILURE() << command << " exited with " << status;
    return output;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {
// Inside single quotes the shell takes all characters literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& path) {
    std::string text = "'";
    for (char c : path)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}
}  // namespace

std::string pdf_info(const std::string& pdf) { return run_command("pdfinfo " + quoted(pdf)); }

std::string pdf_fonts(const std::string& pdf) { return run_command("pdffonts " + quoted(pdf)); }

std::string pdf_text(const std::string& pdf, int page) {
    std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return run_command("pdftotext -enc UTF-8" + range + " " + quoted(pdf) + " -");
}

std::string info_field(const std::string& info, const std::string& key) {
    // The first match anywhere in the output counts, and a missing key gives an empty string.
    std::size_t at = info.find(key + ":");
    if (at == std::string::npos)
        return {};
    std::size_t start = info.find_first_not_of(' ', at + key.size() + 1);
    std::size_t end = info.find('\n', start);
    return info.substr(start, end - start);
}

std::string squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r')
            out += c;
    return out;
}

std::vector<report::TextRun> runs_with(const std::vector<report::TextRun>& log, std::string_view text) {
    std::vector<report::TextRun> found;
    for (const report::TextRun& run : log)
        if (run.text == text)
            found.push_back(run);
    return found;
}

report::TextRun only_run_starting(const std::vector<report::TextRun>& log, std::string_view prefix) {
    std::vector<report::TextRun> found;
    for (const report::TextRun& run : log)
        if (run.text.starts_with(prefix))
            found.push_back(run);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " runs start with \"" << prefix << "\"";
        // The failure does not stop the test, so an empty run is returned for the caller's
        // remaining checks.
        return {};
    }
    return found.front();
}

}  // namespace corvane::testing
