#include <ostream>

#include "desktop/commands.h"

namespace corvane::desktop {

int run_analyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err) {
    (void)options;
    (void)out;
    err << "corvane: 'analyze' is not available yet\n";
    return 1;
}

}  // namespace corvane::desktop
