"""Writes values.ods and values.xlsx: errors, logical values and a large number as LibreOffice
saves them in each format (a formula's error beside its shown text, TRUE typed in and as a
formula's result, a number in scientific notation). Both must read as the .xls reader reads
them. Standard library only; the files are committed:
    /usr/bin/python3 make_values.py"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2024, 5, 1, 12, 0, 0)


def package(name, parts):
    with zipfile.ZipFile(os.path.join(HERE, name), "w") as z:
        for part, data, stored in parts:
            info = zipfile.ZipInfo(part, STAMP)
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8"))


def ods_cell(attributes, text):
    return "<table:table-cell %s><text:p>%s</text:p></table:table-cell>" % (attributes, text)


def ods_row(label, attributes, text):
    return ("<table:table-row>" + ods_cell('office:value-type="string" calcext:value-type="string"', label) +
            ods_cell(attributes, text) + "</table:table-row>")


rows = [
    ("错误", 'table:formula="of:=NA()" office:value-type="string" office:string-value="" calcext:value-type="error"', "#N/A"),
    ("除以零", 'table:formula="of:=1/0" office:value-type="string" office:string-value="" calcext:value-type="error"', "#DIV/0!"),
    ("逻辑值", 'office:value-type="boolean" office:boolean-value="true" calcext:value-type="boolean"', "TRUE"),
    ("公式的逻辑值", 'table:formula="of:=1=1" office:value-type="float" office:value="1" calcext:value-type="boolean"', "TRUE"),
    ("假", 'table:formula="of:=1=2" office:value-type="float" office:value="0" calcext:value-type="boolean"', "FALSE"),
    ("大数", 'office:value-type="float" office:value="1E+20" calcext:value-type="float"', "1E+20"),
]
content = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
           'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
           'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" office:version="1.3">'
           '<office:body><office:spreadsheet><table:table table:name="Sheet1">' +
           "".join(ods_row(*r) for r in rows) +
           "</table:table></office:spreadsheet></office:body></office:document-content>")
package("values.ods", [("mimetype", "application/vnd.oasis.opendocument.spreadsheet", True),
                       ("content.xml", content, False)])

cells = [
    ("错误", '<c r="B%d" t="e"><f>NA()</f><v>#N/A</v></c>'),
    ("除以零", '<c r="B%d" t="e"><f>1/0</f><v>#DIV/0!</v></c>'),
    ("逻辑值", '<c r="B%d" t="b"><v>1</v></c>'),
    ("公式的逻辑值", '<c r="B%d" t="b"><f>1=1</f><v>1</v></c>'),
    ("假", '<c r="B%d" t="b"><f>1=2</f><v>0</v></c>'),
    ("大数", '<c r="B%d" t="n"><v>1E+20</v></c>'),
]
sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' +
         "".join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c>%s</row>' % (n, n, label, c % n)
                 for n, (label, c) in enumerate(cells, 1)) +
         "</sheetData></worksheet>")
rel = ('<Relationship Id="%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" '
       'Target="%s"/>')
relationships = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>')
package("values.xlsx", [
    ("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?>\n<Types '
     'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" '
     'ContentType="application/xml"/></Types>', False),
    ("_rels/.rels", relationships % (rel % ("rId1", "officeDocument", "xl/workbook.xml")), False),
    ("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook '
     'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
     '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>', False),
    ("xl/_rels/workbook.xml.rels", relationships % (rel % ("rId1", "worksheet", "worksheets/sheet1.xml")), False),
    ("xl/worksheets/sheet1.xml", sheet, False),
])
