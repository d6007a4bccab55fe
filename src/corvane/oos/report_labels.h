#pragma once

#include <array>
#include <string_view>

namespace corvane::oos {

/// A metric label of a tester report written in a language other than English.
struct ReportLabel {
    std::string_view text;  ///< exactly as the report writes it, without its trailing colon
    std::string_view key;   ///< the canonical metric key
    bool equity = false;    ///< a drawdown measured on equity rather than on balance
};

/// MetaTrader writes its tester reports in the terminal's language, and MT4 and MT5 word the same figure
/// differently, so only labels seen in real reports are listed: Japanese from an MT5 report, Russian, French and
/// Spanish from MT4 reports. MT4 reports carry no recovery factor or Sharpe ratio. Used for labels beside values
/// only, never for column headers.
inline constexpr std::array<ReportLabel, 29> REPORT_LABELS = {{
    // Japanese, MT5
    {"総損益", "net_profit"},
    {"プロフィットファクター", "profit_factor"},
    {"リカバリファクター", "recovery_factor"},
    {"シャープレシオ", "sharpe"},
    {"取引数", "trades"},
    {"残高絶対ドローダウン", "drawdown"},
    {"証拠金絶対ドローダウン", "drawdown", true},
    {"残高最大ドローダウン", "drawdown"},
    {"証拠金最大ドローダウン", "drawdown", true},
    {"残高相対ドローダウン", "drawdown"},
    {"証拠金相対ドローダウン", "drawdown", true},
    // Russian, MT4
    {"Чистая прибыль", "net_profit"},
    {"Прибыльность", "profit_factor"},
    {"Всего сделок", "trades"},
    {"Абсолютная просадка", "drawdown"},
    {"Максимальная просадка", "drawdown"},
    {"Относительная просадка", "drawdown"},
    // French, MT4
    {"Profit total net", "net_profit"},
    {"Facteur de profit", "profit_factor"},
    {"Total des Trades", "trades"},
    {"Chute absolue", "drawdown"},
    {"Chute maximale", "drawdown"},
    {"Enfoncement relatif", "drawdown"},
    // Spanish, MT4
    {"Beneficio neto total", "net_profit"},
    {"Factor de beneficio", "profit_factor"},
    {"Total de transacciones", "trades"},
    {"Drawdown absoluto", "drawdown"},
    {"Drawdown máximo", "drawdown"},
    {"Drawdown relativo", "drawdown"},
}};

/// The label of REPORT_LABELS a cell holds, ignoring white space around it and one trailing colon; nullptr if none.
const ReportLabel* localised_report_label(std::string_view cell);

}  // namespace corvane::oos
