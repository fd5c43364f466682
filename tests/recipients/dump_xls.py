"""Prints an .xls (python3-xlrd) or .xlsx (python3-openpyxl, or python3-xlrd with --xlrd) workbook
as JSON: every sheet's name and rows, each row as wide as the sheet, an empty cell as "".

Counted per sheet: nonText, cells holding something other than text; emptyTexts, text cells
holding an empty text; notTextFormat (.xlsx only), cells and columns not formatted as text ("@").
The readers' own warnings about the file go to stderr, so a clean file leaves stderr empty."""
import json
import sys
import warnings

path = sys.argv[-1]
sheets = []
with open(path, "rb") as f:
    is_zip = f.read(2) == b"PK"

if is_zip and "--xlrd" not in sys.argv:
    import re

    import openpyxl

    # openpyxl 3.0 leaves the file's "_xHHHH_" escapes as they stand; Excel and xlrd decode them.
    def unescape(text, escape=re.compile(r"_x([0-9A-Fa-f]{4})_")):
        return escape.sub(lambda m: chr(int(m.group(1), 16)), text)

    warnings.showwarning = lambda message, *args: print(message, file=sys.stderr)
    # Opened as a stream: openpyxl refuses a name that does not end in .xlsx.
    book = openpyxl.load_workbook(open(path, "rb"), read_only=True)
    for sheet in book.worksheets:
        rows, other, empty, unformatted = [], 0, 0, 0
        for cells in sheet.iter_rows():
            row = []
            for cell in cells:
                if cell.value is None:
                    row.append("")
                    continue
                if not isinstance(cell.value, str):
                    other += 1
                elif cell.value == "":
                    empty += 1
                if cell.number_format != "@":
                    unformatted += 1
                row.append(unescape(cell.value) if isinstance(cell.value, str) else str(cell.value))
            rows.append(row)
        width = max((len(r) for r in rows), default=0)
        rows = [r + [""] * (width - len(r)) for r in rows]
        sheets.append({"name": sheet.title, "rows": rows, "nonText": other, "emptyTexts": empty,
                       "notTextFormat": unformatted})
    book.close()
    # Columns formatted as text, read from the full (not read-only) model only for small files.
    import os
    if os.path.getsize(path) < 1_000_000:
        full = openpyxl.load_workbook(open(path, "rb"))
        for entry, sheet in zip(sheets, full.worksheets):
            text_columns = set()
            for dim in sheet.column_dimensions.values():
                if dim.min and sheet.parent._cell_styles[dim.style_id].numFmtId == 49:
                    text_columns.update(range(dim.min, dim.max + 1))
            entry["notTextFormat"] += sum(1 for c in range(1, sheet.max_column + 1) if c not in text_columns)
else:
    import xlrd

    # xlrd reads .xlsx (up to its version 1.2) but not its formatting.
    book = xlrd.open_workbook(path, logfile=sys.stderr, formatting_info=not is_zip)
    for sheet in book.sheets():
        rows, other, empty = [], 0, 0
        for r in range(sheet.nrows):
            row = []
            for cell in sheet.row(r):
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    row.append("")
                    continue
                if cell.ctype != xlrd.XL_CELL_TEXT:
                    other += 1
                elif cell.value == "":
                    empty += 1
                row.append(cell.value)
            rows.append(row)
        sheets.append({"name": sheet.name, "rows": rows, "nonText": other, "emptyTexts": empty})
sys.stdout.buffer.write(json.dumps({"sheets": sheets}, ensure_ascii=False).encode("utf-8"))
