"""Writes seeded optimisation passes as an MT5-style export: python3 mt5_export.py COUNT OUT.xml|OUT.xlsx

SpreadsheetML (.xml) one cell a line with number styles, about 930 bytes a pass; XLSX (.xlsx) with
the header as shared strings and the sheet stored, about 560 bytes a pass."""
import random
import sys
import zipfile

HEADERS = ["Pass", "Result", "Profit", "Expected Payoff", "Profit Factor", "Recovery Factor", "Sharpe Ratio",
           "Custom", "Equity DD %", "Trades", "FastPeriod", "SlowPeriod", "StopLoss", "TakeProfit", "Lots"]


def passes(count):
    generator = random.Random(11)  # fixed, so every run writes the same bytes
    for index in range(count):
        u = generator.random
        yield [f"{index}", f"{10000 + u() * 90000:.2f}", f"{u() * 20000 - 5000:.2f}", f"{u() * 30:.6f}",
               f"{0.5 + u() * 2:.6f}", f"{u() * 8:.6f}", f"{u() * 3 - 0.5:.6f}", f"{u() * 1000:.12f}",
               f"{u() * 40:.4f}", f"{500 + int(u() * 9000)}", f"{5 + index % 20}", f"{30 + index // 20 % 50}",
               f"{100 + index % 7 * 50:.1f}", f"{200 + index % 11 * 50:.1f}", "0.10"]


def spreadsheetml(count, out):
    out.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<?mso-application progid="Excel.Sheet"?>\n'
              '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"\n'
              'xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">\n<Styles>\n'
              '<Style ss:ID="ce2"><NumberFormat ss:Format="0.00"/></Style>\n'
              '<Style ss:ID="ce13"><NumberFormat ss:Format="0.00000"/></Style>\n</Styles>\n'
              '<Worksheet ss:Name="Tester Optimizator Results">\n<Table>\n<Row>\n')
    out.write("".join(f'<Cell><Data ss:Type="String">{name}</Data></Cell>\n' for name in HEADERS) + "</Row>\n")
    styles = ["" if column == 0 or column >= 9 else ' ss:StyleID="ce2"' if column <= 2 else ' ss:StyleID="ce13"'
              for column in range(len(HEADERS))]
    for cells in passes(count):
        out.write("<Row>\n" + "".join(f'<Cell{style}><Data ss:Type="Number">{cell}</Data></Cell>\n'
                                      for style, cell in zip(styles, cells)) + "</Row>\n")
    out.write("</Table>\n</Worksheet>\n</Workbook>\n")


def letters(column):
    text = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        text = chr(65 + rest) + text
    return text


def xlsx(count, path):
    kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    names = [letters(column) for column in range(len(HEADERS))]
    styles = [""] + [' s="1"'] * (len(HEADERS) - 1)
    rows = ['<row r="1">' + "".join(f'<c r="{name}1" t="s"><v>{index}</v></c>' for index, name in enumerate(names))
            + "</row>"]
    for row, cells in enumerate(passes(count), start=2):
        rows.append(f'<row r="{row}">' + "".join(
            f'<c r="{name}{row}"{style}><v>{cell}</v></c>' for name, style, cell in zip(names, styles, cells))
            + "</row>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("[Content_Types].xml",
                         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>')
        archive.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                         f'relationships"><Relationship Id="rId1" Type="{kind}officeDocument" '
                         'Target="xl/workbook.xml"/></Relationships>')
        archive.writestr("xl/workbook.xml", '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/'
                         'main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                         '<sheets><sheet name="Optimization" sheetId="1" r:id="rId1"/></sheets></workbook>')
        archive.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/'
                         f'package/2006/relationships"><Relationship Id="rId1" Type="{kind}worksheet" '
                         f'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="{kind}sharedStrings" '
                         'Target="sharedStrings.xml"/></Relationships>')
        archive.writestr("xl/sharedStrings.xml", '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/'
                         'main">' + "".join(f"<si><t>{name}</t></si>" for name in HEADERS) + "</sst>")
        archive.writestr("xl/worksheets/sheet1.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
                         + "".join(rows) + "</sheetData></worksheet>")


count, target = int(sys.argv[1]), sys.argv[2]
if target.endswith(".xlsx"):
    xlsx(count, target)
else:
    with open(target, "w") as out:
        spreadsheetml(count, out)
