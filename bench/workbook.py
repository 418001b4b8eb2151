"""Writes a class exported as a table (a `;` CSV, as bench/measure.py makes one) as a workbook
that holds the same cells: `python3 bench/workbook.py CLASS.csv OUT.xlsx` or `OUT.ods`.

Written here with Python's zipfile, deflated as a spreadsheet deflates, and streamed, so that a
class of a million students takes seconds and little memory: LibreOffice takes minutes to save
one. The parts are those LibreOffice writes, in its order, and the cells what its sheets hold: a
title merged over the row, text cells, numbers with a decimal point; the .xlsx's sheet says its
used range in a dimension before its rows, as LibreOffice's does. The .xlsx keeps its text in
shared strings (few: the names repeat), after the sheet, as LibreOffice does; the .ods ends its
table with a repeated empty row up to the 1,048,576 rows of a sheet, as LibreOffice writes when
whole columns have a format."""

import sys
import zipfile
from xml.sax.saxutils import escape

SHEET_ROWS = 1_048_576


def cells(path):
    """The rows of a `;` table with CR LF or LF line ends and no quotes, each a list of cells:
    a number (a float, from a decimal comma) or text."""
    with open(path, encoding="utf-8", newline="") as f:
        for line in f:
            row = []
            for cell in line.rstrip("\r\n").split(";"):
                try:
                    row.append(float(cell.replace(",", ".")) if cell[:1].isdigit() else cell)
                except ValueError:
                    row.append(cell)
            while row and row[-1] == "":
                row.pop()
            yield row


def number(v):
    return repr(v)[:-2] if v.is_integer() else repr(v)


def column(i):
    name = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        name = chr(65 + r) + name
    return name


def entry(z, name, text):
    with z.open(name, "w", force_zip64=True) as f:
        f.write(text.encode())


XLSX_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>
"""
XLSX_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>
"""
XLSX_WORKBOOK = """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="3B" sheetId="1" state="visible" r:id="rId2"/></sheets></workbook>
"""
XLSX_WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>
"""
XLSX_STYLES = """<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>
"""


def write_xlsx(rows, path, dimension):
    strings = {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        entry(z, "_rels/.rels", XLSX_RELS)
        entry(z, "xl/workbook.xml", XLSX_WORKBOOK)
        entry(z, "xl/styles.xml", XLSX_STYLES)
        width = 1
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet '
                    b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                    + dimension.encode() + b'<sheetData>')
            block = []
            for r, row in enumerate(rows, 1):
                width = max(width, len(row))
                if not row:
                    continue
                xml = ['<row r="%d">' % r]
                for c, v in enumerate(row):
                    if v == "":
                        continue
                    if isinstance(v, float):
                        xml.append('<c r="%s%d" t="n"><v>%s</v></c>' % (column(c), r, number(v)))
                    else:
                        xml.append('<c r="%s%d" t="s"><v>%d</v></c>'
                                   % (column(c), r, strings.setdefault(v, len(strings))))
                xml.append("</row>")
                block.append("".join(xml))
                if len(block) == 4096:
                    f.write("".join(block).encode())
                    block = []
            f.write("".join(block).encode())
            f.write(('</sheetData><mergeCells count="1"><mergeCell ref="A1:%s1"/></mergeCells>'
                     "</worksheet>\n" % column(width - 1)).encode())
        entry(z, "xl/_rels/workbook.xml.rels", XLSX_WORKBOOK_RELS)
        entry(z, "xl/sharedStrings.xml",
              '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://schemas'
              '.openxmlformats.org/spreadsheetml/2006/main" uniqueCount="%d">%s</sst>\n'
              % (len(strings), "".join('<si><t xml:space="preserve">%s</t></si>' % escape(s)
                                       for s in strings)))
        entry(z, "[Content_Types].xml", XLSX_TYPES)


ODS_MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/><manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/></manifest:manifest>
"""
ODS_NAMESPACES = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                  'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"')


def write_ods(rows, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        entry(z, "styles.xml", '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-styles '
              "%s/>\n" % ODS_NAMESPACES)
        with z.open("content.xml", "w", force_zip64=True) as f:
            f.write(('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content %s>'
                     '<office:body><office:spreadsheet><table:table table:name="3B">'
                     '<table:table-column table:number-columns-repeated="1024"/>'
                     % ODS_NAMESPACES).encode())
            block = []
            written = 0
            for r, row in enumerate(rows, 1):
                xml = ["<table:table-row>"]
                for c, v in enumerate(row):
                    if isinstance(v, float):
                        xml.append('<table:table-cell office:value-type="float" office:value="%s">'
                                   "<text:p>%s</text:p></table:table-cell>"
                                   % (number(v), number(v).replace(".", ",")))
                    elif v == "":
                        xml.append("<table:table-cell/>")
                    elif r == 1 and c == 0:
                        xml.append('<table:table-cell table:number-columns-spanned="4" '
                                   'table:number-rows-spanned="1" office:value-type="string">'
                                   "<text:p>%s</text:p></table:table-cell>"
                                   '<table:covered-table-cell table:number-columns-repeated="3"/>'
                                   % escape(v))
                    else:
                        xml.append('<table:table-cell office:value-type="string"><text:p>%s'
                                   "</text:p></table:table-cell>" % escape(v))
                xml.append('<table:table-cell table:number-columns-repeated="%d"/>'
                           "</table:table-row>" % (1024 - max(len(row), 4 if r == 1 else 0)))
                block.append("".join(xml))
                written = r
                if len(block) == 4096:
                    f.write("".join(block).encode())
                    block = []
            f.write("".join(block).encode())
            f.write(('<table:table-row table:number-rows-repeated="%d"><table:table-cell '
                     'table:number-columns-repeated="1024"/></table:table-row></table:table>'
                     "</office:spreadsheet></office:body></office:document-content>\n"
                     % (SHEET_ROWS - written)).encode())
        entry(z, "META-INF/manifest.xml", ODS_MANIFEST)


def write(csv_path, path):
    if path.endswith(".xlsx"):
        # LibreOffice writes the sheet's used range before its rows: a first look at the class.
        last_row = last_column = 0
        for r, row in enumerate(cells(csv_path), 1):
            if row:
                last_row, last_column = r, max(last_column, len(row))
        dimension = '<dimension ref="A1:%s%d"/>' % (column(max(last_column, 1) - 1),
                                                     max(last_row, 1))
        write_xlsx(cells(csv_path), path, dimension)
    else:
        write_ods(cells(csv_path), path)


if __name__ == "__main__":
    write(*sys.argv[1:3])
