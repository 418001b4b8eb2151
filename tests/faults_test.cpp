// Broken streams and exhausted resources: what the program says, and how it ends, when it cannot
// read, write or get memory.

#include "harness.hpp"

namespace
{

struct Breakage {
    const char *what;
    std::string input;
    Prepare prepare;
    std::string out;
    std::string err;
    const char *not_on_windows = nullptr;     // why the row has no meaning there
    const char *not_under_valgrind = nullptr; // why the row cannot run there
};

using BrokenStream = testing::TestWithParam<Breakage>;

void PrintTo(const Breakage &f, std::ostream *os)
{
    *os << f.what;
}

TEST_P(BrokenStream, SaysWhatFailedAndExitsOne)
{
    const Breakage &f = GetParam();
    if (f.not_on_windows != nullptr)
        SKIP_ON_WINDOWS(f.not_on_windows);
    if (f.not_under_valgrind != nullptr)
        SKIP_UNDER_VALGRIND(f.not_under_valgrind);
    Result r = run_program(f.input, f.prepare);
    EXPECT_EQ(r.out, f.out) << f.what;
    EXPECT_EQ(r.err, f.err) << f.what;
    EXPECT_EQ(r.exit_code, 1) << f.what;
}

const char *const NonBlocking = "Wine ignores O_NONBLOCK on the descriptors it inherits";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStream,
    testing::Values(
        Breakage{"full device", "Mario 14\n", [] { redirect(1, "/dev/full", O_WRONLY); }, "",
                 WriteError},
        Breakage{"closed standard output", "Mario 14\n", [] { close(1); }, "", WriteError},
        Breakage{"reader gone, SIGPIPE ignored", "Mario 14\n",
                 [] {
                     orphan_output();
                     std::signal(SIGPIPE, SIG_IGN);
                 },
                 "", WriteError},
        Breakage{"directory as standard input", "", [] { redirect(0, "/", O_RDONLY); },
                 "Nome dello studente: ", ReadError},
        Breakage{"closed standard input", "", [] { close(0); }, "Nome dello studente: ", ReadError},
        Breakage{"non-blocking input that would block", "", input_held_open("", true),
                 "Nome dello studente: ", ReadError, NonBlocking},
        Breakage{"read fails at the score", "", input_held_open("Mario\n", true), BothPrompts,
                 ReadError, NonBlocking},
        Breakage{"second prompt cut short with input still to come", "",
                 [] {
                     output_limited_to(30)();
                     input_held_open("Mario\n", false)();
                 },
                 "", WriteError, nullptr, LimitBindsValgrind},
        Breakage{"full device with input still to come", "",
                 [] {
                     redirect(1, "/dev/full", O_WRONLY);
                     input_held_open("", false)();
                 },
                 "", WriteError},
        Breakage{"non-blocking output that would block", "Mario 14\n", output_that_would_block, "",
                 WriteError, NonBlocking}),
    name_of<Breakage>);

TEST(Failure, ReaderGoneEndsTheProgramBySigpipe)
{
    SKIP_ON_WINDOWS("there is no SIGPIPE, and the write error is reported instead");
    Result r = run_program("Mario 14\n", orphan_output);
    EXPECT_EQ(r.term_signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
}

// The prompts fit under the file size limit but the sentence does not, so the output is lost
// only at its very end.
TEST(Failure, SentenceCutByFileSizeLimitIsAWriteError)
{
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    TempFile out;
    Result r = run_program("Mario 14\n", [&out] {
        dup2(out.fd(), 1);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{50, 50};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(out.contents(), sentence("Mario", "positivo").substr(0, 50));
    EXPECT_EQ(r.err, WriteError);
    EXPECT_EQ(r.exit_code, 1);
}

// Some file systems report a lost write only when the file is closed. strace makes the close of
// standard output fail the way such a file system does.
TEST(Failure, FailedCloseOfStandardOutputIsAWriteError)
{
    SKIP_ON_WINDOWS("Wine drops the errors of close");
    if (Process({}, Process::Mode::Pipes, {"strace", "-V"}).finish().exit_code == 127)
        GTEST_SKIP() << "strace is not installed, and it is what makes the close fail";
    TempFile out;
    auto prepare = [&out] {
        dup2(out.fd(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // LeakSanitizer cannot run under ptrace
    };
    Result r = Process(prepare, Process::Mode::Pipes,
                       {"strace", "-qq", "-o", "/dev/null", "-P", out.path(), "-e", "trace=close",
                        "-e", "inject=close:error=EIO", Program})
                   .finish("Mario 14\n");
    EXPECT_EQ(out.contents(), sentence("Mario", "positivo"));
    EXPECT_EQ(r.err, WriteError);
    EXPECT_EQ(r.exit_code, 1);
}

// Once the program has closed stdout, the runtime's flush at exit must not reach the closed FILE:
// that is undefined behaviour, which glibc forgives and another C library need not. The preloaded
// library reports on standard error every stdio call that names stdout after its fclose.
TEST(Failure, NothingTouchesStandardOutputOnceItIsClosed)
{
    SKIP_ON_WINDOWS("a preloaded library reaches Wine, not the program's C runtime");
    SKIP_UNDER_QEMU("a library of this machine cannot be preloaded into the emulated program");
    Result r = run_program("Mario 14\n", [] {
        setenv("LD_PRELOAD", STDOUT_AFTER_CLOSE_PATH, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    });
    EXPECT_EQ(r.out, sentence("Mario", "positivo"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// The name is held whole while it is read, so a long one runs out of memory; the score is read
// digit by digit and needs none.
TEST(Failure, AddressSpaceLimitStopsALongNameButNotALongScore)
{
    SKIP_ON_WINDOWS(WineAddressSpace);
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    SKIP_UNDER_QEMU(LimitBindsQemu);
    if (ProgramUsesAddressSanitizer())
        GTEST_SKIP() << "the program is built with AddressSanitizer";
    const std::string digits(64 << 20, '1');
    const struct {
        const char *what;
        std::string input;
        std::string out;
        std::string err;
        int exit_code;
    } cases[] = {{"a name", digits + " 14\n", "Nome dello studente: ", MemoryError, 1},
                 {"a score", "Mario " + digits + "\n", sentence("Mario", "positivo"), "", 0}};
    for (const auto &c : cases) {
        Result r = run_program(c.input, [] {
            rlimit limit{32 << 20, 32 << 20};
            setrlimit(RLIMIT_AS, &limit);
        });
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

struct Limit {
    const char *what;
    int resource;
    rlim_t step_kib; // while looking for the smallest limit at which the program starts
};

struct Student {
    const char *what;
    std::string input;
    std::string name;
};

void PrintTo(const Limit &l, std::ostream *os)
{
    *os << l.what;
}

void PrintTo(const Student &s, std::ostream *os)
{
    *os << s.what;
}

using Tight = std::tuple<Limit, Student, bool>; // the limit, the input, output to /dev/full

using MemoryLimit = testing::TestWithParam<Tight>;

// Just above the smallest limit at which the runtime loads, memory runs out at every step of the
// dialogue in turn. Each of those runs must still end in the whole sentence or in one of the
// messages, never in a signal.
TEST_P(MemoryLimit, EveryRunThatStartsEndsInTheSentenceOrAMessage)
{
    SKIP_ON_WINDOWS(WineAddressSpace);
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    SKIP_UNDER_QEMU(LimitBindsQemu);
    if (ProgramUsesAddressSanitizer())
        GTEST_SKIP() << "the program is built with AddressSanitizer";
    const auto &[limit, student, full] = GetParam();
    const std::string whole = sentence(student.name, "positivo");
    auto run_under = [&limit = limit, &student = student](rlim_t kib, bool to_full) {
        return run_program(student.input, [&limit, kib, to_full] {
            if (to_full)
                redirect(1, "/dev/full", O_WRONLY);
            rlimit r{kib << 10, kib << 10};
            setrlimit(limit.resource, &r);
        });
    };

    // Far below, the kernel cannot even start the program; then the dynamic loader cannot map
    // the libraries and exits with 127. The first limit that shows a prompt is the start.
    rlim_t loader = 0, start = 0;
    for (rlim_t kib = limit.step_kib; start == 0 && kib < (256 << 10); kib += limit.step_kib) {
        Result r = run_under(kib, false);
        if (r.exit_code == 127)
            loader = kib;
        if (!r.out.empty())
            start = kib;
    }
    ASSERT_NE(start, 0u) << "the program started under no limit up to 256 MiB";
    ASSERT_NE(loader, 0u) << "no limit below " << start << " KiB stopped the loader";

    for (rlim_t kib = loader; kib <= start + 1024; kib += 4) {
        Result r = run_under(kib, full);
        bool loaded = !(r.exit_code == 127 && r.out.empty());
        bool sentence_out = !full && r.exit_code == 0 && r.out == whole && r.err.empty();
        bool said = r.exit_code == 1 && (r.err == MemoryError || r.err == WriteError) &&
                    whole.compare(0, r.out.size(), r.out) == 0;
        if (loaded && !sentence_out && !said) {
            ADD_FAILURE() << "at " << kib << " KiB: exit " << r.exit_code << ", signal "
                          << r.term_signal << ", stdout: " << r.out << ", stderr: " << r.err;
            break;
        }
    }
}

std::string name_of_tight(const testing::TestParamInfo<Tight> &info)
{
    const auto &[limit, student, full] = info.param;
    return test_name(std::string(limit.what) + " " + student.what +
                     (full ? " to a full device" : " to a pipe"));
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, MemoryLimit,
    testing::Combine(
        testing::Values(Limit{"address space", RLIMIT_AS, 64},
                        Limit{"data segment", RLIMIT_DATA, 16}),
        testing::Values(Student{"short name", "Mario 14\n", "Mario"},
                        // One byte past the 15 that libstdc++ holds inside the string itself,
                        // so the name is the first to need memory of its own.
                        Student{"name of 16 bytes", "Mariangela_Rossi 14\n", "Mariangela_Rossi"},
                        Student{"long score", "Mario 123456789012345678901234\n", "Mario"}),
        testing::Bool()),
    name_of_tight);

// A whole class: one student a line, from a file or standard input, with no prompts.

// Once a sentence or a message cannot be written, the run stops, however much input is left.
TEST(ClassMode, AWriteErrorStopsTheRunAtOnce)
{
    const struct {
        const char *what;
        std::string input; // a shell command's output when it begins with |
        std::string err;
    } cases[] = {
        {"an endless class", "|yes 'Mario 14'", WriteError},
        {"an endless class of messages", "|(echo Mario 14; yes Zoe)", WriteError},
        {"a message after a sentence that was not written", "Mario 14\nZoe\n", WriteError},
        {"a sentence after a message", "Mario\nLuca 14\n",
         line_error(1, "manca il punteggio") + WriteError},
    };
    for (const auto &c : cases) {
        Result r;
        if (c.input[0] == '|') {
            const std::string command = c.input.substr(1) + " | \"$0\" --classe >/dev/full";
            r = Process({}, Process::Mode::Pipes, {"sh", "-c", command, Program}).finish();
        } else {
            r = run_class({}, c.input, [] { redirect(1, "/dev/full", O_WRONLY); });
        }
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what;
    }
}

// A class whose sentences do not all fit ends at the first that is lost, and says so.
TEST(ClassMode, WriteErrorEndsTheRun)
{
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    // The limit falls ten bytes into the second sentence, whose line end is CR LF on Windows.
    const std::string input = "Mario 14\nAnna 5\nLuca 9\n";
    const size_t first = evaluated("Mario", "positivo").size();
    const rlim_t limit = first + (Windows ? 1 : 0) + 10;
    TempFile out;
    Result r = run_class({}, input, [&out, limit] {
        dup2(out.fd(), 1);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit bytes{limit, limit};
        setrlimit(RLIMIT_FSIZE, &bytes);
    });
    EXPECT_EQ(out.contents(), Threes.substr(0, first + 10));
    EXPECT_EQ(r.err, WriteError);
    EXPECT_EQ(r.exit_code, 1);

    r = run_class({}, input, [] { redirect(1, "/dev/full", O_WRONLY); });
    EXPECT_EQ(r.err, WriteError);
    EXPECT_EQ(r.exit_code, 1);
}

TEST(ClassMode, ReadErrorEndsTheRun)
{
    Result r = run_class({}, {}, [] { redirect(0, "/", O_RDONLY); });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ReadError);
    EXPECT_EQ(r.exit_code, 1);
}

// A read that fails after some lines ends the run, and what those lines gave comes first; the
// line it cut short gives nothing.
TEST(ClassMode, ReadErrorAfterSomeLinesComesAfterTheirSentences)
{
    SKIP_ON_WINDOWS(NonBlocking);
    TempFile out;
    Result r = run_class({}, {}, [&out] {
        input_held_open("Mario 14\nLuca 9", true)();
        dup2(out.fd(), 1);
        dup2(out.fd(), 2);
    });
    EXPECT_EQ(out.contents(), evaluated("Mario", "positivo") + ReadError);
    EXPECT_EQ(r.exit_code, 1);
}

// A class is read a line at a time, so its memory is that of its longest line, however many
// students it has: a class far larger than the address space allowed is evaluated whole.
TEST(ClassMode, MemoryDoesNotGrowWithTheClass)
{
    SKIP_ON_WINDOWS(WineAddressSpace);
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    SKIP_UNDER_QEMU(LimitBindsQemu);
    if (ProgramUsesAddressSanitizer())
        GTEST_SKIP() << "the program is built with AddressSanitizer";
    std::string input;
    for (int i = 0; i < (64 << 20) / 16; ++i)
        input += "Maria Grazia 14\n";
    Result r = run_class({}, input, [] {
        redirect(1, "/dev/null", O_WRONLY);
        rlimit limit{32 << 20, 32 << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// What is read before the first row with text is read again from the file, not held: rows that
// fill more than the memory allowed before the header cost none.
TEST(ClassMode, RowsBeforeTheFirstWithTextTakeNoMemoryInAFile)
{
    SKIP_ON_WINDOWS(WineAddressSpace);
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    SKIP_UNDER_QEMU(LimitBindsQemu);
    if (ProgramUsesAddressSanitizer())
        GTEST_SKIP() << "the program is built with AddressSanitizer";
    TempFile file(std::string(64 << 20, '\n') + "Nome;Punti\nMario;14\n");
    Result r = run_class({file.path()}, {}, [] {
        rlimit limit{32 << 20, 32 << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.out, evaluated("Mario", "positivo"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// A line too long for the memory allowed ends the run, after the sentences of the lines before it.
TEST(ClassMode, ALineBeyondMemoryEndsTheRunAfterTheSentencesBeforeIt)
{
    SKIP_ON_WINDOWS(WineAddressSpace);
    SKIP_UNDER_VALGRIND(LimitBindsValgrind);
    SKIP_UNDER_QEMU(LimitBindsQemu);
    if (ProgramUsesAddressSanitizer())
        GTEST_SKIP() << "the program is built with AddressSanitizer";
    TempFile out;
    Result r = run_class({}, "Mario 14\n" + std::string(64 << 20, 'x') + " 9\n", [&out] {
        dup2(out.fd(), 1);
        dup2(out.fd(), 2);
        rlimit limit{32 << 20, 32 << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(out.contents(), evaluated("Mario", "positivo") + MemoryError);
    EXPECT_EQ(r.exit_code, 1);
}

// On Linux the class is a module of the program's own, beside it in the build. Without it the
// dialogue runs as ever, and a class says what is missing, with status 1.
TEST(Failure, WithoutItsModuleTheProgramStillHoldsTheDialogue)
{
    const std::string program = Program;
    const std::string modulo =
        program.substr(0, program.find_last_of('/') + 1) + "valutazione-classe.so";
    if (access(modulo.c_str(), F_OK) != 0)
        GTEST_SKIP() << "the program under test has no module beside it";
    TempFolder folder;
    const std::string alone = folder / "valutazione";
    {
        std::ifstream from(program, std::ios::binary);
        std::ofstream(alone, std::ios::binary) << from.rdbuf();
    }
    ASSERT_EQ(chmod(alone.c_str(), 0755), 0);

    Result r = Process({}, Process::Mode::Pipes, {alone}).finish("Mario 14\n");
    EXPECT_EQ(r.out, sentence("Mario", "positivo"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);

    r = Process({}, Process::Mode::Pipes, {alone, "--classe"}).finish("Mario 14\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "valutazione: impossibile caricare valutazione-classe.so, la parte che valuta "
                     "le classi: reinstallare il programma\n");
    EXPECT_EQ(r.exit_code, 1);
}

// ---------------------------------------------------------------------------------------------
// File names, results saved by the program itself, and the Windows console.

} // namespace
