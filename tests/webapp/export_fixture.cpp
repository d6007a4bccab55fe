/*
 * Generates a CSV export and the mapping that fits it. Every figure is computed from the pass
 * number, so each run gives the same bytes. The mapping repeats the header's column names, so a
 * change to one must be made in the other.
 */
#include "webapp/export_fixture.h"

#include <cstdlib>
#include <sstream>

namespace corvane::webapp::testing {

std::string generated_export(bool martingale) {
    std::ostringstream csv;
    csv << "Pass,Period,Level," << (martingale ? "UseMartingale" : "StopLoss")
        << ",Profit Factor,Recovery Factor,Sharpe Ratio,Max Drawdown %,Trades,Net Profit,Win Rate\n";
    for (int pass = 0; pass < 48; ++pass) {
        // Runs from 10 to 32 in steps of 2. Since 4 divides 12, each Period always meets the same
        // Level: Period 20 comes with 1.25. Even at Period 32 the net profit is 2000 - 12 * 90 =
        // 920.
        int period = 10 + pass % 12 * 2;
        double level = 1.0 + (pass % 4) * 0.25;
        int distance = std::abs(period - 20);
        double pf = 1.6 - distance * 0.03 + (pass % 3) * 0.01;
        csv << pass + 1 << ',' << period << ',' << level << ',' << (martingale ? pass % 2 : 50 + pass % 5 * 10) << ','
            << pf << ',' << 3.0 - distance * 0.1 << ',' << 1.2 - distance * 0.04 << ',' << 8 + distance * 0.5 << ','
            << 120 + pass % 7 << ',' << 2000 - distance * 90 << ',' << 55 + pass % 5 << '\n';
    }
    return csv.str();
}

core::Mapping full_mapping(std::string third_input) {
    core::Mapping mapping{{{"profit_factor", "Profit Factor"},
                           {"recovery_factor", "Recovery Factor"},
                           {"sharpe", "Sharpe Ratio"},
                           {"drawdown", "Max Drawdown %"},
                           {"trades", "Trades"},
                           {"net_profit", "Net Profit"}},
                          {"Period", "Level", std::move(third_input)}};
    return mapping;
}

}  // namespace corvane::webapp::testing
