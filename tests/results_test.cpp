// --risultati: the results kept in a file of their own.

#include "harness.hpp"

#include <sstream>

namespace
{

// --risultati FILE writes what standard output would have had to FILE, through a new file beside
// it that takes FILE's name only once all of it was written; so a run that fails leaves the
// folder exactly as it was, an old FILE included. FILE may not be the class file, by any name.
struct ResultsFile {
    const char *what;
    enum Target {
        New,
        Old,
        ClassFile,
        ClassByAnotherPath,
        HardLink,
        SymbolicLink,
        Folder,
        LongName,
        InsideAFile
    } target;
    std::vector<std::string> options; // besides --classe CLASS --risultati FILE
    rlim_t limit;                     // a file-size limit, as on a full drive; 0 for none
    std::string reason;               // the message after "valutazione: FILE: "; empty if none
    int exit_code;
    // The class: the register, one whose header stops the run, a workbook, or a folder. A run
    // that stops writes its messages as without --risultati, and leaves no file.
    enum Input { Register, Stop, Workbook, FolderAsInput } input = Register;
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
    std::string classe = folder.write("classe.csv", c.input == ResultsFile::Stop ? Ambiguous
                                                    : c.input == ResultsFile::Workbook
                                                        ? "PK\x03\x04\x14\0\0\0\x08\0"s + sheet
                                                        : sheet);
    mkdir((folder / "sub").c_str(), 0777);
    if (c.input == ResultsFile::FolderAsInput)
        classe = folder / "sub";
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
    case ResultsFile::LongName:
        file = folder / std::string(255, 'r');
        break;
    case ResultsFile::InsideAFile:
        file = classe + "/risultati.txt";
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
    if (c.input != ResultsFile::Register) {
        EXPECT_EQ(r.err, shown.err) << c.what;
        EXPECT_EQ(folder.entries(), before) << c.what;
    } else if (c.reason.empty()) {
        // The messages of the class's rows, on standard error as without --risultati.
        EXPECT_EQ(r.err, shown.err) << c.what;
        const std::string name = file.substr(file.rfind('/') + 1);
        before[name] = "written";
        auto after = folder.entries();
        ASSERT_EQ(after.size(), before.size()) << c.what;
        EXPECT_EQ(text(after[name]), shown.out) << c.what;
        after[name] = "written";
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
        ResultsFile{"a folder", ResultsFile::Folder, {}, 0, "è una cartella", 1},
        // The new file's name, made from FILE's, still fits the system's limit on a name.
        ResultsFile{"a name of 255 bytes", ResultsFile::LongName, {"--csv"}, 0, "", 1},
        ResultsFile{
            "a name inside a file", ResultsFile::InsideAFile, {}, 0, "cartella inesistente", 1},
        ResultsFile{"a stop", ResultsFile::Old, {}, 0, "", 1, ResultsFile::Stop},
        ResultsFile{
            "a workbook as the class", ResultsFile::Old, {}, 0, "", 1, ResultsFile::Workbook},
        ResultsFile{
            "a folder as the class", ResultsFile::New, {}, 0, "", 1, ResultsFile::FolderAsInput}),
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

// A link is written through, in place, by the one open that the shell's > makes: the file where
// it leads keeps its inode, the links stay links, and no file is made in either folder. A loop
// is said as the shell says it.
struct LinkCase {
    const char *what;
    // Makes the links in the folder, given the absolute path of the file where they lead, and
    // returns the name given to --risultati, relative to the folder.
    std::function<std::string(const TempFolder &, const std::string &target)> plant;
    const char *reason; // empty when the file is written
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.what;
}

using ResultsLink = testing::TestWithParam<LinkCase>;

TEST_P(ResultsLink, IsWrittenThroughInPlace)
{
    SKIP_ON_WINDOWS("Wine shows a Unix link to a Windows program as a plain file, not a link");
    const LinkCase &c = GetParam();
    TempFolder folder, archive;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string target = archive.write("risultati.txt", "vecchi risultati\n");
    struct stat old;
    ASSERT_EQ(stat(target.c_str(), &old), 0);
    const std::string name = c.plant(folder, target);
    const auto before = folder.entries();
    const std::string dir = folder / "";
    Result r = run_class({"classe.csv", "--risultati", name}, {}, [dir] {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
    });
    EXPECT_EQ(folder.entries(), before) << c.what;
    EXPECT_EQ(archive.entries().size(), 1u) << c.what;
    struct stat now;
    ASSERT_EQ(stat(target.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino) << c.what;
    if (*c.reason == '\0') {
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
        EXPECT_EQ(read_file(target), evaluated("Mario", "positivo")) << c.what;
    } else {
        EXPECT_EQ(r.err, "valutazione: " + name + ": " + c.reason + "\n") << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(read_file(target), "vecchi risultati\n") << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsLink,
    testing::Values(LinkCase{"a relative name of a link to an absolute path",
                             [](const TempFolder &f, const std::string &target) {
                                 if (symlink(target.c_str(), (f / "risultati.txt").c_str()) != 0)
                                     std::abort();
                                 return "risultati.txt"s;
                             },
                             ""},
                    LinkCase{"a chain of two links",
                             [](const TempFolder &f, const std::string &target) {
                                 if (symlink(target.c_str(), (f / "primo").c_str()) != 0 ||
                                     symlink("primo", (f / "risultati.txt").c_str()) != 0)
                                     std::abort();
                                 return "risultati.txt"s;
                             },
                             ""},
                    LinkCase{"a loop of links",
                             [](const TempFolder &f, const std::string &) {
                                 if (symlink("uno", (f / "due").c_str()) != 0 ||
                                     symlink("due", (f / "uno").c_str()) != 0)
                                     std::abort();
                                 return "uno"s;
                             },
                             "troppi collegamenti"}),
    name_of<LinkCase>);

// In a shared folder (sticky and writable by all, as /tmp) another user plants a link to the
// teacher's own file. The program does what the shell's > does there: where the kernel's
// fs.protected_symlinks is on, as Debian has it, it refuses to follow the link, and the
// teacher's file stays as it was; where it is off, the file where the link leads is written in
// place, as > writes it, and no new file is made beside it.
TEST(ResultsFileEdges, ALinkPlantedByAnotherUserInASharedFolderIsTreatedAsTheShellTreatsIt)
{
    SKIP_ON_WINDOWS("links and users are Unix's own here");
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make it";
    TempFolder home, shared;
    ASSERT_EQ(chmod((shared / "").c_str(), 01777), 0);
    const std::string classe = home.write("classe.csv", "Mario 14\n");
    const std::string important = home.write("importante.txt", "il lavoro di un anno\n");
    const std::string probe = home.write("prova.txt", "");
    const std::string planted = shared / "risultati.txt", tried = shared / "prova.txt";
    Result made = Process(
                      [&] {
                          if (setgid(65534) != 0 || setuid(65534) != 0 ||
                              symlink(important.c_str(), planted.c_str()) != 0 ||
                              symlink(probe.c_str(), tried.c_str()) != 0)
                              _exit(1);
                      },
                      Process::Mode::Pipes, {"true"})
                      .finish();
    ASSERT_EQ(made.exit_code, 0);
    const bool followed = Process({}, Process::Mode::Pipes, {"sh", "-c", "true > \"$0\"", tried})
                              .finish()
                              .exit_code == 0;
    struct stat old;
    ASSERT_EQ(stat(important.c_str(), &old), 0);
    const auto before = home.entries();
    Result r = run_class({classe, "--risultati", planted});
    if (followed) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_file(important), evaluated("Mario", "positivo"));
        struct stat now;
        ASSERT_EQ(stat(important.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, old.st_ino);
        EXPECT_EQ(home.entries().size(), before.size());
    } else {
        EXPECT_EQ(r.err, "valutazione: " + planted + ": permesso negato\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(home.entries(), before);
    }
    EXPECT_EQ(shared.entries().size(), 2u);
}

// A name of one of the program's descriptors is written to that descriptor, as standard output
// would have been: a log that standard output appends to keeps what it had, and a pipe gets the
// results. /dev/null, a device, is written as it stands, and as the class it is
// read as one.
TEST(ResultsFileEdges, ANameOfADescriptorIsWrittenToIt)
{
    SKIP_ON_WINDOWS("/dev and /proc are Linux's own");
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\nZoe\n");
    const std::string shown = evaluated("Mario", "positivo");
    const std::string missing = line_error(2, "manca il punteggio");
    for (const char *name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const std::string log = folder.write("registro.txt", "prima\n");
        struct stat old;
        ASSERT_EQ(stat(log.c_str(), &old), 0);
        Result r = run_class({classe, "--risultati", name}, {},
                             [&log] { redirect(1, log.c_str(), O_WRONLY | O_APPEND); });
        EXPECT_EQ(r.err, missing) << name;
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_EQ(read_file(log), "prima\n" + shown) << name;
        struct stat now;
        ASSERT_EQ(stat(log.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, old.st_ino) << name;

        r = run_class({classe, "--risultati", name});
        EXPECT_EQ(r.out, shown) << name << " on a pipe";
        EXPECT_EQ(r.err, missing) << name << " on a pipe";
        EXPECT_EQ(r.exit_code, 1) << name << " on a pipe";
    }
    Result r = run_class({classe, "--risultati", "/dev/stderr"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, shown + missing);
    EXPECT_EQ(r.exit_code, 1);

    // An empty class holds no student, whatever the results' file.
    r = run_class({"/dev/null", "--risultati", "/dev/null"});
    EXPECT_EQ(r.out + r.err, "valutazione: nessuno studente trovato\n");
    EXPECT_EQ(r.exit_code, 1);
    r = run_class({classe, "--risultati", "/dev/null"});
    EXPECT_EQ(r.out + r.err, missing);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(folder.entries().size(), 2u);
}

// A link to a descriptor's name leads to the descriptor too.
TEST(ResultsFileEdges, ALinkToADescriptorIsWrittenToIt)
{
    SKIP_ON_WINDOWS("/dev and /proc are Linux's own");
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string log = folder.write("registro.txt", "prima\n");
    const std::string link = folder / "uscita";
    ASSERT_EQ(symlink("/dev/stdout", link.c_str()), 0);
    Result r = run_class({classe, "--risultati", link}, {},
                         [&log] { redirect(1, log.c_str(), O_WRONLY | O_APPEND); });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(log), "prima\n" + evaluated("Mario", "positivo"));
    r = run_class({classe, "--risultati", link});
    EXPECT_EQ(r.out, evaluated("Mario", "positivo"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(folder.entries().size(), 3u);
}

// The new file gets the mode that the shell's > would give: the old file's, or a new file's under
// the umask; and the old file's group, and as root its owner too.
TEST(ResultsFileEdges, TheOldFilesModeAndGroupAreKeptAndANewFileHasTheUmasks)
{
    SKIP_ON_WINDOWS("modes and owners are Unix's own");
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string old = folder.write("vecchio.txt", "vecchi risultati\n");
    ASSERT_EQ(chmod(old.c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(old.c_str(), 65534, 65534), 0);
    }
    Result r = run_class({classe, "--risultati", old});
    EXPECT_EQ(r.exit_code, 0);
    struct stat status;
    ASSERT_EQ(stat(old.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_EQ(read_file(old), evaluated("Mario", "positivo"));

    const std::string created = folder / "nuovo.txt";
    r = run_class({classe, "--risultati", created}, {}, [] { umask(027); });
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(stat(created.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.entries().size(), 3u);
}

// A folder that the user may write in but not list, as a drop box for a class's work, still takes
// the results, as it takes the shell's >.
TEST(ResultsFileEdges, AFolderThatCannotBeListedStillTakesTheResults)
{
    SKIP_ON_WINDOWS("permissions and the capabilities of root are Linux's own");
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string box = folder / "consegne";
    ASSERT_EQ(mkdir(box.c_str(), 0333), 0);
    Result r = run_class({classe, "--risultati", box + "/risultati.txt"}, {}, drop_capabilities);
    chmod(box.c_str(), 0755);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(box + "/risultati.txt"), evaluated("Mario", "positivo"));
    DIR *listed = opendir(box.c_str());
    ASSERT_NE(listed, nullptr);
    size_t entries = 0;
    while (readdir(listed) != nullptr)
        ++entries;
    closedir(listed);
    EXPECT_EQ(entries, 3u); // ".", ".." and the results
}

// While the results are written, the new file beside FILE says what it is, and is hidden where
// the system hides files.
TEST(ResultsFileEdges, TheNewFileIsHiddenAndNamedAfterTheResults)
{
    TempFolder folder;
    const std::string file = folder / "risultati.txt";
    Process p({}, Process::Mode::Pipes, {Program, "--classe", "--risultati", file});
    for (int i = 0; i < 3000 && folder.entries().empty(); ++i)
        usleep(1000);
    const auto during = folder.entries();
    ASSERT_EQ(during.size(), 1u);
    const std::string name = during.begin()->first;
    const std::string start = ".risultati.txt.valutazione-";
    EXPECT_EQ(name.substr(0, start.size()), start);
    EXPECT_EQ(name.size(), start.size() + 6) << name;
    p.send("Mario 14\n");
    Result r = p.finish();
    EXPECT_EQ(r.exit_code, 0);
    // Windows hides the new file, as its dot does elsewhere; once it is FILE, it shows.
    if (Windows) {
        const std::string dir = folder / "";
        Result shown = Process(
                           [dir] {
                               if (chdir(dir.c_str()) != 0)
                                   _exit(126);
                           },
                           Process::Mode::Pipes, {"wine", "cmd", "/c", "attrib risultati.txt"})
                           .finish();
        EXPECT_EQ(shown.out.substr(0, 12), "A           ") << shown.out;
    }
    EXPECT_EQ(folder.entries(),
              (std::map<std::string, std::string>{
                  {"risultati.txt", Windows ? "Lo studente Mario ha conseguito il risultato: "
                                              "positivo \r\n"
                                            : evaluated("Mario", "positivo")}}));
}

// strace, where there is one, shows the system calls, and makes them fail as a drive does.
bool HaveStrace()
{
    return Process({}, Process::Mode::Pipes, {"strace", "-V"}).finish().exit_code == 0;
}

// Runs the program under strace with the calls named traced, and injects the faults given; returns
// how the run went and the lines that strace wrote, each with the paths of its descriptors.
struct Traced {
    Result result;
    std::vector<std::string> lines;
};

Traced traced(const std::string &calls, const std::vector<std::string> &arguments,
              const std::string &inject = "")
{
    TempFile log;
    std::vector<std::string> command{"strace", "-qq",           "-y", "-o", log.path(),
                                     "-e",     "trace=" + calls};
    if (!inject.empty())
        command.insert(command.end(), {"-e", "inject=" + inject});
    command.insert(command.end(), {Program, "--classe"});
    command.insert(command.end(), arguments.begin(), arguments.end());
    Traced t;
    t.result = Process(
                   [] {
                       // LeakSanitizer cannot run under ptrace.
                       setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
                   },
                   Process::Mode::Pipes, command)
                   .finish();
    std::istringstream all(read_file(log.path()));
    // Only the calls: a wrapper's signals are noted too.
    for (std::string line; std::getline(all, line);)
        if (line.rfind("--- ", 0) != 0 && line.rfind("+++ ", 0) != 0)
            t.lines.push_back(line);
    return t;
}

// The results reach the disk before they take FILE's name, and the name before the run ends, so
// that a power cut leaves the old results or the new ones, never an empty file.
TEST(ResultsFileEdges, TheNewFileIsOnTheDiskBeforeItTakesTheName)
{
    SKIP_ON_WINDOWS("strace sees Wine's calls, not Windows'");
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed, and it is what shows the calls";
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string file = folder.write("risultati.txt", "vecchi risultati\n");
    const std::string itself = (folder / "").substr(0, (folder / "").size() - 1);
    std::string calls;
    for (const std::string &line :
         traced("fsync,fdatasync,rename,renameat,renameat2", {classe, "--risultati", file}).lines) {
        if (line.rfind("rename", 0) == 0)
            calls += "rename ";
        else if (line.find(".valutazione-") != std::string::npos)
            calls += "file ";
        else if (line.find("<" + itself + ">") != std::string::npos)
            calls += "folder ";
        else
            calls += line + " ";
    }
    EXPECT_EQ(calls, "file rename folder ");
    EXPECT_EQ(read_file(file), evaluated("Mario", "positivo"));
}

// A fault on the way to the results, made real by strace on the first call of its kind that
// touches the new file: the run says it, and the folder is as it was, the old file included.
struct ResultsFault {
    const char *what;
    std::string calls; // the calls of the kind that fails, once
};

void PrintTo(const ResultsFault &c, std::ostream *os)
{
    *os << c.what;
}

using ResultsFaults = testing::TestWithParam<ResultsFault>;

TEST_P(ResultsFaults, LeaveTheFolderAsItWas)
{
    SKIP_ON_WINDOWS("strace makes Wine's calls fail, not Windows'");
    const ResultsFault &c = GetParam();
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed, and it is what makes the call fail";
    TempFolder folder, elsewhere;
    // Students for several blocks, so that the writes after a failed one succeed.
    std::string students;
    for (int i = 0; i < 5000; ++i)
        students += "Studente" + std::to_string(i) + " 14\n";
    const std::string classe = elsewhere.write("classe.csv", students);
    const std::string file = folder.write("risultati.txt", "vecchi risultati\n");
    const std::vector<std::string> arguments{classe, "--risultati", file};
    const auto before = folder.entries();
    // Which call of its kind it is, counted in a run where none fails, whose results then go.
    const std::vector<std::string> calls = traced(c.calls, arguments).lines;
    size_t which = 0;
    while (which < calls.size() && calls[which].find(".valutazione-") == std::string::npos)
        ++which;
    ASSERT_LT(which, calls.size()) << c.what;
    folder.write("risultati.txt", "vecchi risultati\n");

    const Traced failed =
        traced(c.calls, arguments, c.calls + ":error=EIO:when=" + std::to_string(which + 1));
    size_t injected = 0;
    for (const std::string &line : failed.lines)
        injected += line.find("(INJECTED)") != std::string::npos;
    EXPECT_EQ(injected, 1u) << c.what;
    EXPECT_EQ(failed.result.err, "valutazione: " + file + ": errore di scrittura\n") << c.what;
    EXPECT_EQ(failed.result.exit_code, 1) << c.what;
    EXPECT_EQ(folder.entries(), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultsFaults,
                         testing::Values(ResultsFault{"a write that fails once", "write"},
                                         ResultsFault{"a failed close", "close"},
                                         ResultsFault{"a failed synchronisation", "fsync"},
                                         ResultsFault{"a failed rename", "renameat,renameat2"}),
                         name_of<ResultsFault>);

// A class file whose read fails once results have begun to be written leaves the folder as it
// was, and the run names the class file. strace makes a read of the class file fail, late enough
// that blocks of results have gone to the new file.
TEST(ResultsFileEdges, AFailedReadOfTheClassLeavesTheFolderAsItWas)
{
    SKIP_ON_WINDOWS("strace makes Wine's calls fail, not Windows'");
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed, and it is what makes the call fail";
    TempFolder folder, elsewhere;
    std::string students;
    for (int i = 0; i < 20000; ++i)
        students += "Studente" + std::to_string(i) + " 14\n";
    const std::string classe = elsewhere.write("classe.csv", students);
    const std::string file = folder.write("risultati.txt", "vecchi risultati\n");
    const auto before = folder.entries();
    const Result r =
        Process([] { setenv("ASAN_OPTIONS", "detect_leaks=0", 1); }, Process::Mode::Pipes,
                {"strace", "-qq", "-o", "/dev/null", "-P", classe, "-e", "trace=read", "-e",
                 "inject=read:error=EIO:when=6", Program, "--classe", classe, "--risultati", file})
            .finish();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "valutazione: " + classe + ": errore di lettura\n");
    EXPECT_EQ(r.exit_code, 1);
    // The sentences written before the fault would make a long message of a failure.
    EXPECT_TRUE(folder.entries() == before);
}

// Options that are given twice, or without their word, are refused before anything is read or
// made.
TEST(ResultsFileEdges, ASecondResultsFileOrAnEmptyColumnIsRefused)
{
    TempFolder folder;
    const std::string a = folder / "a.txt", b = folder / "b.txt";
    const struct {
        std::vector<std::string> arguments;
        std::string refused;
    } runs[] = {
        {{"--classe", "--risultati", a, "--risultati", b}, "--risultati"},
        {{"--classe", "--risultati", a, "--colonna", ""}, "--colonna"},
        {{"--classe", "--colonna", "", "--risultati", a}, "--colonna"},
    };
    for (const auto &run : runs) {
        Result r = run_with_arguments(run.arguments);
        EXPECT_EQ(r.out, "") << run.refused;
        EXPECT_EQ(r.err, unknown(run.refused)) << run.refused;
        EXPECT_EQ(r.exit_code, 2) << run.refused;
        EXPECT_TRUE(folder.entries().empty()) << run.refused;
    }
}

#define SKIP_UNLESS_WINDOWS()                                                                      \
    if (!Windows)                                                                                  \
    GTEST_SKIP() << "Windows' own"

// Windows takes a device's name, with any extension, for the device: results written there would
// go to the console, to nothing or to a port.
TEST(ResultsFileEdges, OnWindowsADeviceIsNoFile)
{
    SKIP_UNLESS_WINDOWS();
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string dir = folder / "";
    for (const char *name : {"CON", "NUL", "con.csv", "AUX.txt", "COM1", "LPT1.txt"}) {
        Result r = run_class({"classe.csv", "--risultati", name}, {}, [dir] {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
        });
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "valutazione: "s + name + ": non è un file\n") << name;
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_EQ(folder.entries().size(), 1u) << name;
    }
}

// A results file that a spreadsheet still shows is held open there, and cannot be replaced until
// it is closed: the run says so, before it reads anything. Wine has no spreadsheet, but its
// Command Prompt holds a file that it gives as a program's input as a spreadsheet holds one,
// shared for reading only, for as long as the commands given it (here ping, which waits) run.
TEST(ResultsFileEdges, OnWindowsAFileOpenInAnotherProgramIsSaid)
{
    SKIP_UNLESS_WINDOWS();
    TempFolder folder;
    const std::string classe = folder.write("classe.csv", "Mario 14\n");
    const std::string file = folder.write("risultati.txt", "vecchi risultati\n");
    const std::string dir = folder / "";
    const auto here = [dir] {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
    };
    // cmd opens the redirections in their order, so once aperto.txt is there the results file is
    // held.
    Process holder(here, Process::Mode::Pipes,
                   {"wine", "cmd", "/c", "ping -n 60 127.0.0.1 < risultati.txt > aperto.txt"});
    for (int i = 0; i < 30000 && folder.entries().count("aperto.txt") == 0; ++i)
        usleep(1000);
    ASSERT_EQ(folder.entries().count("aperto.txt"), 1u);
    const auto before = folder.entries();
    Result r = run_class({"classe.csv", "--risultati", "risultati.txt"}, "Mario 14\n", here);
    EXPECT_EQ(r.err, "valutazione: risultati.txt: è aperto in un altro programma: chiuderlo e "
                     "riprovare\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(folder.entries(), before);
}
} // namespace
