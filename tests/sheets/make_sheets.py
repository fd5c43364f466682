"""Writes the source workbook of make_sheets.sh (openpyxl) and xlwt's own .xls.

Sheet 旧名单 (hidden, first), sheet 客户 with a merged title above the header, a formula mobile,
a string formula phone, postcodes stored as numbers with the format 000000, a text-formatted
code, a date, decimals, a percent, and sheet 新客户 (with a row in Latin letters, which
Gnumeric's Excel 95 format keeps while it turns Chinese into question marks)."""
import datetime
import sys

import openpyxl
import xlwt

HEADER = ["收件人", "地址", "手机", "电话", "邮编", "单位", "备注"]

book = openpyxl.Workbook()
old = book.active
old.title = "旧名单"
old.append(["收件人姓名", "收件地址", "手机号码"])
old.append(["旧客户", "旧地址", "13000000000"])
old.sheet_state = "hidden"

sheet = book.create_sheet("客户")
sheet["A1"] = "客户通讯录"
sheet.merge_cells("A1:G1")
sheet.append(HEADER)
sheet.append(["张三", "北京市海淀区中关村大街1号", "=13811110000+4", '="0471-"&"6543210"', 10020, "某公司",
              datetime.date(2024, 5, 1)])
sheet.append(["李四", "上海市浦东新区世纪大道100号", 13922220002, "010-12345678", 30000, None, 1234.5])
sheet.append(["王五", "广州市天河区体育西路2号", 13733330003, None, 100080, "天河商贸", 0.25])
sheet["E3"].number_format = "000000"
sheet["E4"].number_format = "000000"
sheet["E5"].number_format = "000000"
sheet["G3"].number_format = "yyyy/m/d"
sheet["G4"].number_format = "#,##0.00"
sheet["G5"].number_format = "0%"
sheet["D5"] = "000123"
sheet["D5"].number_format = "@"
sheet.merge_cells("F3:F4")  # one company for two rows: the second shows nothing

more = book.create_sheet("新客户")
more.append(["收件人姓名", "收件地址", "手机号码"])
more.append(["赵六", "深圳市南山区科技园", 13600000006])
more.append(["Zoë Müller", "Straße 1, Genève", 13500000005])  # what a Western code page holds
book.active = 1
book.save(sys.argv[1])

# xlwt computes nothing: its formulas reach the file without a result.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("客户")
for c, title in enumerate(HEADER):
    ws.write(0, c, title)
ws.write(1, 0, "张三")
ws.write(1, 1, "北京市海淀区")
ws.write(1, 2, xlwt.Formula("13811110000+4"))
ws.write(1, 4, 10020, xlwt.easyxf(num_format_str="000000"))
ws.write(1, 6, datetime.date(2024, 5, 1), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
ws.write(2, 0, "李四")
ws.write(2, 1, "上海市")
ws.write(2, 2, 13922220002)
ws.write(2, 3, xlwt.Formula('"0471-"&"6543210"'))
hidden = wb.add_sheet("旧名单")
hidden.write(0, 0, "收件人姓名")
hidden.visibility = 1
wb.save(sys.argv[2])
