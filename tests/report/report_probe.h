#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/report/canvas.h"
#include "report/report_fixtures.h"
#include "support/temp_folder.h"

namespace corvane::testing {

/// Standard output of a shell command; fails the current test when it exits non-zero.
std::string run_command(const std::string& command);
/// Writes bytes to path, replacing it.
void write_file(const std::string& path, std::string_view bytes);
/// `pdfinfo` of a file.
std::string pdf_info(const std::string& pdf);
/// `pdffonts` of a file.
std::string pdf_fonts(const std::string& pdf);
/// `pdftotext` of one page (1-based), or of all pages when page is 0.
std::string pdf_text(const std::string& pdf, int page = 0);
/// The value of one "Key:  value" line of pdfinfo output, trimmed.
std::string info_field(const std::string& info, const std::string& key);
/// The text without any whitespace (letter-spaced capitals come out of pdftotext with gaps).
std::string squeezed(std::string_view text);

/// The runs of a text log whose text equals text.
std::vector<report::TextRun> runs_with(const std::vector<report::TextRun>& log, std::string_view text);
/// The single run whose text starts with prefix; fails the test when there is not exactly one.
report::TextRun only_run_starting(const std::vector<report::TextRun>& log, std::string_view prefix);

}  // namespace corvane::testing
