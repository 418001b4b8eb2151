// --risultati: the results kept in a file of their own.

#include "harness.hpp"

namespace
{

// --risultati FILE writes what standard output would have had to FILE, through a new file beside
// it that takes FILE's name only once all of it was written; so a run that fails leaves the
// folder exactly as it was, an old FILE included. FILE may not be the class file, by any name.
struct ResultsFile {
    const char *what;
    enum Target { New, Old, ClassFile, ClassByAnotherPath, HardLink, SymbolicLink, Folder } target;
    std::vector<std::string> options; // besides --classe CLASS --risultati FILE
    rlim_t limit;                     // a file-size limit, as on a full drive; 0 for none
    std::string reason;               // the message after "valutazione: FILE: "; empty if none
    int exit_code;
};

using Results = testing::TestWithParam<ResultsFile>;

void PrintTo(const ResultsFile &c, std::ostream *os)
{
    *os << c.what;
}

TEST_P(Results, WritesWhatStandardOutputWouldHaveHadOrLeavesTheFolderAsItWas)
{
    const ResultsFile &c = GetParam();
    if (c.limit != 0)
        SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    TempFolder folder;
    const std::string sheet = "Classe 3B;;\n;;\nCognome;Nome;Punti\nRossi;Mario;14\n"
                              "Bianchi;Anna;5,5\nVerdi;Luca;assente\nNeri;Pia;9\n";
    const std::string classe = folder.write("classe.csv", sheet);
    mkdir((folder / "sub").c_str(), 0777);
    std::string file = folder / "risultati.txt";
    switch (c.target) {
    case ResultsFile::Old:
        folder.write("risultati.txt", "vecchi risultati\n");
        break;
    case ResultsFile::ClassFile:
        file = classe;
        break;
    case ResultsFile::ClassByAnotherPath:
        file = folder / "sub/../classe.csv";
        break;
    case ResultsFile::HardLink:
        file = folder / "collegamento.csv";
        ASSERT_EQ(link(classe.c_str(), file.c_str()), 0);
        break;
    case ResultsFile::SymbolicLink:
        file = folder / "collegamento.csv";
        ASSERT_EQ(symlink("classe.csv", file.c_str()), 0);
        break;
    case ResultsFile::Folder:
        file = folder / "sub";
        break;
    default:
        break;
    }
    std::vector<std::string> plain = {classe};
    plain.insert(plain.end(), c.options.begin(), c.options.end());
    const Result shown = run_class(plain);

    std::vector<std::string> arguments = plain;
    arguments.insert(arguments.end(), {"--risultati", file});
    auto before = folder.entries();
    const rlim_t limit = c.limit;
    Result r = run_class(arguments, "Stdin;14\n", [limit] {
        if (limit == 0)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit bytes{limit, limit};
        setrlimit(RLIMIT_FSIZE, &bytes);
    });
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    if (c.reason.empty()) {
        // The messages of the class's rows, on standard error as without --risultati.
        EXPECT_EQ(r.err, shown.err) << c.what;
        before[file.substr(file.rfind('/') + 1)] = "written";
        auto after = folder.entries();
        ASSERT_EQ(after.size(), before.size()) << c.what;
        EXPECT_EQ(text(after["risultati.txt"]), shown.out) << c.what;
        after["risultati.txt"] = "written";
        EXPECT_EQ(after, before) << c.what;
    } else {
        EXPECT_EQ(r.err, "valutazione: " + file + ": " + c.reason + "\n") << c.what;
        EXPECT_EQ(folder.entries(), before) << c.what;
    }
}

const char *const ClassItself = "è il file della classe";

INSTANTIATE_TEST_SUITE_P(
    Cases, Results,
    testing::Values(
        ResultsFile{"sentences to a new file", ResultsFile::New, {}, 0, "", 1},
        ResultsFile{"sentences over an old file", ResultsFile::Old, {}, 0, "", 1},
        ResultsFile{"the sheet with its results", ResultsFile::New, {"--csv"}, 0, "", 1},
        ResultsFile{"a full drive", ResultsFile::New, {}, 80, "errore di scrittura", 1},
        ResultsFile{"a full drive leaves an old file as it was",
                    ResultsFile::Old,
                    {"--csv"},
                    80,
                    "errore di scrittura",
                    1},
        ResultsFile{"the class file itself", ResultsFile::ClassFile, {}, 0, ClassItself, 2},
        ResultsFile{"the class file by another path",
                    ResultsFile::ClassByAnotherPath,
                    {},
                    0,
                    ClassItself,
                    2},
        ResultsFile{"a hard link to the class file", ResultsFile::HardLink, {}, 0, ClassItself, 2},
        ResultsFile{"a symbolic link to the class file",
                    ResultsFile::SymbolicLink,
                    {"--csv"},
                    0,
                    ClassItself,
                    2},
        ResultsFile{"a folder", ResultsFile::Folder, {}, 0, "è una cartella", 1}),
    name_of<ResultsFile>);

// A standard stream that is closed is not taken over by a file the program opens.
TEST(ClassMode, AClosedStandardStreamIsNotTakenByAFile)
{
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\nZoe\n");
    Result r = run_class({classe}, {}, [] { close(1); });
    EXPECT_EQ(r.err, WriteError);
    EXPECT_EQ(r.exit_code, 1);

    const std::string file = folder / "risultati.txt";
    r = run_class({"--risultati", file}, {}, [&classe] {
        redirect(0, classe.c_str(), O_RDONLY);
        close(2);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(text(read_file(file)), evaluated("Mario", "positivo"));
}

// Where the shell's > would refuse or write through, --risultati does the same, and a run that
// ends before its results are complete leaves nothing of its own behind.
TEST(ResultsFileEdges, AFolderThatIsNotThereIsSaid)
{
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string file = folder / "manca/risultati.txt";
    Result r = run_class({classe, "--risultati", file});
    EXPECT_EQ(r.err, "valutazione: " + file + ": cartella inesistente\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(folder.entries().size(), 1u);
}

TEST(ResultsFileEdges, AFileTheUserMayNotWriteIsNotReplaced)
{
    SKIP_ON_WINDOWS("permissions and the capabilities of root are Linux's own");
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string file = folder.write("risultati.txt", "vecchi risultati\n");
    chmod(file.c_str(), 0444);
    Result r = run_class({classe, "--risultati", file}, {}, drop_capabilities);
    EXPECT_EQ(r.err, "valutazione: " + file + ": permesso negato\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(file), "vecchi risultati\n");
    EXPECT_EQ(folder.entries().size(), 2u);
}

TEST(ResultsFileEdges, ALinkToAFileNotYetThereLeadsToIt)
{
    SKIP_ON_WINDOWS("the program follows links itself only on Unix, where they are common");
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    ASSERT_EQ(symlink("archivio/risultati.txt", (folder / "risultati.txt").c_str()), 0);
    mkdir((folder / "archivio").c_str(), 0777);
    Result r = run_class({classe, "--risultati", folder / "risultati.txt"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(folder.entries()["risultati.txt"], "-> archivio/risultati.txt");
    EXPECT_EQ(read_file(folder / "archivio/risultati.txt"), evaluated("Mario", "positivo"));
}

TEST(ResultsFileEdges, ARunEndedByASignalLeavesNoNewFile)
{
    SKIP_ON_WINDOWS("the signals are Unix's own");
    for (int segnale : {SIGINT, SIGTERM, SIGHUP}) {
        TempFolder folder;
        const std::string file = folder / "risultati.txt";
        Process p({}, Process::Mode::Pipes, {Program, "--classe", "--csv", "--risultati", file});
        p.send("Mario 14\n");
        // The program has made its new file once it reads; then it is stopped.
        for (int i = 0; i < 3000 && folder.entries().empty(); ++i)
            usleep(1000);
        ASSERT_EQ(folder.entries().size(), 1u) << segnale;
        p.signal(segnale);
        Result r = p.finish();
        EXPECT_EQ(r.term_signal, segnale);
        EXPECT_TRUE(folder.entries().empty()) << segnale;
    }
}

} // namespace
