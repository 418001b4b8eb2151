// The class reader: which rows decide between a list and a table, the encodings it recognises
// without a byte-order mark, what a pipe gives it in pieces, what it holds before the decision,
// and what it keeps of what it read when a read fails or the file changes under it.

#include "harness.hpp"

#include <chrono>
#include <thread>

namespace
{

class Reader : public Class
{
};

TEST_P(Reader, DecidesAndReadsFromStandardInputAndFromAFile)
{
    expect_from_input_and_file(GetParam());
}

// UTF-16 of ASCII characters with no byte-order mark.
std::string bare_utf16(std::string_view ascii, bool big = false)
{
    return utf16(ascii, big).substr(2);
}

const std::string LongName(40, 'x');

// UTF-16 with a byte-order mark of text given as its units.
std::string utf16_units(std::u16string_view units, bool big)
{
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : units) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        bytes += big ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Names whose units outside ASCII stand at each place among four, with the high byte of each
// either zero or not, so that no group of four units is taken for ASCII when one is not.
const std::u16string MixedUnits = u"Nome;Punti\n\u00E9a;14\nb\u0178;14\nc\u8000d;14\nef\u07FF;14\n"
                                  u"ghi\u0080;14\njklm\u0100;14\n";
const std::string MixedUnitsOut = evaluated("\xC3\xA9"
                                            "a",
                                            "positivo") +
                                  evaluated("b\xC5\xB8", "positivo") +
                                  evaluated("c\xE8\x80\x80"
                                            "d",
                                            "positivo") +
                                  evaluated("ef\xDF\xBF", "positivo") +
                                  evaluated("ghi\xC2\x80", "positivo") +
                                  evaluated("jklm\xC4\x80", "positivo");

// Names whose one unit outside ASCII stands at each place among thirty-two, after the one of the
// line before, so that no step of sixteen units, nor of four, is taken for ASCII when one of its
// units is not; each unit's bytes are ASCII but for one of them.
struct SpreadUnits {
    std::u16string units = u"Nome;Punti\n";
    std::string out;

    SpreadUnits()
    {
        const std::pair<char16_t, const char *> outside[] = {{u'\u0100', "\xC4\x80"},
                                                             {u'\u0080', "\xC2\x80"},
                                                             {u'\u8000', "\xE8\x80\x80"},
                                                             {u'\u00E9', "\xC3\xA9"},
                                                             {u'\u7F41', "\xE7\xBD\x81"}};
        for (std::size_t k = 0; k < 40; ++k) {
            const auto &[unit, utf8] = outside[k % std::size(outside)];
            units += std::u16string(k, u'x') + unit + u";14\n";
            out += evaluated(std::string(k, 'x') + utf8, "positivo");
        }
    }
};
const SpreadUnits Spread;

INSTANTIATE_TEST_SUITE_P(
    Cases, Reader,
    testing::Values(
        // Titles decide nothing: the first row that is neither a title nor a row of one field
        // does.
        ClassFile{"a title above a table",
                  "Verifica di matematica\nCognome;Nome;Punti\nRossi;Mario;14\n",
                  evaluated("Rossi Mario", "positivo")},
        ClassFile{"a title above a header that ends in a digit",
                  "Verifica di matematica\nCognome;Nome;Prova 1;Prova 2\nRossi;Mario;12;14\n",
                  evaluated("Rossi Mario", "positivo"),
                  "",
                  0,
                  {"--colonna", "Prova 2"}},
        ClassFile{"rows of one field and titles above a table",
                  "Registro\n\nVerifica di matematica\r\nNome;Punti\nMario;14\n",
                  evaluated("Mario", "positivo")},
        ClassFile{"titles above a list are skipped",
                  "Verifica di matematica\nNome Punti\nMario 14\n", evaluated("Mario", "positivo")},
        ClassFile{"a row of one field above a list is a line, a title is not",
                  "\r\nZoe\r\n\r\nVerifica di matematica\r\n  \r\nLuca 9\r\nPia\r\n",
                  evaluated("Luca", "incerto"),
                  line_error(2, "manca il punteggio") + line_error(7, "manca il punteggio"), 1},
        ClassFile{"a title with a quote that is never closed",
                  "Verifica \"di matematica\nZoe\nMario 14\n", evaluated("Mario", "positivo"),
                  line_error(2, "manca il punteggio"), 1},
        ClassFile{"a title's quote that a later line of a list closes",
                  "Verifica \"di matematica\nMario 14\nAnna \"la rossa\" 5\n",
                  evaluated("Mario", "positivo") + evaluated("Anna la rossa", "negativo")},
        ClassFile{"a line like a title after the deciding line is a line",
                  "Mario 14\nLuca assente\n", evaluated("Mario", "positivo"),
                  line_error(2, "punteggio non valido \"assente\""), 1},
        // A misplaced header is a row with a separator that names two columns or more.
        ClassFile{"a title and a line with no separator under a first line",
                  "Classe 3B\nNome Punti\nMario 14\n", evaluated("Mario", "positivo"),
                  line_error(1, "punteggio non valido \"3B\"") +
                      line_error(2, "punteggio non valido \"Punti\""),
                  1},
        ClassFile{"a misplaced header that ends in a digit",
                  "Mario 14\nCognome\tNome\tProva 1\nLuca 9\n", evaluated("Mario", "positivo"),
                  line_error(2, "intestazione fuori posto"), 1},
        ClassFile{"a decimal comma is no separator", "Mario 14\nNome Cognome 6,5\n",
                  evaluated("Mario", "positivo") + evaluated("Nome Cognome", "incerto")},
        // A list's name, all its fields, is one name cell.
        ClassFile{"a list's name is one name cell",
                  "Mario 14\nMedia della classe 11\nMedia Giulia 9\n",
                  evaluated("Mario", "positivo")},
        // UTF-16 without a byte-order mark, from its first row with anything in it.
        ClassFile{"UTF-16LE without a byte-order mark",
                  bare_utf16("Nome;Punti\nNiccol") + "\xF2\x00"s + bare_utf16(";14\n"),
                  evaluated("Niccol\xC3\xB2", "positivo")},
        ClassFile{"UTF-16BE without a byte-order mark, after blank rows",
                  bare_utf16("\r\n\nNome\tPunti\r\nMario\t14\r\n", true),
                  evaluated("Mario", "positivo")},
        ClassFile{"UTF-16 is told from the first 64 bytes of the first row",
                  bare_utf16(LongName) + "\xAC\x20"s + bare_utf16(" 14\n"),
                  evaluated(LongName + "\xE2\x82\xAC", "positivo")},
        ClassFile{"UTF-16LE whose units outside ASCII stand anywhere among four",
                  utf16_units(MixedUnits, false), MixedUnitsOut},
        ClassFile{"UTF-16BE whose units outside ASCII stand anywhere among four",
                  utf16_units(MixedUnits, true), MixedUnitsOut},
        ClassFile{"UTF-16LE whose unit outside ASCII stands anywhere among thirty-two",
                  utf16_units(Spread.units, false), Spread.out},
        ClassFile{"UTF-16BE whose unit outside ASCII stands anywhere among thirty-two",
                  utf16_units(Spread.units, true), Spread.out},
        ClassFile{"a typed list is not UTF-16", "Al 9\nMario 14\n",
                  evaluated("Al", "incerto") + evaluated("Mario", "positivo")},
        // How a row is cut into cells, and where a row ends.
        ClassFile{"a quoted score that ends the input with no line end", "Rossi;\"14\"",
                  evaluated("Rossi", "positivo")},
        ClassFile{"a lone CR among LF line ends", "A 14\rB 3\n",
                  evaluated("A", "positivo") + evaluated("B", "negativo")},
        ClassFile{"a quote after leading spaces holds a line end", " \"Anna\nMaria\";14\n",
                  evaluated("Anna Maria", "positivo")},
        ClassFile{"a separator inside quotes after leading spaces decides nothing",
                  " \"Rossi;Mario\" 14\n", evaluated("Rossi;Mario", "positivo")},
        ClassFile{"a header cell that holds a doubled quote and a separator",
                  "Nome,\"a\"\";b\",Punti\nRossi,1,14\n", evaluated("Rossi", "positivo")},
        ClassFile{"a quote inside an unquoted field opens nothing", "Ma\"rio x\" 14\n",
                  evaluated("Ma\"rio x\"", "positivo")},
        ClassFile{"a blank first line ended by CR LF counts as a line", "\r\nMario 14\r\nZoe\r\n",
                  evaluated("Mario", "positivo"), line_error(3, "manca il punteggio"), 1},
        ClassFile{"an empty first name cell gives no space to the name", ";Mario;14\n",
                  evaluated("Mario", "positivo")},
        // A row's start is a place in the row, not the byte 0.
        ClassFile{"a NUL before a quote opens nothing", "\0\"\n;\"\nMario 14\n"s,
                  evaluated("Mario", "positivo"), line_error(1, "manca il punteggio"), 1}),
    name_of<ClassFile>);

// A list's header is its first title that names a column, and --csv gives it the new cell; other
// titles get none.
TEST(ReaderSheet, AListsHeaderIsItsFirstTitleThatNamesAColumn)
{
    const Result r =
        run_class({"--csv"}, "Verifica di matematica\nNome Punti\nClasse terza\nMario 14\n");
    EXPECT_EQ(r.out,
              "Verifica di;matematica;\nNome;Punti;Risultato\nClasse;terza;\nMario;14;positivo\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// Makes the child's standard input a pipe of the test's own, whose writing end the test keeps.
struct OwnPipe {
    int fds[2] = {-1, -1};
    OwnPipe()
    {
        if (pipe(fds) != 0)
            std::abort();
    }
    ~OwnPipe()
    {
        close_writer();
        if (fds[0] >= 0)
            close(fds[0]);
    }
    Prepare as_input() const
    {
        return [this] {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
        };
    }
    // Writes a piece and waits until the program has read all of it, or has gone.
    void deliver(std::string_view piece)
    {
        while (!piece.empty()) {
            const ssize_t n = write(fds[1], piece.data(), piece.size());
            if (n <= 0)
                return;
            piece.remove_prefix(static_cast<size_t>(n));
        }
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(HangGuardMs);
        for (int left = 1; left > 0 && std::chrono::steady_clock::now() < until;) {
            pollfd gone{fds[1], 0, 0};
            if (ioctl(fds[1], FIONREAD, &left) != 0 || poll(&gone, 1, 0) != 0)
                return;
            if (left > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void close_writer()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
};

struct Pieces {
    const char *what;
    std::vector<std::string> pieces;
    std::string out;
    std::string err;
    int exit_code;
};

void PrintTo(const Pieces &c, std::ostream *os)
{
    *os << c.what;
}

using InPieces = testing::TestWithParam<Pieces>;

// However a pipe delivers the first bytes, one at a time or all at once, they say the same: each
// piece is read by the program before the next is written.
TEST_P(InPieces, TheStartSaysTheSameHoweverAPipeDeliversIt)
{
    const Pieces &c = GetParam();
    OwnPipe input;
    Process program(input.as_input(), Process::Mode::Pipes, {Program, "--classe"});
    close(input.fds[0]);
    input.fds[0] = -1;
    for (const std::string &piece : c.pieces)
        input.deliver(piece);
    input.close_writer();
    const Result r = program.finish();
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
}

const std::string Xlsx = read_file(VALUTAZIONE_FIXTURES "/libreoffice-registro.xlsx");
const std::string Xls = read_file(VALUTAZIONE_FIXTURES "/libreoffice-registro.xls");
// The register saved as a workbook holds several sheets with text; the old binary format is
// refused with what to do.
const std::string SeveralSheets =
    "valutazione: -: più fogli: \"Punti\", \"Assenze\", \"Due prove\", "
    "\"Formato\", \"BOM\": sceglierne uno con --foglio\n";
const std::string OldFormat =
    "valutazione: -: è un foglio di calcolo .xls: salvarlo come .xlsx, .ods o CSV\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, InPieces,
    testing::Values(Pieces{"a zip, its first byte alone",
                           {Xlsx.substr(0, 1), Xlsx.substr(1)},
                           "",
                           SeveralSheets,
                           1},
                    Pieces{"a zip, its signature a byte at a time",
                           {Xlsx.substr(0, 1), Xlsx.substr(1, 1), Xlsx.substr(2, 1),
                            Xlsx.substr(3, 1), Xlsx.substr(4)},
                           "",
                           SeveralSheets,
                           1},
                    Pieces{"an old spreadsheet file, its first byte alone",
                           {Xls.substr(0, 1), Xls.substr(1)},
                           "",
                           OldFormat,
                           1},
                    Pieces{"UTF-16 without a byte-order mark, a byte at a time",
                           {"N", std::string(1, '\0'), "o",
                            bare_utf16("me;Punti\nMario;14\n").substr(1)},
                           evaluated("Mario", "positivo"),
                           "",
                           0},
                    Pieces{"a byte-order mark a byte at a time",
                           {"\xEF", "\xBB", "\xBFMario 14\n"},
                           evaluated("Mario", "positivo"),
                           "",
                           0},
                    Pieces{"a first byte like a zip's that begins no zip",
                           {"P", "\nMario 14\n"},
                           evaluated("Mario", "positivo"),
                           line_error(1, "manca il punteggio"),
                           1}),
    name_of<Pieces>);

// What UTF-16 reads before a failed read gives what the same text in UTF-8 gives: here a pipe that
// holds the class but the last line end, and then would block.
TEST(ReadFault, UTF16KeepsWhatItReadFromAPipe)
{
    SKIP_ON_WINDOWS("Wine ignores O_NONBLOCK on the descriptors it inherits");
    const std::string text = "Nome;Punti\nMario;14\nLuca;9";
    for (const auto &[encoding, input] :
         {std::pair{"UTF-8", text}, std::pair{"UTF-16LE", utf16(text)},
          std::pair{"UTF-16BE", utf16(text, true)},
          std::pair{"UTF-16LE without a mark", bare_utf16(text)}}) {
        const Result r = run_class({}, {}, input_held_open(input, true));
        EXPECT_EQ(r.out, evaluated("Mario", "positivo")) << encoding;
        EXPECT_EQ(r.err, ReadError) << encoding;
        EXPECT_EQ(r.exit_code, 1) << encoding;
    }
}

bool HaveStrace()
{
    return Process({}, Process::Mode::Pipes, {"strace", "-V"}).finish().exit_code != 127;
}

// The same text in UTF-8 and in UTF-16, in a file whose reads fail with EIO from the first, the
// second, and so on: at every one, UTF-16 gives what UTF-8 gives, and some give sentences before
// the fault.
TEST(ReadFault, UTF16GivesWhatUTF8GivesUpToAnEIO)
{
    SKIP_ON_WINDOWS("strace follows Wine, not the program's own reads");
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed, and it is what makes the read fail";
    const std::string text = "Verifica di matematica\nNome;Punti\nMario;14\nAnna;5\nLuca;9\n";
    TempFile utf8(text), le(utf16(text)), be(utf16(text, true)), bare(bare_utf16(text));
    auto run = [](const TempFile &file, int when) {
        Result r =
            Process([] { setenv("ASAN_OPTIONS", "detect_leaks=0", 1); }, Process::Mode::Pipes,
                    {"strace", "-qq", "-o", "/dev/null", "-P", file.path(), "-e", "trace=read",
                     "-e", "inject=read:error=EIO:when=" + std::to_string(when), Program,
                     "--classe", file.path()})
                .finish();
        // The message names the file, which differs from one encoding to another.
        const std::size_t at = r.err.find(file.path());
        if (at != std::string::npos)
            r.err.replace(at, file.path().size(), "FILE");
        return r;
    };
    bool sentences_before_fault = false;
    for (int when = 1; when <= 4; ++when) {
        const Result expected = run(utf8, when);
        sentences_before_fault =
            sentences_before_fault || (!expected.out.empty() && expected.exit_code == 1);
        for (const auto &[encoding, file] : {std::pair{"UTF-16LE", &le}, std::pair{"UTF-16BE", &be},
                                             std::pair{"UTF-16LE without a mark", &bare}}) {
            const Result r = run(*file, when);
            EXPECT_EQ(r.out, expected.out) << encoding << ", read " << when;
            EXPECT_EQ(r.err, expected.err) << encoding << ", read " << when;
            EXPECT_EQ(r.exit_code, expected.exit_code) << encoding << ", read " << when;
        }
    }
    EXPECT_TRUE(sentences_before_fault);
}

// The children of a process, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid)
{
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> found;
    for (pid_t child; list >> child;)
        found.push_back(child);
    return found;
}

// A file rewritten as a workbook after the form was decided, while the program goes back to read it
// again, is read as the workbook it now is. strace stops the program with SIGSTOP at the seek
// back, the second seek on the file, and says so; the test then rewrites the file in place and
// lets the program go on.
TEST(ChangingFile, RewrittenAsAWorkbookBeforeItIsReadAgainIsReadAsOne)
{
    SKIP_ON_WINDOWS("strace follows Wine, not the program's own seeks");
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed, and it is what stops the program";
    TempFile file("Nome;Punti\nMario;14\n"), trace;
    Process program([] { setenv("ASAN_OPTIONS", "detect_leaks=0", 1); }, Process::Mode::Pipes,
                    {"strace", "-qq", "-o", trace.path(), "-P", file.path(), "-e", "trace=lseek",
                     "-e", "inject=lseek:signal=SIGSTOP:when=2", Program, "--classe", file.path()});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(HangGuardMs);
    while (read_file(trace.path()).find("--- stopped by SIGSTOP ---") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The test's only child is strace, whose only child is the program.
    std::vector<pid_t> stopped;
    for (pid_t tracer : children_of(getpid()))
        for (pid_t child : children_of(tracer))
            stopped.push_back(child);
    ASSERT_EQ(stopped.size(), 1u) << "the program never stopped at its seek back";
    ASSERT_EQ(ftruncate(file.fd(), 0), 0);
    ASSERT_EQ(pwrite(file.fd(), Xlsx.data(), Xlsx.size(), 0), static_cast<ssize_t>(Xlsx.size()));
    kill(stopped[0], SIGCONT);
    const Result r = program.finish();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "valutazione: " + file.path() +
                         ": più fogli: \"Punti\", \"Assenze\", \"Due prove\", \"Formato\", "
                         "\"BOM\": sceglierne uno con --foglio\n");
    EXPECT_EQ(r.exit_code, 1);
}

// What comes before the row that decides is given again from a pipe, but rows with no text are
// counted rather than held: rows that fill more than the memory allowed before the header cost
// none.
TEST(ClassMode, RowsBeforeTheFirstWithTextTakeNoMemoryFromAPipe)
{
    SKIP_ON_WINDOWS(WineAddressSpace);
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    SKIP_UNDER_QEMU(LimitBindsQemu);
    if (ProgramUsesAddressSanitizer())
        GTEST_SKIP() << "the program is built with AddressSanitizer";
    std::string input(32 << 20, '\n');
    for (int i = 0; i < (32 << 20) / 4; ++i)
        input += ";;\r\n";
    input += "Nome;Punti\nMario;14\n";
    Result r = run_class({}, input, [] {
        rlimit limit{32 << 20, 32 << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.out, evaluated("Mario", "positivo"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);

    // Rows with no text that differ from the one before them are no repeat, and still take no
    // memory: they wait in a file of their own.
    std::string alternate;
    for (int i = 0; i < (48 << 20) / 3; ++i)
        alternate += "\n;\n";
    alternate += "Nome;Punti\nMario;14\n";
    r = run_class({}, alternate, [] {
        rlimit limit{32 << 20, 32 << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.out, evaluated("Mario", "positivo"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// What waits in the file comes back in its place, byte for byte, before the rows after it: from a
// pipe the sheet is what it is from a file, which is read again rather than set aside.
TEST(ClassMode, RowsSetAsideFromAPipeComeBackAsTheyWere)
{
    std::string input;
    for (int i = 0; i < (3 << 20) / 7; ++i)
        input += i % 2 == 0 ? "\r\n;;\r\n" : " \t\n";
    input += "Nome;Punti\r\nMario;14\r\n";
    TempFile file(input);
    const Result piped = run_class({"--csv"}, input), read = run_class({file.path(), "--csv"});
    EXPECT_EQ(piped.out.size(), read.out.size());
    EXPECT_TRUE(piped.out == read.out);
    const std::string tail = "\n\n;;\nNome;Punti;Risultato\nMario;14;positivo\n";
    EXPECT_EQ(read.out.substr(read.out.size() - tail.size()), tail);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.exit_code, 0);
}

} // namespace
