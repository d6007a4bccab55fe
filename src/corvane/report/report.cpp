/*
 * Plans which pages a report has, draws them in order on one canvas as a PDF in memory, and saves
 * the finished bytes to disk. build_report calls render_report, which gets the page total from
 * plan_pages before it draws, because a footer can show that total on an early page. Failures come
 * back as ErrorOr values. Standard exceptions thrown while drawing pass through render_report and
 * become an error in build_report.
 */
#include "corvane/report/report.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "corvane/report/fonts.h"
#include "corvane/report/pages/pages.h"
#include "corvane/report/primitives.h"

namespace corvane::report {

namespace {

// Must run before the page's content, since the background fill covers the whole sheet. It does
// not close the page before it; the caller does that with end_page.
void fresh_page(Canvas& canvas, int number) {
    canvas.context().page_number = number;
    canvas.set_fill(CREAM);
    canvas.rect(0, 0, PW, PH, Paint::fill);
}

std::string system_error(int code) { return std::strerror(code); }

// Loops because write may accept fewer bytes than it was given. On false, errno is left for the
// caller to read.
bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A fresh temporary file beside the target, so that the final rename stays on one file system.
ErrorOr<std::pair<int, std::string>> create_temporary(const std::filesystem::path& target) {
    std::random_device entropy;
    std::mt19937_64 generator((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
    std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name(".");
        name.append(target.filename().string()).append(".").append(std::to_string(generator() % 1000000000));
        name.append(".tmp");
        std::filesystem::path candidate = folder.empty() ? std::filesystem::path(name) : folder / name;
        // O_EXCL makes the call fail if the name is taken, so an existing file is never
        // overwritten. The umask reduces mode 0666, which gives the report ordinary file
        // permissions.
        int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return std::make_pair(descriptor, candidate.string());
        // Only a name collision is worth another try; a missing folder or denied access would fail
        // again under any name.
        if (errno != EEXIST)
            return Error{"cannot write " + target.string() + ": " + system_error(errno)};
    }
    return Error{"cannot write " + target.string() + ": no free temporary name"};
}

}  // namespace

PagePlan plan_pages(const core::EvalResult& res, const std::optional<std::vector<simulator::ChallengeResult>>& sims,
                    const std::optional<oos::OosOutcome>& oos) {
    PagePlan plan;
    // The first slice is page 2, already among the four fixed pages, so three slices mean two
    // continuation pages. At least one slice is needed, even with no params, to keep this from
    // going negative.
    plan.continuation_pages = static_cast<int>(detail::inputs_slices(res.params.size()).size()) - 1;
    plan.challenge = (sims && !sims->empty()) || res.strategy_level == "unfit";
    plan.oos = oos && oos->ok();
    return plan;
}

ErrorOr<std::string> render_report(const core::EvalResult& res, const std::string& recipient_email,
                                   const std::optional<Brand>& brand,
                                   const std::optional<std::vector<simulator::ChallengeResult>>& sims,
                                   const std::optional<oos::OosOutcome>& oos) {
    if (!res.ok)
        return Error{"the evaluation did not succeed, so there is nothing to report"};
    register_fonts();
    const Brand chosen = brand.value_or(Brand{});
    const PagePlan plan = plan_pages(res, sims, oos);

    // The charts render on the process-wide task pool while the pages before them are drawn.
    detail::SummaryCharts summary_charts = detail::start_summary_charts(res);
    detail::DiagnosticsCharts diagnostics_charts = detail::start_diagnostics_charts(res);

    Canvas canvas(PW, PH, PdfMetadata{"VTR Corvane — " + res.report_id, "Vantrel"});
    // Set before the first page because footer falls back to it when it gets no explicit total.
    canvas.context().total_pages = plan.total();
    canvas.context().continuation_pages = plan.continuation_pages;

    int number = 0;
    fresh_page(canvas, ++number);
    detail::page1(canvas, res, chosen, recipient_email, summary_charts);
    canvas.end_page();
    // Uses the same slices as plan_pages, so the pages drawn match the planned total. With two
    // slices they become pages 2 and 3, and page3 is then drawn as page 4.
    for (const detail::InputsSlice& slice : detail::inputs_slices(res.params.size())) {
        fresh_page(canvas, ++number);
        detail::inputs_page(canvas, res, chosen, slice, number);
        canvas.end_page();
    }
    fresh_page(canvas, ++number);
    detail::page3(canvas, res, chosen, recipient_email, diagnostics_charts);
    canvas.end_page();
    fresh_page(canvas, ++number);
    detail::page4(canvas, res, chosen, recipient_email);
    canvas.end_page();
    if (plan.challenge) {
        fresh_page(canvas, ++number);
        detail::page_challenge(canvas, res, chosen, sims);
        canvas.end_page();
    }
    if (plan.oos) {
        fresh_page(canvas, ++number);
        // plan.oos is true only when oos holds a successful outcome, which makes value() valid
        // here.
        detail::page_oos(canvas, res, chosen, oos->value(), number);
        canvas.end_page();
    }
    return canvas.finish();
}

ErrorOr<std::string> build_report(const core::EvalResult& res, const std::string& out_path,
                                  const std::string& recipient_email, const std::optional<Brand>& brand,
                                  const std::optional<std::vector<simulator::ChallengeResult>>& sims,
                                  const std::optional<oos::OosOutcome>& oos) {
    if (out_path.empty())
        return Error{"no output path for the report"};
    std::optional<ErrorOr<std::string>> rendered;
    try {
        rendered.emplace(render_report(res, recipient_email, brand, sims, oos));
    } catch (const std::exception& failure) {
        // The caller shows its results without the report, so a fault in drawing must not escape as a crash.
        return Error{std::string("unexpected failure while drawing the report: ") + failure.what(),
                     ErrorKind::internal};
    }
    if (!rendered->ok())
        return rendered->error();

    const std::filesystem::path target(out_path);
    auto temporary = create_temporary(target);
    if (!temporary.ok())
        return temporary.error();
    auto [descriptor, temporary_path] = temporary.value();
    bool written = write_all(descriptor, rendered->value());
    // Saved at once, because the calls that follow may overwrite errno.
    int write_error = errno;
    // Forces the data to disk before the rename, so that a system crash cannot leave the final
    // name on an incomplete file.
    if (written && ::fsync(descriptor) != 0) {
        written = false;
        write_error = errno;
    }
    // close stands first in the condition so that the descriptor is released even after a failed
    // write. Testing written second keeps the earlier error as the one reported.
    if (::close(descriptor) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        ::unlink(temporary_path.c_str());
        return Error{"cannot write " + out_path + ": " + system_error(write_error)};
    }
    // Within one file system rename replaces an existing target in a single step, so readers see
    // the old file or the new one.
    if (std::rename(temporary_path.c_str(), out_path.c_str()) != 0) {
        int rename_error = errno;
        ::unlink(temporary_path.c_str());
        return Error{"cannot write " + out_path + ": " + system_error(rename_error)};
    }
    return out_path;
}

}  // namespace corvane::report
