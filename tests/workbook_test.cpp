// The teacher's own workbook, .ods or .xlsx, read as it is: real workbooks saved by LibreOffice and
// Gnumeric, workbooks written here to show one behaviour each, and hostile ones.

#include "harness.hpp"

#include <zlib.h>

#include <cstdint>

namespace
{

// ---------------------------------------------------------------------------------------------
// Real workbooks: tests/fixtures/README.md says how they were made, workbooks.tsv lists them with
// the export of the same sheet that must give the same, where there is one.

struct Workbook {
    // What one line of workbooks.tsv gives: name labels the case and also finds expected/NAME.out
    // and expected/NAME.err; file and exported are paths below the fixtures directory, where
    // exported is "-" when the sheet has no faithful export; options are the arguments that go
    // after the path.
    std::string name, file, exported;
    int exit_code;
    std::vector<std::string> options;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Workbook; without it a failure would show the parameter as raw bytes.
void PrintTo(const Workbook &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<Workbook> workbooks()
{
    // Columns are name, file, exit code, export, then options: the exit code comes third in the
    // file although exported precedes it in the struct. The first four must be present, since they
    // are indexed directly, and the third must be a number, or std::stoi throws.
    std::vector<Workbook> all;
    for (const std::vector<std::string> &fields : manifest("workbooks.tsv")) {
        Workbook c{fields[0], fields[1], fields[3], std::stoi(fields[2]), {}};
        // Whatever follows the fourth column is one argument for each field, so an option and its
        // value take two columns.
        c.options.assign(fields.begin() + 4, fields.end());
        all.push_back(c);
    }
    return all;
}

// Replaces each occurrence of from in a copy of text. The search resumes after the inserted text,
// so a replacement that itself contains from is not replaced again. An empty from would match at
// every position and never end.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using Workbooks = testing::TestWithParam<Workbook>;

// Runs each listed workbook by path, then through standard input, then runs its export if there is
// one, and holds all of them to the same expected output, messages and exit code. The expected
// files are thus shared: changing one for the workbook changes what the export must give too.
TEST_P(Workbooks, GiveWhatTheSheetHolds)
{
    const Workbook &c = GetParam();
    const std::string path = VALUTAZIONE_FIXTURES "/" + c.file;
    const std::string expected = VALUTAZIONE_FIXTURES "/expected/" + c.name;
    // The path goes first and the options after it; the run from standard input gets the options
    // alone, with the workbook's bytes as its input.
    std::vector<std::string> named{path};
    named.insert(named.end(), c.options.begin(), c.options.end());
    // From standard input the workbook comes through a pipe, which cannot be read from its end.
    for (const auto &[how, result] :
         {std::pair{path, run_class(named)},
          std::pair{std::string("-"), run_class(c.options, read_file(path))}}) {
        EXPECT_EQ(result.out, read_file(expected + ".out")) << c.name << ", from " << how;
        // Messages name the file as the program was given it, so the expected text holds @FILE@,
        // which becomes the path in the first run and "-" in the second.
        EXPECT_EQ(result.err, replaced(read_file(expected + ".err"), "@FILE@", how))
            << c.name << ", from " << how;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name << ", from " << how;
    }
    if (c.exported == "-")
        return;
    // The same sheet's export, where it is faithful, gives the same: --foglio means nothing to it.
    std::vector<std::string> exported{VALUTAZIONE_FIXTURES "/" + c.exported};
    // Drops --foglio together with the sheet name after it: the options --foglio 3B --csv leave
    // just --csv. Skipping the option alone would leave its value behind as a stray argument.
    for (std::size_t i = 0; i < c.options.size(); ++i) {
        if (c.options[i] == "--foglio")
            ++i;
        else
            exported.push_back(c.options[i]);
    }
    const Result r = run_class(exported);
    EXPECT_EQ(r.out, read_file(expected + ".out")) << c.name << ", its export";
    // Here @FILE@ stands for the export's path, the first argument of this run.
    EXPECT_EQ(r.err, replaced(read_file(expected + ".err"), "@FILE@", exported[0]))
        << c.name << ", its export";
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ", its export";
}

// GoogleTest takes only letters, digits and underscores in a parameter's name and refuses
// duplicates, so names in the manifest must still differ after test_name has converted them.
std::string name_of_workbook(const testing::TestParamInfo<Workbook> &info)
{
    return test_name(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, Workbooks, testing::ValuesIn(workbooks()), name_of_workbook);

// ---------------------------------------------------------------------------------------------
// Workbooks written here: a zip of the parts each case needs.

void little(std::string &out, std::uint64_t value, int bytes)
{
    // Lowest byte first, as zip stores its numbers: 20 in two bytes becomes 0x14 0x00. The shift
    // binds tighter than the mask, so each turn takes one byte. Bits beyond the given count of
    // bytes are dropped silently, which means sizes and offsets written in four bytes must stay
    // below 4 GiB.
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// An entry as the zip holds it: packed, with the size and CRC its directory gives.
struct Entry {
    // The crc and size are those of the unpacked data, while the packed size is taken from packed
    // itself when the zip is written. Nothing checks that they agree, which lets a case change a
    // single field and leave the rest right. The method is 0 for stored and 8 for deflate.
    std::string name, packed;
    unsigned method;
    std::uint32_t crc;
    std::uint64_t size;
};

// Packs data and returns the bytes this call produced. Without a stream it makes one, finishes it
// and ends it. With one it continues the caller's, so that several calls give consecutive pieces
// of a single deflate stream; the caller then initialises it, picks the flush and ends it.
std::string deflated(const std::string &data, int flush = Z_FINISH, z_stream *stream = nullptr)
{
    z_stream own{};
    z_stream &z = stream != nullptr ? *stream : own;
    // Negative window bits ask for raw deflate, with no zlib header or trailer, which is the form
    // a zip entry holds.
    if (stream == nullptr)
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    // The cast is there because zlib declares its input pointer without const; deflate only reads
    // from it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    char block[1 << 16];
    // A full block may mean that more output is waiting, so the call is repeated with the same
    // flush until some of the block is left over. Stopping after one call would cut off any result
    // longer than 64 KiB.
    do {
        z.next_out = reinterpret_cast<Bytef *>(block);
        z.avail_out = sizeof block;
        deflate(&z, flush);
        out.append(block, sizeof block - z.avail_out);
    } while (z.avail_out == 0);
    // A stream passed in stays open, as its owner may still have pieces to add.
    if (stream == nullptr)
        deflateEnd(&z);
    return out;
}

std::uint32_t crc_of(const std::string &data)
{
    // Zero is the CRC of no data, and so the value to start from.
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

Entry packed(const std::string &name, const std::string &data, bool deflate = true)
{
    // The CRC and size come from the unpacked data in both cases. The order of the values must
    // follow the order of the fields in Entry, since they are set by position.
    return {name, deflate ? deflated(data) : data, deflate ? 8u : 0u, crc_of(data), data.size()};
}

// A zip of the entries, each local header right before its data and the directory after them;
// offset moves one entry's local header in the directory by that many bytes.
std::string zip(const std::vector<Entry> &entries, std::size_t moved = SIZE_MAX, long offset = 0)
{
    // The directory is built alongside the entries but kept apart, because each of its records
    // needs the offset where the local header landed and all of them must follow the last entry's
    // data.
    std::string out, directory;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        // Taken before anything of this entry is written, so it is the offset of the header's
        // first byte.
        const std::uint64_t local = out.size();
        out += "PK\x03\x04"s;
        // Version 2.0 is what a reader needs for deflate. The flags after it are zero, which says
        // that the CRC and sizes stand in this header and not in a descriptor behind the data.
        little(out, 20, 2);
        little(out, 0, 2);
        little(out, e.method, 2);
        // Time and date, two bytes each, left at zero so that the same entries give the same bytes
        // on every run.
        little(out, 0, 4);
        little(out, e.crc, 4);
        little(out, e.packed.size(), 4);
        little(out, e.size, 4);
        little(out, e.name.size(), 2);
        // No extra field, so the name is followed directly by the data.
        little(out, 0, 2);
        out += e.name + e.packed;
        directory += "PK\x01\x02"s;
        // The version that made the entry, then the version needed to read it; from there to the
        // name's length the record repeats the local header's fields in the same order.
        little(directory, 20, 2);
        little(directory, 20, 2);
        little(directory, 0, 2);
        little(directory, e.method, 2);
        little(directory, 0, 4);
        little(directory, e.crc, 4);
        little(directory, e.packed.size(), 4);
        little(directory, e.size, 4);
        little(directory, e.name.size(), 2);
        // Three empty two-byte fields at once: the extra field's length, the comment's length and
        // the number of the disk.
        little(directory, 0, 6);
        little(directory, 0, 2);
        little(directory, 0, 4);
        // The default of moved is an index no entry can have, so normally the true offset is
        // written. With moved 1 and offset 40 the second entry's record points 40 bytes past its
        // local header, while the header and data stay where they are. The sum is made in signed
        // numbers so that offset could also be negative.
        little(directory,
               static_cast<std::uint64_t>(static_cast<long>(local) + (i == moved ? offset : 0)), 4);
        directory += e.name;
    }
    // Must be read before the directory is appended: the closing record gives the directory's
    // start, not its end.
    const std::uint64_t start = out.size();
    out += directory + "PK\x05\x06"s;
    // Two disk numbers, both zero. The number of entries then comes twice, for this disk and for
    // the whole archive, and the two must agree as there is one disk.
    little(out, 0, 4);
    little(out, entries.size(), 2);
    little(out, entries.size(), 2);
    little(out, directory.size(), 4);
    little(out, start, 4);
    little(out, 0, 2);
    return out;
}

// The XML declaration and the root element's opening tag, left open for OdsEnd to close. The
// declaration with its line end is 39 bytes long, and the entities case cuts exactly that much
// off, so a change to it has to be matched there.
const std::string OdsStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\">";
const std::string OdsBody = "<office:body><office:spreadsheet>";
// Closes the two elements OdsBody opens and the root from OdsStart, so the three constants are
// only well formed together and in this order.
const std::string OdsEnd = "</office:spreadsheet></office:body></office:document-content>";

// The name and rows go in as they are, here and in the helpers below, with nothing escaped: that
// is how cases nest elements inside text, and why a literal & or < would have to be passed already
// escaped.
std::string table(const std::string &name, const std::string &rows)
{
    return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

std::string row(const std::string &cells, unsigned long long repeated = 1)
{
    // The attribute is left out for a single row, as its default is one, so plain rows look as
    // simple as they would in a saved sheet.
    return "<table:table-row" +
           (repeated > 1 ? " table:number-rows-repeated=\"" + std::to_string(repeated) + "\""
                         : ""s) +
           ">" + cells + "</table:table-row>";
}

// The attributes are put right after the value type, so the string passed must begin with a space.
std::string cell(const std::string &paragraphs, const std::string &attributes = "")
{
    return "<table:table-cell office:value-type=\"string\"" + attributes + ">" + paragraphs +
           "</table:table-cell>";
}

std::string p(const std::string &content)
{
    return "<text:p>" + content + "</text:p>";
}

std::string value(const std::string &type, const std::string &attribute, const std::string &value)
{
    // The paragraph says "as shown" whatever the value is, so a program that took the displayed
    // text instead of the stored value would print those words and fail the case.
    return "<table:table-cell office:value-type=\"" + type + "\" " + attribute + "=\"" + value +
           "\"><text:p>as shown</text:p></table:table-cell>";
}

std::string number(const std::string &v)
{
    return value("float", "office:value", v);
}

// Rossi inside spans nested n deep.
std::string spans(int n)
{
    // The depth counts from the root: document-content, body, spreadsheet, table, row, cell and
    // paragraph make 7, so 57 spans bring the innermost to 64 and 58 spans to 65, the two sides of
    // the limit tested below.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "<text:span>";
    s += "Rossi";
    for (int i = 0; i < n; ++i)
        s += "</text:span>";
    return s;
}

const std::string Header = row(cell(p("Nome")) + cell(p("Punti")));

// An .ods of one content.xml, its mimetype stored first as OpenDocument has it.
std::string ods(const std::string &content, const std::vector<Entry> &more = {})
{
    // The mimetype is stored, not deflated, so its text can be read in the file's first bytes.
    // Further entries go after content.xml.
    std::vector<Entry> entries{
        packed("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false),
        packed("content.xml", content)};
    entries.insert(entries.end(), more.begin(), more.end());
    return zip(entries);
}

std::string sheet(const std::string &rows)
{
    // A whole document with one table, 3B, so cases need to give no more than its rows.
    return OdsStart + OdsBody + table("3B", rows) + OdsEnd;
}

// An .xlsx of one sheet whose relationship names target, and whose content is cells of rows,
// with what comes before and after them.
std::string xlsx(const std::string &target, const std::string &rows, const std::string &before = "",
                 const std::string &after = "")
{
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // The parts form a chain: the workbook's sheet names rId1, the relationships turn rId1 into
    // target, and target, relative to xl/, names the sheet's part. That part is always stored as
    // xl/worksheets/sheet1.xml, so any other target leads to an entry that does not exist. The
    // sheet is called 3B, which the case asking for 3b must not find.
    return zip(
        {packed("[Content_Types].xml",
                "<?xml version=\"1.0\"?><Types "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"),
         packed("xl/workbook.xml",
                "<?xml version=\"1.0\"?><workbook xmlns=\"" + main +
                    "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships\"><sheets><sheet name=\"3B\" sheetId=\"1\" "
                    "r:id=\"rId1\"/></sheets></workbook>"),
         packed("xl/_rels/workbook.xml.rels",
                "<?xml version=\"1.0\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/worksheet\" Target=\"" +
                    target + "\"/></Relationships>"),
         packed("xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main +
                                                "\">" + before + "<sheetData>" + rows +
                                                "</sheetData>" + after + "</worksheet>")});
}

// An .xlsx with its styles and shared strings, in the 1904 date system.
std::string xlsx_styled()
{
    // The parts have names of their own, such as foglio.xml and stili.xml, so they can be found
    // only through the relationships. The sheet's target starts with a slash and counts from the
    // root of the zip; the other two are relative to xl/.
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string header;
    // Seven header cells, A to G, which with the shared strings Nome and Punti make nine, one for
    // each cell of the row below them.
    for (const char *name : {"A", "B", "C", "D", "E", "F", "G"})
        header += "<c t=\"inlineStr\"><is><t>"s + name + "</t></is></c>";
    // A cell's s counts the entries of cellXfs from 0: 1 is the custom date and time, 2 a
    // percentage, 3 a time, 4 the format with a quoted percent sign, 5 a date. The xf in
    // cellStyleXfs is not counted; counting it would shift each style by one. In the 1904 system
    // day 0 is 01/01/1904, and 46338.354166666664 is 46338 days later, 13/11/2030, plus 8.5 hours
    // of 24, 08:30. The cells have no references, so their order gives their columns.
    return zip(
        {packed("[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"),
         packed("xl/workbook.xml",
                "<workbook xmlns=\"" + main +
                    "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"3B\" "
                    "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
         packed("xl/_rels/workbook.xml.rels",
                "<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" +
                    type +
                    "worksheet\" Target=\"/xl/foglio.xml\"/>"
                    "<Relationship Id=\"rId2\" Type=\"" +
                    type +
                    "styles\" Target=\"stili.xml\"/>"
                    "<Relationship Id=\"rId3\" Type=\"" +
                    type +
                    "sharedStrings\" Target=\"testi.xml\"/>"
                    "</Relationships>"),
         packed(
             "xl/stili.xml",
             "<styleSheet xmlns=\"" + main +
                 "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
                 "<numFmt numFmtId=\"165\" formatCode=\"0.0&quot;%&quot;\"/></numFmts>"
                 "<cellStyleXfs><xf numFmtId=\"10\"/></cellStyleXfs><cellXfs><xf numFmtId=\"0\"/>"
                 "<xf numFmtId=\"164\"/><xf numFmtId=\"10\"/><xf numFmtId=\"20\"/><xf "
                 "numFmtId=\"165\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"),
         packed("xl/testi.xml",
                "<sst xmlns=\"" + main +
                    "\"><si><t>Nome</t></si><si><t>Punti</t></si><si><r><t>Ro</t></r>"
                    "<r><rPr><i/></rPr><t>ssi</t></r><rPh><t>ロッシ</t></rPh></si></sst>"),
         packed("xl/foglio.xml",
                "<worksheet xmlns=\"" + main +
                    "\"><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>" + header +
                    "</row><row><c t=\"s\"><v>2</v></c><c><v>13.5</v></c><c s=\"1\">"
                    "<v>46338.354166666664</v></c><c s=\"2\"><v>0.125</v></c><c s=\"3\"><v>0.5</v>"
                    "</c><c s=\"4\"><v>7</v></c><c s=\"5\"><v>0</v></c><c t=\"b\"><v>0</v></c>"
                    "<c t=\"e\"><f>NA()</f><v>#N/A</v></c></row></sheetData></worksheet>")});
}

// Row 2 and cell B3 are missing on purpose, to be restored from the references: row 2 comes out
// blank and Rossi has an empty score. The 14 in C3 then lies beyond the two columns of the header,
// hence "troppe celle", reported for row 3 and not for the second row present.
const std::string XlsxRows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nome</t></is></c>"
                             "<c r=\"B1\" t=\"inlineStr\"><is><t>Punti</t></is></c></row>"
                             "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Rossi</t></is></c>"
                             "<c r=\"C3\"><v>14</v></c></row>";

// More than 1 GiB of spaces between two elements, where a parser skips them without holding
// them, packed to about a megabyte: a mebibyte of spaces is deflated once, after a full flush
// that makes it the same bytes wherever it stands, and repeated.
Entry bomb(bool honest)
{
    // The spaces go between these two pieces, inside the spreadsheet element but before its table,
    // so a reader has to pass all of them before it meets the first row.
    const std::string start = OdsStart + OdsBody,
                      end = table("3B", Header + row(cell(p("Rossi")) + number("14"))) + OdsEnd;
    const std::string spaces(1 << 20, ' ');
    // 1100 MiB, a little over the 1024 that make 1 GiB, and still small enough for the zip's
    // four-byte size.
    const int repeated = 1100;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The full flush ends this piece on a byte boundary and forgets the earlier data, so what
    // follows cannot refer back to it. That is what allows the chunk to be copied.
    std::string packed = deflated(start, Z_FULL_FLUSH, &z);
    const std::string chunk = deflated(spaces, Z_FULL_FLUSH, &z);
    // Packs the same spaces again after a chunk of spaces instead of after the start, to prove
    // that the bytes do not depend on their place. The result is only compared, never added;
    // leaving it out does no harm, since the next piece does not refer to it either.
    EXPECT_EQ(deflated(spaces, Z_FULL_FLUSH, &z), chunk)
        << "a flushed chunk depends on what came before it";
    packed.reserve(packed.size() + chunk.size() * repeated + 4096);
    for (int i = 0; i < repeated; ++i)
        packed += chunk;
    // Finishing marks the last block, without which the copied chunks would form a stream with no
    // end.
    packed += deflated(end, Z_FINISH, &z);
    deflateEnd(&z);
    // The CRC of the whole is put together from the CRCs of its pieces, as the unpacked text never
    // exists in memory. Each step needs the length of the piece being added, and the pieces must
    // come in the order they have in the stream.
    const uLong spaces_crc = crc_of(spaces);
    uLong crc = crc_of(start);
    for (int i = 0; i < repeated; ++i)
        crc = crc32_combine(crc, spaces_crc, static_cast<z_off_t>(spaces.size()));
    crc = crc32_combine(crc, crc_of(end), static_cast<z_off_t>(end.size()));
    const std::uint64_t size = start.size() + spaces.size() * repeated + end.size();
    // The dishonest entry differs only in its size, 4096 bytes, which the spaces soon exceed; its
    // CRC and data are right. So a reader that trusts the size needs to notice while inflating,
    // and the honest one can be refused from its directory alone.
    return {"content.xml", packed, 8, static_cast<std::uint32_t>(crc), honest ? size : 4096};
}

std::string bomb_ods(bool honest)
{
    // Built with zip directly, as ods would deflate its content itself and compute the size and
    // CRC from it.
    return zip({packed("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false),
                bomb(honest)});
}

// One case of the table below. The file is a function, not a string, so its bytes are made when
// the test runs and are gone after it, instead of all the large files being held from the moment
// the cases are registered. An empty message means that nothing may reach standard error, whatever
// the exit code.
struct Made {
    const char *what;
    std::function<std::string()> file;
    std::string out;
    std::string message; // after "valutazione: FILE: ", or the whole standard error
    int exit_code = 1;
    std::vector<std::string> options = {};
};

void PrintTo(const Made &c, std::ostream *os)
{
    *os << c.what;
}

using Written = testing::TestWithParam<Made>;

// Each from a file and from standard input. A message that names the file is written here after
// "valutazione: FILE: "; one that names a row, as it comes.
TEST_P(Written, GivesWhatItHolds)
{
    const Made &c = GetParam();
    // Made once and used for both runs, so the file and standard input carry identical bytes.
    const std::string bytes = c.file();
    TempFile file(bytes);
    std::vector<std::string> named{file.path()};
    named.insert(named.end(), c.options.begin(), c.options.end());
    // Well within what a hostile file may cost, where a limit binds the program alone.
    const Prepare limited = [] {
        // These tools take far more address space than the program itself, so under them the limit
        // would stop the tool and not show anything about the program; there the case checks
        // output alone.
        if (UnderValgrind || UnderQemu || Windows || ProgramUsesAddressSanitizer())
            return;
        // 64 MiB of address space, 67108864 bytes, for both the soft and the hard limit. It also
        // covers the program's code and libraries, and is far less than what the hostile cases
        // would unpack to, so a program that held it all could not reach the expected message.
        rlimit limit{64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    for (const auto &[how, result] :
         {std::pair{file.path(), run_class(named, {}, limited)},
          std::pair{std::string("-"), run_class(c.options, bytes, limited)}}) {
        EXPECT_EQ(result.out, c.out) << c.what << ", from " << how;
        // There are three forms. An empty message is compared as it is, and so is one about rows,
        // which brings its own prefix and line ends. Any other is wrapped: "file danneggiato" is
        // expected from standard input as "valutazione: -: file danneggiato" and a line end.
        EXPECT_EQ(result.err, c.message.empty() || c.message.rfind("valutazione: riga", 0) == 0
                                  ? c.message
                                  : "valutazione: " + how + ": " + c.message + "\n")
            << c.what << ", from " << how;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.what << ", from " << how;
    }
}

// The UTF-8 byte order mark, which the expected output of the --csv cases starts with. It stands
// alone because a hex escape takes all the hex digits after it, so in one literal with "Cognome"
// the C would be read as part of the last byte.
const std::string Bom = "\xEF\xBB\xBF";

// Each entry gives the case's name, its file, the expected output, message, exit code and options,
// in that order; the last two may be left out for an exit code of 1 and no options.
INSTANTIATE_TEST_SUITE_P(
    Cases, Written,
    testing::Values(
        // Rows and columns that the sheet repeats stand once for each time where they hold text;
        // the empty rows at the end are no rows at all, those between rows with text stay.
        Made{"repeated rows and cells, numbered as the sheet numbers them",
             [] {
                 // The rows number as follows: 1 the header, 2 to 4 Rossi, 5 and 6 empty, 7
                 // Bianchi, 8 the repeated x. The messages about rows 7 and 8 are right only if
                 // repeated rows, the empty ones included, have been counted. The filler of 16382
                 // columns brings a row to 16384, and the last row repeats over a million times,
                 // so writing those out would show at once in the output.
                 return ods(sheet(
                     Header +
                     row(cell(p("Rossi")) + number("14") +
                             "<table:table-cell table:number-columns-repeated=\"16382\"/>",
                         3) +
                     row("<table:table-cell table:number-columns-repeated=\"16384\"/>", 2) +
                     row(cell(p("Bianchi")) + cell(p("assente"))) +
                     row(cell(p("x"), " table:number-columns-repeated=\"2\"") + number("5")) +
                     row("<table:table-cell table:number-columns-repeated=\"16384\"/>", 1048567)));
             },
             Bom +
                 "Nome;Punti;Risultato;\nRossi;14;positivo;\nRossi;14;positivo;\nRossi;14;"
                 "positivo;\n;;\n;;\n"
                 "Bianchi;assente;\"punteggio non valido \"\"assente\"\"\";\nx;x;troppe celle;5\n",
             "valutazione: riga 7: punteggio non valido \"assente\"\nvalutazione: riga 8: troppe "
             "celle\n",
             1,
             {"--csv"}},
        // A cell's text as the sheet shows it: spaces, a tab and line ends that the file spells
        // as elements, paragraphs one a line, runs of another style joined; a note on the cell is
        // not its text, nor is a merge's covered cell.
        Made{"text as the sheet shows it",
             [] {
                 // The words that must not come out are "nota", from the annotation, and
                 // "nascosto", from the covered cell, which leaves Neri's Note empty. The two
                 // spaces in "De  Luca" come from text:c, and the two paragraphs of the name are
                 // joined by a line end inside one quoted field, with its quotes doubled.
                 return ods(sheet(
                     row(cell(p("Cognome")) + cell(p("Nome")) + cell(p("Punti")) +
                         cell(p("Note"))) +
                     row(cell("<office:annotation><text:p>nota</text:p></office:annotation>" +
                              p("De<text:s text:c=\"2\"/>Luca")) +
                         cell(p("Maria<text:tab/>\"Pia\"") + p("<text:span>Gra</text:span>zia")) +
                         number("13.5") + cell(p("a<text:line-break/>b;c"))) +
                     row(cell(p("Neri")) + cell(p("Zoë")) + number("7") +
                         "<table:covered-table-cell office:value-type=\"string\">" + p("nascosto") +
                         "</table:covered-table-cell>")));
             },
             Bom + "Cognome;Nome;Punti;Risultato;Note\nDe  "
                   "Luca;\"Maria\t\"\"Pia\"\"\nGrazia\";\"13,5\";"
                   "positivo;\"a\nb;c\"\nNeri;Zoë;7;incerto;\n",
             "",
             0,
             {"--csv"}},
        Made{"text as the sentence shows it",
             [] {
                 // The same kind of name in two paragraphs, but without --csv: the sentence takes
                 // one line, so the line end between them has to appear as a space.
                 return ods(sheet(row(cell(p("Nome")) + cell(p("Punti"))) +
                                  row(cell(p("Maria") + p("Grazia")) + number("13.5"))));
             },
             evaluated("Maria Grazia", "positivo"), "", 0},
        // Each kind of value: the stored number in its shortest form, with a decimal comma, never
        // as shown; a percentage times 100; dates and times as an Italian sheet shows them.
        Made{"values as an Italian export writes them",
             [] {
                 // Digits beyond a double's precision vanish, so 0.699999999999999999989 is 0,7,
                 // and -2.50 loses its last zero. 1e-5 is written out as 0,00001. As percentages
                 // 0.1 is 10% and 0.0125 is 1,25%. A time shows its seconds only when it has some:
                 // 08:30, but 13:05:30; a date stored without a time shows none.
                 return ods(sheet(
                     row(cell(p("Nome")) + cell(p("Punti")) + cell(p("A")) + cell(p("B")) +
                         cell(p("C")) + cell(p("D")) + cell(p("E"))) +
                     row(cell(p("Rossi")) + number("13.666666666666666") +
                         value("percentage", "office:value", "0.1") +
                         value("date", "office:date-value", "2026-11-12T08:30:00") +
                         value("time", "office:time-value", "PT08H30M00S") +
                         value("boolean", "office:boolean-value", "true") + number("-2.50")) +
                     row(cell(p("Bruno")) + number("0.699999999999999999989") +
                         value("percentage", "office:value", "0.0125") +
                         value("date", "office:date-value", "2026-01-05") +
                         value("time", "office:time-value", "PT13H05M30S") +
                         value("boolean", "office:boolean-value", "false") + number("1e-5"))));
             },
             Bom + "Nome;Punti;Risultato;A;B;C;D;E\nRossi;\"13,666666666666666\";positivo;10%;12/"
                   "11/2026 "
                   "08:30;08:30;VERO;\"-2,5\"\nBruno;\"0,7\";negativo;\"1,25%\";05/01/"
                   "2026;13:05:30;FALSO;\"0,00001\"\n",
             "",
             0,
             {"--csv"}},
        Made{"an .xlsx's cells at their references",
             [] { return xlsx("worksheets/sheet1.xml", XlsxRows); },
             Bom + "Nome;Punti;Risultato;\n;;\nRossi;;troppe celle;14\n",
             "valutazione: riga 3: troppe celle\n",
             1,
             {"--csv"}},
        // Every row is as wide as the sheet's export writes it: up to the last column that holds
        // a value anywhere in the sheet, blank rows too. So a header cell merged over the last
        // columns has its covered cells, empty, as a group of two rows needs them.
        Made{"a header merged at the row's end, in an .ods",
             [] {
                 // The first row's merged Punti spans the columns of Scritto and Orale, so the two
                 // rows together name "Punti Scritto" and "Punti Orale". Both could hold the
                 // score, and with no --colonna the program asks instead of choosing.
                 return ods(
                     sheet(row(cell(p("Cognome")) + cell(p("Nome")) +
                               cell(p("Punti"), " table:number-columns-spanned=\"2\"") +
                               "<table:covered-table-cell/>") +
                           row("<table:table-cell table:number-columns-repeated=\"2\"/>" +
                               cell(p("Scritto")) + cell(p("Orale"))) +
                           row(cell(p("Rossi")) + cell(p("Mario")) + number("14") + number("12"))));
             },
             "",
             "valutazione: riga 1: quale colonna ha i punti? \"Punti Scritto\", \"Punti "
             "Orale\": sceglierne una con --colonna\n"},
        Made{"a header merged at the row's end, in an .xlsx",
             [] {
                 // There is no D1 cell in the file: the first row gets its fourth, empty cell from
                 // the width of the sheet, which D2 sets. Here --colonna picks Orale, so the
                 // result is judged from 12 and not from 14.
                 return xlsx("worksheets/sheet1.xml",
                             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Cognome</t></is></c>"
                             "<c r=\"B1\" t=\"inlineStr\"><is><t>Nome</t></is></c>"
                             "<c r=\"C1\" t=\"inlineStr\"><is><t>Punti</t></is></c></row>"
                             "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>Scritto</t></is></c>"
                             "<c r=\"D2\" t=\"inlineStr\"><is><t>Orale</t></is></c></row>"
                             "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Rossi</t></is></c>"
                             "<c r=\"B3\" t=\"inlineStr\"><is><t>Mario</t></is></c>"
                             "<c r=\"C3\"><v>14</v></c><c r=\"D3\"><v>12</v></c></row>",
                             "", "<mergeCells count=\"1\"><mergeCell ref=\"C1:D1\"/></mergeCells>");
             },
             Bom + "Cognome;Nome;Punti;;Risultato\n;;Scritto;Orale;\nRossi;Mario;14;12;incerto\n",
             "",
             0,
             {"--colonna", "Orale", "--csv"}},
        // Neither a merge nor formatting reaching past the last value makes a row wider, as the
        // exports of LibreOffice and Gnumeric write none of it.
        Made{"a merge past the last value",
             [] {
                 // The merge covers four columns but no value lies past the second, so the first
                 // row is written with two cells, Registro and one empty. The header is then found
                 // in the second row.
                 return ods(
                     sheet(row(cell(p("Registro"), " table:number-columns-spanned=\"4\"") +
                               "<table:covered-table-cell table:number-columns-repeated=\"3\"/>") +
                           Header + row(cell(p("Rossi")) + number("14"))));
             },
             Bom + "\"Registro\";\nNome;Punti;Risultato\nRossi;14;positivo\n",
             "",
             0,
             {"--csv"}},
        Made{"formatted cells past the last value",
             [] {
                 // F1 and XFD2, in the last column a sheet can have, carry a style and no value,
                 // the dimension claims the full width and the merge reaches E2. None of these may
                 // count: the width stays at 2, or the row would be followed by thousands of empty
                 // cells.
                 return xlsx("worksheets/sheet1.xml",
                             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nome</t></is></c>"
                             "<c r=\"B1\" t=\"inlineStr\"><is><t>Punti</t></is></c>"
                             "<c r=\"F1\" s=\"1\"/></row><row r=\"2\" s=\"1\" customFormat=\"1\">"
                             "<c r=\"A2\" t=\"inlineStr\"><is><t>Rossi</t></is></c>"
                             "<c r=\"B2\"><v>14</v></c><c r=\"XFD2\" s=\"1\"/></row>",
                             "<dimension ref=\"A1:XFD2\"/>",
                             "<mergeCells count=\"1\"><mergeCell ref=\"B2:E2\"/></mergeCells>");
             },
             Bom + "Nome;Punti;Risultato\nRossi;14;positivo\n",
             "",
             0,
             {"--csv"}},
        // Styles say what a number shows: a date and time, a percentage (not one in quotes), a
        // time; rich runs are one text, and its phonetic reading is not part of it.
        Made{"an .xlsx's styles, shared strings and 1904 dates",
             xlsx_styled,
             Bom + "Nome;Punti;Risultato;A;B;C;D;E;F;G\nRossi;\"13,5\";positivo;13/11/2030 "
                   "08:30;\"12,5%\";"
                   "12:00;7;01/01/1904;FALSO;#N/A\n",
             "",
             0,
             {"--csv"}},
        Made{"a sheet named",
             [] { return xlsx("worksheets/sheet1.xml", XlsxRows); },
             "",
             "nessun foglio \"3b\"",
             1,
             {"--foglio", "3b"}},

        // Not a workbook.
        Made{"a zip of other files",
             [] { return zip({packed("registro.csv", "Nome;Punti\nRossi;14\n")}); }, "",
             "non è un foglio di calcolo: salvare il registro come .xlsx, .ods o CSV"},
        Made{"an OpenDocument text",
             [] {
                 // The content lacks the elements that OdsEnd closes, so it is not even well
                 // formed, yet the expected message is that this is no spreadsheet and not that it
                 // is damaged: the kind of document has to be settled before its content is
                 // parsed.
                 return zip({packed("mimetype", "application/vnd.oasis.opendocument.text", false),
                             packed("content.xml", OdsStart + OdsEnd)});
             },
             "", "non è un foglio di calcolo: salvare il registro come .xlsx, .ods o CSV"},
        Made{"the first bytes of a zip alone", [] { return "PK\x03\x04"s; }, "",
             "file danneggiato"},

        // Damaged: each part named.
        Made{"a part whose CRC is not its data's",
             [] {
                 // Only one bit of the CRC is changed, after packing. The data inflates to its
                 // stated size and is valid XML, so nothing but a comparison of the CRC can refuse
                 // it.
                 Entry content = packed("content.xml", sheet(Header));
                 content.crc ^= 1;
                 return zip(
                     {packed("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false),
                      content});
             },
             "", "file danneggiato (content.xml)"},
        Made{"a local header that is not where the directory says",
             [] {
                 // Index 1 is content.xml, whose record now points 40 bytes past its header, where
                 // the bytes are no local header. The message must name that entry, and the
                 // mimetype, which is not moved, must still be read.
                 return zip(
                     {packed("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false),
                      packed("content.xml", sheet(Header))},
                     1, 40);
             },
             "", "file danneggiato (content.xml)"},
        Made{"a part that is not XML", [] { return ods("<office:document-content>"); }, "",
             "file danneggiato (content.xml)"},
        // A sheet's part is only ever an entry of the zip, wherever its relationship points.
        Made{"a sheet outside the zip", [] { return xlsx("../../../../etc/passwd", XlsxRows); }, "",
             "file danneggiato (etc/passwd)"},

        // Found damaged once rows are out: what was written stays, and the run says so.
        Made{"a sheet damaged after its first student",
             [] {
                 // The third row stops in the middle of a value, and the closing tags that xlsx
                 // adds after the "<" make the XML malformed there. The zip itself is sound, with
                 // a CRC that fits, so the fault shows only when the parser gets that far, after
                 // Rossi has been evaluated.
                 return xlsx("worksheets/sheet1.xml",
                             "<row r=\"1\"><c t=\"inlineStr\"><is><t>Nome</t></is></c><c "
                             "t=\"inlineStr\"><is><t>Punti</t></is></c></row><row r=\"2\"><c "
                             "t=\"inlineStr\"><is><t>Rossi</t></is></c><c><v>14</v></c></row><row>"
                             "<c t=\"inlineStr\"><is><t>Bianchi</t></is></c><c><v>9<");
             },
             evaluated("Rossi", "positivo"), "file danneggiato (xl/worksheets/sheet1.xml)"},

        // Hostile: each stops within seconds and a few MiB.
        Made{"an entry that says it inflates beyond 1 GiB", [] { return bomb_ods(true); }, "",
             "file danneggiato (content.xml)"},
        Made{"an entry that inflates beyond its size", [] { return bomb_ods(false); }, "",
             "file danneggiato (content.xml)"},
        Made{"elements 64 deep",
             [] { return ods(sheet(Header + row(cell(p(spans(57))) + number("14")))); },
             evaluated("Rossi", "positivo"), "", 0},
        Made{"elements 65 deep",
             [] { return ods(sheet(Header + row(cell(p(spans(58))) + number("14")))); }, "",
             "file danneggiato (content.xml)"},
        Made{"entities that expand a billion times",
             [] {
                 // Each entity is ten references to the one before it: lol1 gives 10 times "lol",
                 // lol2 100, and lol9 a billion, about 3 GB of text from less than a kilobyte.
                 std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
                 for (int i = 1; i <= 9; ++i) {
                     dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
                     // The first level refers to the plain entity lol, which has no number; the
                     // later ones refer to the number below their own.
                     for (int j = 0; j < 10; ++j)
                         dtd += "&lol" + (i > 1 ? std::to_string(i - 1) : ""s) + ";";
                     dtd += "\">";
                 }
                 // Ends the document type, which has to stand between the XML declaration and the
                 // root element. As dtd already starts with a declaration, OdsStart is added below
                 // without its own, which a second time would be malformed and give the expected
                 // error for the wrong reason.
                 dtd += "]>";
                 // Between two elements, where the program keeps none of the text.
                 return ods(dtd + OdsStart.substr(39) + "<office:body>&lol9;<office:spreadsheet>" +
                            table("3B", Header + row(cell(p("Rossi")) + number("14"))) + OdsEnd);
             },
             "", "file danneggiato (content.xml)"},
        Made{"a tag of 8 MiB",
             [] {
                 // An attribute belongs to its start tag, which a parser reports only when
                 // complete, so unlike long text it cannot be passed on in pieces. The file packs
                 // to very little, since the value is one repeated letter, and x is an attribute
                 // with no meaning to the sheet.
                 return ods(sheet(row("<table:table-cell office:value-type=\"string\" x=\"" +
                                      std::string(8 << 20, 'x') + "\">" + p("Nome") +
                                      "</table:table-cell>" + cell(p("Punti"))) +
                                  row(cell(p("Rossi")) + number("14"))));
             },
             "", "file danneggiato (content.xml)"},
        Made{"a row repeated a billion times",
             [] { return ods(sheet(Header + row(cell(p("Rossi")) + number("14"), 1000000000))); },
             "", "file danneggiato (content.xml)"},
        Made{"a billion spaces",
             [] {
                 // A few bytes that ask for a string of 1 GB, sixteen times the memory allowed
                 // above. The count has to be refused before any spaces are made, and no output
                 // for Rossi's row, or any other, is expected.
                 return ods(sheet(
                     Header + row(cell(p("R<text:s text:c=\"1000000000\"/>i")) + number("14"))));
             },
             "", "file danneggiato (content.xml)"}),
    name_of<Made>);

// --foglio takes a name, once.
TEST(CommandLine, FoglioTakesOneName)
{
    // The three ways to get it wrong: no name after the option, an empty name, and the option
    // given twice, even with two usable names.
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--classe", "--foglio"},
          {"--classe", "--foglio", ""},
          {"--classe", "--foglio", "3A", "--foglio", "3B"}}) {
        const Result r = run_with_arguments(arguments);
        EXPECT_EQ(r.out, "");
        // All three are answered with the same message, which names the option and not the value,
        // and with exit code 2, kept apart from the 1 that a bad file gives. No workbook is
        // passed, so the arguments alone must be enough to refuse.
        EXPECT_EQ(r.err, unknown("--foglio"));
        EXPECT_EQ(r.exit_code, 2);
    }
}

} // namespace
