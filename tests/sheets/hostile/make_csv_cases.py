"""Writes the crafted CSV files of cases.tsv into the folder given (default: this one)."""
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

# A quote opened in the first recipient and never closed, before a few hundred KB of text: the
# reader must not hold the rest of the file as one field before it refuses.
with open(os.path.join(out, "unclosed-quote.csv"), "w", encoding="utf-8") as f:
    f.write('姓名,地址,手机\n张三,"北京市海淀区,13811110001\n')
    f.write(("王五,广州市天河区体育西路1号,13700003333\n") * 4000)

# A first line of 95,000 fields before the header: no row may keep more than the sheet's columns.
with open(os.path.join(out, "csv-many-fields.csv"), "wb") as f:
    f.write(b"x," * 95000 + "\n收件人姓名,收件地址,手机号码\n".encode())
