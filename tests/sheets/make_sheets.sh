#!/usr/bin/env bash
# Makes the spreadsheet fixtures of test_spreadsheetfiles as other programs save them: a source
# workbook written by openpyxl (formulas without results, number formats, a date, a hidden
# first sheet, merged cells, two visible sheets) is opened and saved by LibreOffice (which
# computes the formulas) as .xls, .xlsx and .ods, and by Gnumeric as .xls (BIFF8 and BIFF5);
# xlwt writes its own .xls. The files are committed; run this again only to remake them:
#   bash make_sheets.sh        (needs libreoffice-calc-nogui, gnumeric, python3-openpyxl, python3-xlwt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 "$here/make_sheets.py" source.xlsx xlwt.xls

export HOME="$work" # LibreOffice keeps its profile there
soffice --headless --calc --convert-to 'xls:MS Excel 97' source.xlsx >/dev/null
soffice --headless --calc --convert-to 'ods' source.xlsx >/dev/null
mkdir lo && soffice --headless --calc --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir lo source.xlsx >/dev/null
ssconvert -T Gnumeric_Excel:excel_biff8 source.ods gnumeric8.xls 2>/dev/null
ssconvert -T Gnumeric_Excel:excel_biff7 source.ods gnumeric5.xls 2>/dev/null

cp source.xls "$here/libreoffice.xls"
cp lo/source.xlsx "$here/libreoffice.xlsx"
cp source.ods "$here/libreoffice.ods"
cp source.xlsx "$here/openpyxl.xlsx"
cp gnumeric8.xls gnumeric5.xls xlwt.xls "$here/"
