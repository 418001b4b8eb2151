// The class mode around the rule: its options, the terminal, the class file and its names.

#include "harness.hpp"

namespace
{

TEST(ClassMode, OptionsComeInAnyOrderAfterClasse)
{
    TempFile file(Ambiguous);
    const std::string expected =
        "Cognome;Nome;Prova 1;Prova 2;Risultato\nRossi;Mario;12;14;positivo\n";
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"--csv", "--colonna", "Prova 2", file.path()},
          std::vector<std::string>{"--colonna", "Prova 2", file.path(), "--csv"},
          std::vector<std::string>{file.path(), "--csv", "--colonna", "Prova 2"}}) {
        Result r = run_class(options);
        EXPECT_EQ(r.out, expected) << options[0];
        EXPECT_EQ(r.err, "") << options[0];
        EXPECT_EQ(r.exit_code, 0) << options[0];
    }
}

// At a terminal each sentence is out as soon as its line is typed.
TEST(ClassMode, AnswersEachLineAtATerminal)
{
    SKIP_ON_WINDOWS("Wine's console takes over a pseudo-terminal");
    Process p({}, Process::Mode::Terminal, {Program, "--classe"});
    p.send("Mario 14\n");
    EXPECT_EQ(p.read_until("positivo \r\n"),
              "Mario 14\r\nLo studente Mario ha conseguito il risultato: positivo \r\n");
    p.send("Zoe\n");
    EXPECT_EQ(p.read_until("punteggio\r\n"), "Zoe\r\nvalutazione: riga 2: manca il punteggio\r\n");
    p.send("\x04");
    Result r = p.finish();
    EXPECT_EQ(r.exit_code, 1);
}

// Sentences and messages keep the order of their lines in one file, as with 2>&1.
TEST(ClassMode, SentencesAndMessagesInOneFileKeepTheirOrder)
{
    TempFile out;
    Result r = run_class({}, "Mario 14\nLuca assente\nAnna 5\nZoe\nPia 9\n", [&out] {
        dup2(out.fd(), 1);
        dup2(out.fd(), 2);
    });
    EXPECT_EQ(out.contents(),
              evaluated("Mario", "positivo") + line_error(2, "punteggio non valido \"assente\"") +
                  evaluated("Anna", "negativo") + line_error(4, "manca il punteggio") +
                  evaluated("Pia", "incerto"));
    EXPECT_EQ(r.exit_code, 1);
}

TEST(ClassMode, DashIsStandardInput)
{
    Result r = run_class({"-"}, "Mario 14\n");
    EXPECT_EQ(r.out, evaluated("Mario", "positivo"));
    EXPECT_EQ(r.exit_code, 0);
}

// A file that cannot be read is named, with the reason, and nothing is written.

// Places that a test makes for the rows below: a readable file, and a file and a folder with no
// permissions at all.
struct Places {
    std::string file, locked_file, locked_folder;
};

struct Unreadable {
    const char *what;
    std::function<std::string(const Places &)> path;
    const char *reason;
    bool without_capabilities = false; // run as a user who cannot override permissions
};

void PrintTo(const Unreadable &c, std::ostream *os)
{
    *os << c.what;
}

using UnreadableFile = testing::TestWithParam<Unreadable>;

TEST_P(UnreadableFile, IsNamedWithTheReason)
{
    const Unreadable &c = GetParam();
    if (c.without_capabilities)
        SKIP_ON_WINDOWS("permissions and the capabilities of root are Linux's own");
    TempFile plain("Mario 14\n"), locked("Mario 14\n");
    std::string folder = testing::TempDir() + "valutazione-chiusa-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    chmod(locked.path().c_str(), 0);
    chmod(folder.c_str(), 0);
    const std::string path = c.path({plain.path(), locked.path(), folder});
    Result r = run_class({path}, "Mario 14\n",
                         c.without_capabilities ? Prepare(drop_capabilities) : Prepare());
    rmdir(folder.c_str());
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "valutazione: " + path + ": " + c.reason + "\n") << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableFile,
    testing::Values(
        Unreadable{"a missing file",
                   [](const Places &) { return testing::TempDir() + "valutazione-nessuna-classe"; },
                   "file inesistente"},
        Unreadable{"a folder", [](const Places &) { return testing::TempDir(); }, "è una cartella"},
        Unreadable{"a file inside a file", [](const Places &p) { return p.file + "/classe.txt"; },
                   "file inesistente"},
        Unreadable{"a name that ends in a slash", [](const Places &p) { return p.file + "/"; },
                   "file inesistente"},
        Unreadable{"a file in a missing folder",
                   [](const Places &) {
                       return testing::TempDir() + "valutazione-nessuna-cartella/classe.txt";
                   },
                   "file inesistente"},
        Unreadable{"a file the user may not read", [](const Places &p) { return p.locked_file; },
                   "permesso negato", true},
        Unreadable{"a folder the user may not read",
                   [](const Places &p) { return p.locked_folder; }, "è una cartella", true}),
    name_of<Unreadable>);

// Reading its own results back would make up students, so the class file may not also be where
// the results go, by whatever name. Each row runs with the class file and a hard link to it.
struct SameFile {
    const char *what;
    std::function<std::vector<std::string>(const std::string &file, const std::string &link)>
        arguments;
    bool appended;     // standard output is the class file, opened for appending
    bool from_stdin;   // and the class comes on standard input
    const char *named; // "file", "link" or "-": the name in the message
    const char *reason;
    int exit_code;
};

void PrintTo(const SameFile &c, std::ostream *os)
{
    *os << c.what;
}

using ClassFileAsOutput = testing::TestWithParam<SameFile>;

TEST_P(ClassFileAsOutput, IsRefusedBeforeAnythingIsRead)
{
    const SameFile &c = GetParam();
    if (c.appended)
        SKIP_ON_WINDOWS("Wine cannot see the file behind a descriptor it inherits; .ci/run runs "
                        "the same in Wine's cmd, whose redirections are Windows' own");
    TempFile file("Mario 14\n");
    const std::string link = file.path() + "-collegamento";
    ASSERT_EQ(::link(file.path().c_str(), link.c_str()), 0);
    Result r = run_class(c.arguments(file.path(), link), {}, [&] {
        if (c.from_stdin)
            redirect(0, file.path().c_str(), O_RDONLY);
        if (c.appended)
            redirect(1, file.path().c_str(), O_WRONLY | O_APPEND);
    });
    unlink(link.c_str());
    const std::string named = std::string_view(c.named) == "file"   ? file.path()
                              : std::string_view(c.named) == "link" ? link
                                                                    : "-";
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "valutazione: " + named + ": " + c.reason + "\n") << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(read_file(file.path()), "Mario 14\n") << c.what;
}

using Names = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassFileAsOutput,
    testing::Values(SameFile{"named by --risultati",
                             [](const std::string &f, const std::string &) {
                                 return Names{f, "--risultati", f};
                             },
                             false, false, "file", "è il file della classe", 2},
                    SameFile{"named by --risultati through a link",
                             [](const std::string &f, const std::string &l) {
                                 return Names{f, "--risultati", l};
                             },
                             false, false, "link", "è il file della classe", 2},
                    SameFile{"appended to as FILE",
                             [](const std::string &f, const std::string &) { return Names{f}; },
                             true, false, "file", "è anche il file dei risultati", 1},
                    SameFile{"appended to as standard input",
                             [](const std::string &, const std::string &) { return Names{}; }, true,
                             true, "-", "è anche il file dei risultati", 1},
                    SameFile{"appended to through a link",
                             [](const std::string &, const std::string &l) { return Names{l}; },
                             true, false, "link", "è anche il file dei risultati", 1}),
    name_of<SameFile>);

struct NamedFile {
    const char *what;
    std::string name;        // in the folder of the test's files
    std::string out;         // what the run writes, or empty
    std::string reason = ""; // why the file cannot be read, or empty
};

using FileName = testing::TestWithParam<NamedFile>;

void PrintTo(const NamedFile &c, std::ostream *os)
{
    *os << c.what;
}

TEST_P(FileName, OpensTheFileItNamesAndNoOther)
{
    const NamedFile &c = GetParam();
    TempFolder folder;
    const char *const students[][2] = {
        {"verifica di Niccolò e Zoë.txt", "Spazi"},
        {"Ελένη.txt", "Greco"},
        {"Юлия.txt", "Cirillico"},
        {"🍎 mela.txt", "Emoji"},
        {"Łukasz.txt", "Lukasz"},
        {"Lukasz.txt", "Esca"},
        {"50% & più.txt", "Simboli"},
    };
    for (const auto &student : students)
        folder.write(student[0], student[1] + " 14\n"s);
    const std::string path = folder / c.name;
    Result r = run_class({path}, "Stdin 14\n");
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.reason.empty() ? "" : "valutazione: " + path + ": " + c.reason + "\n")
        << c.what;
    EXPECT_EQ(r.exit_code, c.reason.empty() ? 0 : 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileName,
    testing::Values(NamedFile{"spaces and accents", "verifica di Niccolò e Zoë.txt",
                              evaluated("Spazi", "positivo")},
                    NamedFile{"Greek", "Ελένη.txt", evaluated("Greco", "positivo")},
                    NamedFile{"Cyrillic", "Юлия.txt", evaluated("Cirillico", "positivo")},
                    NamedFile{"an emoji", "🍎 mela.txt", evaluated("Emoji", "positivo")},
                    NamedFile{"a letter whose look-alike names another file", "Łukasz.txt",
                              evaluated("Lukasz", "positivo")},
                    NamedFile{"percent and ampersand", "50% & più.txt",
                              evaluated("Simboli", "positivo")},
                    NamedFile{"a Greek name of no file", "Ζωή.txt", "", "file inesistente"},
                    NamedFile{"a name that ends in a slash", "Łukasz.txt/", "", "file inesistente"},
                    NamedFile{"a name in a missing folder", "nessuna cartella/Łukasz.txt", "",
                              "file inesistente"}),
    name_of<NamedFile>);

// A class file's name with a space, not quoted, comes as two arguments: when the two, joined by
// a space, name a file, the message says how to quote it; otherwise it is the message alone.
TEST(CommandLine, AStrayWordThatCompletesTheClassFileNameGetsAHintToQuoteIt)
{
    TempFolder folder;
    const std::string whole = folder.write("classe 3A.txt", "Mario 14\n");
    Result r = run_with_arguments({"--classe", folder / "classe", "3A.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, unknown("3A.txt") + "valutazione: per una classe: valutazione --classe \"" +
                         whole + "\"\n");
    EXPECT_EQ(r.exit_code, 2);

    r = run_with_arguments({"--classe", folder / "classe", "3B.txt"});
    EXPECT_EQ(r.err, unknown("3B.txt"));
    EXPECT_EQ(r.exit_code, 2);
}

// On Windows a device's name, with any extension, is the device: CON would read the console, NUL
// nothing, and COM1 a port that may never end. None is a class file.
TEST(ClassMode, OnWindowsADeviceIsNoClassFile)
{
    if (!Windows)
        GTEST_SKIP() << "device names are Windows' own";
    for (const char *name : {"CON", "con.csv", "NUL", "AUX.txt", "COM1", "PRN"}) {
        Result r = run_with_arguments({"--classe", name});
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "valutazione: "s + name + ": non è un file\n") << name;
        EXPECT_EQ(r.exit_code, 1) << name;
    }
}

// What the program writes gathers in a block of 64 KiB. A class whose output has a row that ends
// exactly at the first block's end, then a message, then rows that straddle the next blocks' ends
// with one byte on either side, comes out whole and in order: as sentences and as a sheet, from a
// list and from a table.
TEST(ClassMode, RowsAtTheEdgesOfTheOutputBlockComeOutWhole)
{
    constexpr std::size_t Block = 64 << 10;
    for (const bool table : {false, true}) {
        for (const bool csv : {false, true}) {
            std::string input = table ? "Nome;Punti\n" : "",
                        out = table && csv ? "Nome;Punti;Risultato\n" : "", err;
            int line = table ? 1 : 0;
            auto student = [&](std::size_t length) {
                const std::string name(length, static_cast<char>('a' + line % 26));
                input += name + (table ? ";14\n" : " 14\n");
                out += csv ? name + ";14;positivo\n" : evaluated(name, "positivo");
                ++line;
            };
            // Students until the output ends at the byte given.
            auto until = [&](std::size_t end) {
                const std::size_t empty =
                    csv ? ";14;positivo\n"s.size() : evaluated("", "positivo").size();
                while (out.size() + 2 * (empty + 40) < end)
                    student(40);
                student(end - out.size() - empty);
            };
            until(Block);
            input += table ? "Zoe;\n" : "Zoe\n";
            out += csv ? "Zoe;;manca il punteggio\n" : "";
            err += line_error(++line, "manca il punteggio");
            // The next row leaves one byte in the second block, and the last row before the 70
            // letters one byte in the fourth.
            until(2 * Block - 1);
            student(40);
            until(3 * Block + 1);
            student(70);
            const std::string what =
                std::string(table ? "a table" : "a list") + (csv ? " as a sheet" : "");
            const Result r = run_class(
                csv ? std::vector<std::string>{"--csv"} : std::vector<std::string>{}, input);
            EXPECT_EQ(r.out.size(), out.size()) << what;
            EXPECT_TRUE(r.out == out) << what;
            EXPECT_EQ(r.err, err) << what;
            EXPECT_EQ(r.exit_code, 1) << what;
        }
    }
}

// Names of every length up to 41 letters, each letter other than its neighbours, so that a piece
// copied short, long or from the wrong place shows: as sentences and as a sheet, from a list of
// one name a line and from a table with the name in two cells.
TEST(ClassMode, NamesOfEveryLengthComeOutWhole)
{
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string list, table = "Cognome;Nome;Punti\n", list_sentences, table_sentences, list_sheet,
                      table_sheet = "Cognome;Nome;Punti;Risultato\n";
    for (std::size_t length = 1; length <= 41; ++length) {
        const std::string name = letters.substr(0, length), surname = letters.substr(0, length),
                          first = letters.substr(length, 41 - length + 1);
        list += name + " 14\n";
        list_sentences += evaluated(name, "positivo");
        list_sheet += name + ";14;positivo\n";
        table += surname + ";" + first + ";5\n";
        table_sentences += evaluated(surname + " " + first, "negativo");
        table_sheet += surname + ";" + first + ";5;negativo\n";
    }
    for (const auto &[what, input, sentences, sheet] :
         {std::tuple{"a list", list, list_sentences, list_sheet},
          std::tuple{"a table", table, table_sentences, table_sheet}}) {
        const Result r = run_class({}, input);
        EXPECT_EQ(r.out, sentences) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.exit_code, 0) << what;
        const Result s = run_class({"--csv"}, input);
        EXPECT_EQ(s.out, sheet) << what;
        EXPECT_EQ(s.err, "") << what;
        EXPECT_EQ(s.exit_code, 0) << what;
    }
}

// A Windows console, as Wine makes one for a program started on a pseudo-terminal. The program
// is then the only process on its console, as when Explorer starts it with a double-click or a
// file dropped on it; started by Wine's cmd /c (VALUTAZIONE_WINE_SHELL=cmd, which tests/wine

} // namespace
