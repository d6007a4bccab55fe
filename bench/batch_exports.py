"""Writes a folder of seeded optimisation exports for `corvane batch`: python3 batch_exports.py COUNT PASSES DIR

Each export is a CSV of PASSES random passes (the columns of passes_csv.py) drawn from its own fixed seed, so
every run writes the same bytes and the exports differ from each other."""
import os
import random
import sys

count, passes, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
os.makedirs(folder, exist_ok=True)
for export in range(count):
    generator = random.Random(1000 + export)
    with open(os.path.join(folder, f"export_{export:03d}.csv"), "w") as out:
        out.write("Pass,Period,Level,Profit Factor,Recovery Factor,Sharpe Ratio,Max Drawdown %,Trades,Net Profit\n")
        for index in range(passes):
            period = generator.randint(5, 60)
            level = generator.randint(1, 20)
            profit_factor = max(0.3, generator.gauss(1.2 + 0.004 * period + 0.01 * (export % 10), 0.25))
            recovery_factor = generator.gauss(2.0 + (profit_factor - 1.3) * 3, 0.8)
            sharpe = generator.gauss(0.8 + (profit_factor - 1.3), 0.3)
            drawdown = abs(generator.gauss(15 - level * 0.2, 4))
            trades = generator.randint(50, 800)
            net_profit = (profit_factor - 1) * trades * 12 + generator.gauss(0, 300)
            out.write(f"{index + 1},{period},{level},{profit_factor:.4f},{recovery_factor:.4f},{sharpe:.4f},"
                      f"{drawdown:.4f},{trades},{net_profit:.2f}\n")
