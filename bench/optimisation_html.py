#!/usr/bin/env python3
"""Writes a MetaTrader 4 style optimisation report of N passes (seeded: the same bytes every run).

Usage: optimisation_html.py N OUT.htm
The shape of bench/html_bench.cpp's page: a summary table, then one row a pass whose Pass cell
carries the pass's inputs in its title.
"""
import random
import sys

passes, out = int(sys.argv[1]), sys.argv[2]
rng = random.Random(11)
parts = [
    '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">\r\n'
    '<html>\r\n  <head>\r\n    <title>Strategy Tester: Simple</title>\r\n'
    '    <style type="text/css" media="screen">\r\n    <!--\r\n    td { font: 8pt Tahoma,Arial; }\r\n'
    '    //-->\r\n    </style>\r\n  </head>\r\n<body topmargin=1 marginheight=1>\r\n<div align=center>\r\n'
    '<table width=820 cellspacing=1 cellpadding=3 border=0>\r\n'
    '<tr align=left><td colspan=2>Symbol</td><td colspan=4>EURUSD (Euro vs US Dollar)</td></tr>\r\n'
    '<tr align=left><td colspan=2>Initial deposit</td><td colspan=4>1000.00</td></tr>\r\n</table>\r\n'
    '<table width=820 cellspacing=1 cellpadding=3 border=0>\r\n'
    '<tr bgcolor="#C0C0C0" align=right><td>Pass</td><td>Profit</td><td>Total trades</td><td>Profit factor</td>'
    '<td>Expected Payoff</td><td>Drawdown $</td><td>Drawdown %</td></tr>\r\n'
]
for p in range(passes):
    parts.append(
        '<tr%s align=right><td title="FastMAPeriod=%d; SlowMAPeriod=%d; LotSize=1; StopLoss=%d; TakeProfit=1000; '
        'Slippage=10; MagicNumber=123; ">%d</td><td class=mspt>%.2f</td><td>%d</td><td class=mspt>%.2f</td>'
        '<td class=mspt>%.2f</td><td class=mspt>%.2f</td><td class=mspt>%.2f</td></tr>\r\n'
        % (' bgcolor="#E0E0E0"' if p % 2 else '', 2 + p % 30, 5 + p // 30 % 70, 100 + p // 2100 * 10, p + 1,
           rng.uniform(-1000, 5000), rng.randrange(4000), rng.uniform(0, 3), rng.uniform(-10, 10),
           rng.uniform(0, 2000), rng.uniform(0, 99)))
parts.append('\r\n</table>\r\n</div></body></html>\r\n')
with open(out, 'w', newline='') as f:
    f.write(''.join(parts))
