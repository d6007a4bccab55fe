"""Writes a CSV of seeded random optimisation passes: python3 passes_csv.py COUNT OUT.csv [--wide]

--wide writes the columns of a full optimiser export (result, payoff, custom criterion, equity
drawdown beside the metrics), about 81 bytes a pass instead of 53."""
import random
import sys


def write_passes(count, path, seed=42, wide=False):
    """COUNT passes into PATH, drawn from a generator of that seed, so every run writes the same bytes."""
    generator = random.Random(seed)
    with open(path, "w") as out:
        if wide:
            out.write("Pass,Result,Profit,Expected Payoff,Profit Factor,Recovery Factor,Sharpe Ratio,Custom,"
                      "Equity DD %,Trades,Period,Level,Stop Loss\n")
        else:
            out.write("Pass,Period,Level,Profit Factor,Recovery Factor,Sharpe Ratio,Max Drawdown %,Trades,Net Profit\n")
        for index in range(count):
            period = generator.randint(5, 60)
            level = generator.randint(1, 20)
            profit_factor = max(0.3, generator.gauss(1.3 + 0.005 * period, 0.25))
            recovery_factor = generator.gauss(2.0 + (profit_factor - 1.3) * 3, 0.8)
            sharpe = generator.gauss(0.8 + (profit_factor - 1.3), 0.3)
            drawdown = abs(generator.gauss(15 - level * 0.2, 4))
            trades = generator.randint(50, 800)
            net_profit = (profit_factor - 1) * trades * 12 + generator.gauss(0, 300)
            if wide:
                out.write(f"{index + 1},{10000 + net_profit:.2f},{net_profit:.2f},{net_profit / trades:.4f},"
                          f"{profit_factor:.4f},{recovery_factor:.4f},{sharpe:.4f},{sharpe * recovery_factor:.4f},"
                          f"{drawdown:.4f},{trades},{period},{level},{100 + 10 * (index % 40)}\n")
            else:
                out.write(f"{index + 1},{period},{level},{profit_factor:.4f},{recovery_factor:.4f},{sharpe:.4f},"
                          f"{drawdown:.4f},{trades},{net_profit:.2f}\n")


if __name__ == "__main__":
    write_passes(int(sys.argv[1]), sys.argv[2], wide="--wide" in sys.argv[3:])
