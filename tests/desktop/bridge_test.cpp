/*
 * Checks that a report is opened by its id alone, using a fake viewer that records the path it was
 * started with. Each test sets up the viewer and a report first, then looks at both the return
 * value and what the viewer received.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "desktop/bridge.h"
#include "desktop/viewer_fixture.h"

namespace corvane::desktop {
namespace {

using testing::FakeViewer;

TEST(Bridge, RefusesAnythingButTheIdOfAnExistingReport) {
    FakeViewer viewer;
    viewer.add_report("VTR-KX-0A1B2C3D");
    struct Case {
        const char* label;
        std::string argument;
    };
    const Case cases[] = {
        {"a number's text", "42"},
        {"empty text", ""},
        {"lower-case hex digits", "vtr-kx-0a1b2c3d"},
        {"seven digits", "VTR-KX-0A1B2C3"},
        {"a well-formed id without a file", "VTR-KX-FFFFFFFF"},
        {"an existing id with a trailing space", "VTR-KX-0A1B2C3D "},
        {"a path around an existing id", "../reports dir/VTR-KX-0A1B2C3D"},
    };
    for (const auto& entry : cases)
        EXPECT_FALSE(open_report(entry.argument, viewer.report_dir())) << entry.label;
    // A viewer started by mistake would run as a separate process and needs a moment to leave its
    // trace; after this pause the check itself need not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(viewer.opened_path(std::chrono::milliseconds(0))) << "the viewer must not start for a refused id";
}

TEST(Bridge, StartsTheViewerWithTheReportPathAsItsOneArgument) {
    FakeViewer viewer;
    auto report = viewer.add_report("VTR-KX-0A1B2C3D");
    EXPECT_TRUE(open_report("VTR-KX-0A1B2C3D", viewer.report_dir()));
    EXPECT_EQ(viewer.opened_path(std::chrono::seconds(10)), report);
}

TEST(Bridge, FalseWhenNoViewerCanBeStarted) {
    FakeViewer viewer(FakeViewer::Kind::absent);
    // The report exists, so the missing viewer is what makes the call fail.
    viewer.add_report("VTR-KX-0A1B2C3D");
    EXPECT_FALSE(open_report("VTR-KX-0A1B2C3D", viewer.report_dir()));
}

}  // namespace
}  // namespace corvane::desktop
