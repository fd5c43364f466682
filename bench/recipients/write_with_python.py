"""Writes the rows of a tab-separated file (header first) to a workbook the way our export lays
it out, with python3-xlwt (.xls: 65,535 rows under the header per sheet, then two empty sheets)
or python3-openpyxl (.xlsx, write-only mode: one sheet). Every cell is a text; empty texts get
no cell.

    python3 write_with_python.py ROWS.tsv OUT.xls|OUT.xlsx"""
import sys

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    rows = [line.rstrip("\n").split("\t") for line in f]
header, rows = rows[0], rows[1:]

if target.endswith(".xlsx"):
    import openpyxl

    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Sheet1")
    sheet.append(header)
    for row in rows:
        sheet.append([cell if cell else None for cell in row])
    book.save(target)
else:
    import xlwt

    book = xlwt.Workbook(encoding="utf-8")
    per_sheet = 65535
    for start in range(0, max(len(rows), 1), per_sheet):
        sheet = book.add_sheet("Sheet%d" % (start // per_sheet + 1))
        for c, name in enumerate(header):
            sheet.write(0, c, name)
        for r, row in enumerate(rows[start:start + per_sheet], 1):
            for c, cell in enumerate(row):
                if cell:
                    sheet.write(r, c, cell)
    count = len(book._Workbook__worksheets)
    for i in range(2):
        book.add_sheet("Sheet%d" % (count + i + 1))
    book.save(target)
