#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/webapp/form.h"
#include "corvane/webapp/result_shelf.h"
#include "corvane/webapp/server.h"
#include "corvane/webapp/stash.h"
#include "corvane/webapp/views/views.h"

namespace corvane::webapp::detail {

/// What a route answers, before it becomes an HTTP response.
struct Reply {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::optional<std::string> location;         // a redirect's target
    std::optional<std::string> attachment_name;  // sent as a download under this name
};

/// What the routes share: the application's settings, its stash and its latest results.
struct RouteContext {
    const AppConfig& config;
    Stash& stash;
    ResultShelf* results = nullptr;  // none: a results screen cannot be drawn again
};

/// The message of a refused over-large request.
inline constexpr std::string_view TOO_BIG_MESSAGE =
    "That file exceeds the 256 MB limit. Trim the optimization results, or raise MAX_BYTES in webapp.";

/// "/": the upload screen.
Reply index();
/// "/inspect": reads the export, stashes it with the optional out-of-sample file, shows the mapping.
Reply inspect(RouteContext context, Form& form);
/// "/report": the whole analysis of a stashed upload under the confirmed mapping.
Reply report(RouteContext context, const Form& form);
/// "/result/<report_id>": the results screen of a shelved analysis drawn again, its heat map over
/// the inputs named by x and y; a redirect to "/" when the analysis is not shelved (any more).
Reply result_again(RouteContext context, std::string_view report_id, const LandscapePick& pick);
/// "/download/<report_id>": the stored PDF as an attachment, or 404.
Reply download(RouteContext context, std::string_view report_id);
/// "/simulate": one firm's challenge odds with the posted edge and settings.
Reply simulate(const Form& form);
/// The simulation form read with its defaults, firm check and clamps (the result not yet
/// simulated); absent when a number does not read or the trades per day are not finite.
std::optional<SimulationView> read_simulation_form(const Form& form);
/// "/oos": compares a posted out-of-sample export with the posted in-sample figures.
Reply oos_route(const Form& form);
/// "/health": {"ok": true, "reports_dir": ...}.
Reply health(RouteContext context);
/// Any request refused for its size: the upload screen with the limit message, status 413.
Reply too_big();
/// "/static/<name>": the pages' style sheet, script and fonts.
Reply static_file(std::string_view name);
/// A plain-text answer for the generic statuses (not found, refused, internal error).
Reply plain(int status, std::string_view text);

}  // namespace corvane::webapp::detail
