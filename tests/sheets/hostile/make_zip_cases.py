"""Writes the crafted .xlsx and .ods files of cases.tsv: each attacks one way a reader
could crash, run out of memory or take hours on a small file (zip bombs, repeats and cell
references past every limit, deep nesting, entities). Standard library only, and the same bytes
on every run:
    /usr/bin/python3 make_zip_cases.py [FOLDER]     (default: this script's folder)"""
import os
import sys
import zipfile

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
STAMP = (2024, 5, 1, 12, 0, 0)

HEADER = ["收件人姓名", "收件地址", "手机号码"]


def package(name, parts, encrypted=()):
    """parts: (name, bytes or str, stored?) in order."""
    with zipfile.ZipFile(os.path.join(OUT, name), "w") as z:
        for part, data, stored in parts:
            info = zipfile.ZipInfo(part, STAMP)
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            if isinstance(data, str):
                data = data.encode("utf-8")
            z.writestr(info, data, compresslevel=9)
    if encrypted:
        # zipfile cannot encrypt: set the flag of the parts named in both headers.
        path = os.path.join(OUT, name)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        for signature, name_at, length_at, flag_at in ((b"PK\x03\x04", 30, 26, 6), (b"PK\x01\x02", 46, 28, 8)):
            at = data.find(signature)
            while at >= 0:
                length = int.from_bytes(data[at + length_at:at + length_at + 2], "little")
                if data[at + name_at:at + name_at + length].decode() in encrypted:
                    data[at + flag_at] |= 1
                at = data.find(signature, at + 4)
        with open(path, "wb") as f:
            f.write(data)


# .xlsx

def inline(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


HEADER_ROW = '<row r="1">' + "".join(inline(c + "1", t) for c, t in zip("ABC", HEADER)) + "</row>"


def sheet(rows, before=""):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' + before +
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' +
            rows + "</sheetData></worksheet>")


def xlsx(name, sheets, shared=None, encrypted=(), named=1):
    """sheets: XML of each worksheet; shared: XML of the shared-string table, if any; named: how
    many times the workbook names each sheet."""
    workbook = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>' +
                "".join('<sheet name="Sheet%d" sheetId="%d" r:id="rId%d"/>' % (i, i, i) * named
                        for i in range(1, len(sheets) + 1)) +
                "</sheets></workbook>")
    rel = '<Relationship Id="rId%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" Target="%s"/>'
    rels = "".join(rel % (i, "worksheet", "worksheets/sheet%d.xml" % i) for i in range(1, len(sheets) + 1))
    if shared is not None:
        rels += rel % ("S", "sharedStrings", "sharedStrings.xml")
    parts = [
        ("[Content_Types].xml",
         '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="xml" ContentType="application/xml"/></Types>', False),
        ("_rels/.rels",
         '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
         rel % (1, "officeDocument", "xl/workbook.xml") + "</Relationships>", False),
        ("xl/workbook.xml", workbook, False),
        ("xl/_rels/workbook.xml.rels",
         '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
         rels + "</Relationships>", False),
    ]
    if shared is not None:
        parts.append(("xl/sharedStrings.xml", shared, False))
    parts += [("xl/worksheets/sheet%d.xml" % i, s, False) for i, s in enumerate(sheets, 1)]
    package(name, parts, encrypted)


def sst(items, unique=None):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
            % (len(items), unique if unique is not None else len(items)) +
            "".join("<si>%s</si>" % i for i in items) + "</sst>")


# .ods

ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"')
MANIFEST = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            "</manifest:manifest>")


def cell(text, repeat=None):
    r = ' table:number-columns-repeated="%d"' % repeat if repeat else ""
    return ('<table:table-cell office:value-type="string" calcext:value-type="string"%s><text:p>%s</text:p>'
            "</table:table-cell>" % (r, text))


ODS_HEADER = "<table:table-row>" + "".join(cell(t) for t in HEADER) + "</table:table-row>"


def table(name, rows):
    return '<table:table table:name="%s">%s</table:table>' % (name, rows)


def ods(name, tables, manifest=MANIFEST, content=None):
    if content is None:
        content = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content %s office:version="1.3">'
                   "<office:body><office:spreadsheet>%s</office:spreadsheet></office:body></office:document-content>"
                   % (ODS_NS, "".join(tables)))
    package(name, [("mimetype", "application/vnd.oasis.opendocument.spreadsheet", True),
                   ("content.xml", content, False),
                   ("META-INF/manifest.xml", manifest, False)])


def main():
    os.makedirs(OUT, exist_ok=True)

    # .ods: repeats past every limit
    ods("ods-columns-repeated-overflow.ods", [table("Sheet1", ODS_HEADER +
        '<table:table-row><table:table-cell table:number-columns-repeated="2147483647"/>' + cell("张三") +
        "</table:table-row>")])
    ods("ods-rows-repeated-overflow.ods", [table("Sheet1", ODS_HEADER +
        '<table:table-row table:number-rows-repeated="2147483647"><table:table-cell/></table:table-row>' * 2 +
        "<table:table-row>" + cell("张三") + cell("北京") + cell("13811110001") + "</table:table-row>")])
    ods("ods-repeated-tables.ods", [table("Sheet%d" % i,
        '<table:table-row table:number-rows-repeated="1048576">' + cell("x") + "</table:table-row>")
        for i in range(1, 21)])
    # LibreOffice's own way to end a sheet: empty rows and columns to its edge, in 200 sheets.
    ods("ods-empty-repeats.ods", [table("Sheet%d" % i, ODS_HEADER +
        '<table:table-row table:number-rows-repeated="1048576">'
        '<table:table-cell table:number-columns-repeated="16384"/></table:table-row>') for i in range(1, 201)])
    ods("ods-many-spaces.ods", [table("Sheet1", ODS_HEADER + "<table:table-row>" +
        cell("张三" + '<text:s text:c="1000"/>' * 2000) + "</table:table-row>")])
    ods("ods-encrypted.ods", [], manifest=MANIFEST.replace(
        'manifest:media-type="text/xml"/>',
        'manifest:media-type="text/xml" manifest:size="1000"><manifest:encryption-data '
        'manifest:checksum-type="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k" '
        'manifest:checksum="AAAA"><manifest:algorithm manifest:algorithm-name="http://www.w3.org/2001/04/xmlenc#aes256-cbc" '
        'manifest:initialisation-vector="AAAA"/><manifest:key-derivation manifest:key-derivation-name="PBKDF2" '
        'manifest:key-size="32" manifest:iteration-count="100000" manifest:salt="AAAA"/>'
        "</manifest:encryption-data></manifest:file-entry>"),
        content=bytes((i * 131 + 7) % 256 for i in range(1000)))

    # .xlsx: zip bombs
    xlsx("xlsx-inline-string-bomb.xlsx", [sheet(HEADER_ROW + '<row r="2">' +
         inline("A2", "a" * (50 << 20)) + "</row>")])
    xlsx("xlsx-inline-runs-bomb.xlsx", [sheet(HEADER_ROW + '<row r="2"><c r="A2" t="inlineStr"><is>' +
         ("<r><t>" + "a" * (1 << 20) + "</t></r>") * 50 + "</is></c></row>")])
    xlsx("xlsx-shared-strings-bomb.xlsx", [sheet(HEADER_ROW)],
         shared=sst(["<t>%s</t>" % ("a" * 1000)] * 60000))
    xlsx("xlsx-sheet-bomb.xlsx", [sheet(HEADER_ROW + "<e/>" * (3 << 20))])
    xlsx("xlsx-total-bomb.xlsx", [sheet(HEADER_ROW + "<e/>" * (3 << 19)) for _ in range(5)])
    xlsx("xlsx-sheet-named-often.xlsx", [sheet(HEADER_ROW)], named=100000)
    xlsx("xlsx-shared-string-refs.xlsx", [sheet(HEADER_ROW + ("<row>" + '<c t="s"><v>0</v></c>' * 3 + "</row>") * 100000)],
         shared=sst(["<t>%s</t>" % ("长" * 30000)]))

    # .xlsx: counts and references out of proportion or out of range
    xlsx("xlsx-far-columns.xlsx", [sheet(HEADER_ROW + "".join(
         '<row r="%d"><c r="XFD%d"><v>1</v></c></row>' % (n, n) for n in range(2, 20002)))])
    xlsx("xlsx-unique-count.xlsx", [sheet(
         '<row r="1">' + "".join('<c r="%s1" t="s"><v>%d</v></c>' % (c, i) for i, c in enumerate("ABC")) + "</row>")],
         shared=sst(["<t>%s</t>" % t for t in HEADER], unique=2147483647))
    xlsx("xlsx-nested-runs.xlsx", [sheet(HEADER_ROW)], shared=sst(["<r>" * 200000 + "<t>a</t>" + "</r>" * 200000]))
    xlsx("xlsx-long-column-letters.xlsx", [sheet(HEADER_ROW + '<row r="2"><c r="%s2"><v>1</v></c></row>' % ("Z" * 40))])
    xlsx("xlsx-row-min-int.xlsx", [sheet(HEADER_ROW + '<row r="-2147483648"><c><v>1</v></c></row>')])
    xlsx("xlsx-row-zero.xlsx", [sheet(HEADER_ROW + '<row r="2"><c r="A0"><v>1</v></c></row>')])
    xlsx("xlsx-row-max-int.xlsx", [sheet(HEADER_ROW + '<row r="2"><c r="B2147483647"><v>1</v></c></row>')])
    xlsx("xlsx-rows-out-of-order.xlsx", [sheet(HEADER_ROW + "".join(
         '<row r="%d"><c r="A%d"><v>1</v></c></row>' % (n, n) for n in (3, 2)))])
    xlsx("xlsx-dtd-entities.xlsx", [sheet(HEADER_ROW + '<row r="2"><c r="A2" t="inlineStr"><is><t>&l9;</t></is></c></row>',
         before='<!DOCTYPE worksheet [<!ENTITY l0 "llllllllll">' + "".join(
             '<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10) for i in range(1, 10)) + "]>\n")])
    xlsx("xlsx-encrypted-part.xlsx", [sheet(HEADER_ROW)], encrypted={"xl/worksheets/sheet1.xml"})


main()
