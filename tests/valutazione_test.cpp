// Black-box tests: each test starts the built program, gives it real bytes on standard input
// and compares the exact bytes it writes and how it ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <linux/capability.h>
#include <map>
#include <ostream>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{

// The program under test: the one built beside the tests, unless VALUTAZIONE_PROGRAM names
// another, such as a build on another standard library or an installed binary.
const char *const Program = [] {
    const char *named = std::getenv("VALUTAZIONE_PROGRAM");
    return named != nullptr && *named != '\0' ? named : VALUTAZIONE_PATH;
}();

// VALUTAZIONE_TARGET=windows says that the program under test is a Windows one, run under Wine
// through a wrapper such as tests/wine.
const bool Windows = [] {
    const char *target = std::getenv("VALUTAZIONE_TARGET");
    return target != nullptr && std::string_view(target) == "windows";
}();

// Skips a test that has no meaning for a Windows program, or cannot be set up under Wine.
#define SKIP_ON_WINDOWS(reason)                                                                    \
    if (Windows)                                                                                   \
    GTEST_SKIP() << "Windows: " << (reason)

// tests/valgrind runs the program under memcheck, and the suite knows that wrapper by its name.
const bool UnderValgrind = [] {
    const std::string_view path = Program;
    return path.substr(path.find_last_of('/') + 1) == "valgrind";
}();

// Skips a test that cannot run under valgrind.
#define SKIP_UNDER_VALGRIND(reason)                                                                \
    if (UnderValgrind)                                                                             \
    GTEST_SKIP() << "valgrind: " << (reason)

// A limit set between fork and exec binds valgrind, which runs in the program's process.
const char *const LimitBindsValgrind =
    "the limit would bind valgrind too, which needs far more memory than the program and may "
    "write files of its own";

// tests/qemu runs a program built for another architecture under qemu-user, and the suite knows
// that wrapper by its name too.
const bool UnderQemu = [] {
    const std::string_view path = Program;
    return path.substr(path.find_last_of('/') + 1) == "qemu";
}();

// Skips a test that cannot run under qemu.
#define SKIP_UNDER_QEMU(reason)                                                                    \
    if (UnderQemu)                                                                                 \
    GTEST_SKIP() << "qemu: " << (reason)

// qemu-user too runs in the program's process, and maps 128 MiB for the code it translates before
// the program starts.
const char *const LimitBindsQemu =
    "the limit would bind qemu, which needs far more memory than the program";

// What a program writes as text, with its line ends as this suite compares them. A Windows
// program ends its lines with CR LF; each must, and the CR is taken off.
std::string text(std::string written)
{
    if (!Windows)
        return written;
    std::string plain;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n')
            continue;
        if (written[i] == '\n' && (i == 0 || written[i - 1] != '\r'))
            ADD_FAILURE() << "a line end without CR at byte " << i << " of: " << written;
        plain += written[i];
    }
    return plain;
}

// A generous bound that only keeps a program which waits for input it was never sent from
// hanging the suite. Nothing here measures speed.
constexpr int HangGuardMs = 30000;

// Far more than any run writes, so that a program which writes without end is stopped in
// seconds rather than when ctest gives up on it.
constexpr std::size_t OutputLimit = 4 << 20;

// Says that a run wrote too much, and keeps only the beginning, which is enough to tell what it
// was writing and short enough to be read in a failure.
void stop_collecting(std::initializer_list<std::string *> streams)
{
    ADD_FAILURE() << "the program wrote more than " << (OutputLimit >> 20)
                  << " MiB and was stopped; only the first KiB of each stream is kept";
    for (std::string *written : streams)
        written->resize(std::min<std::size_t>(written->size(), 1024));
}

struct Result {
    std::string out;
    std::string err;
    int exit_code = -1;  // when the program exited
    int term_signal = 0; // when a signal ended it
};

// Runs in the child between fork and exec, after the standard streams are in place.
using Prepare = std::function<void()>;

class Process
{
  public:
    enum class Mode { Pipes, Terminal };

    explicit Process(const Prepare &prepare = {}, Mode mode = Mode::Pipes,
                     std::vector<std::string> command = {Program})
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
        std::string slave_name;
        if (mode == Mode::Pipes) {
            if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
                std::abort();
        } else {
            out[0] = posix_openpt(O_RDWR | O_NOCTTY);
            if (out[0] < 0 || grantpt(out[0]) != 0 || unlockpt(out[0]) != 0)
                std::abort();
            slave_name = ptsname(out[0]);
        }

        std::vector<char *> argv;
        for (std::string &word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        pid_ = fork();
        if (pid_ < 0)
            std::abort();
        if (pid_ == 0) {
            // The program, and whatever it starts, such as strace's tracee, form a group that
            // the suite stops as one. The program also ends with the suite, should ctest stop
            // the suite at its timeout.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (mode == Mode::Pipes) {
                setpgid(0, 0);
                dup2(in[0], 0);
                dup2(out[1], 1);
                dup2(err[1], 2);
                for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
                    close(fd);
            } else {
                setsid();
                int slave = open(slave_name.c_str(), O_RDWR);
                close(out[0]);
                for (int fd : {0, 1, 2})
                    dup2(slave, fd);
                close(slave);
            }
            std::signal(SIGPIPE, SIG_DFL);
            if (prepare)
                prepare();
            execvp(argv[0], argv.data());
            _exit(127);
        }

        if (mode == Mode::Pipes) {
            close(in[0]);
            close(out[1]);
            close(err[1]);
            in_ = in[1];
            out_ = out[0];
            err_ = err[0];
        } else {
            in_ = dup(out[0]);
            out_ = out[0];
        }
    }

    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    ~Process()
    {
        for (int fd : {in_, out_, err_})
            if (fd >= 0)
                close(fd);
        if (pid_ > 0) {
            stop();
            waitpid(pid_, nullptr, 0);
        }
    }

    // Writes to the program's input; a program that has stopped reading is not an error.
    void send(std::string_view data)
    {
        while (!data.empty()) {
            ssize_t n = write(in_, data.data(), data.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            data.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Reads standard output until what was read satisfies done, and returns it all.
    std::string read_until(const std::function<bool(const std::string &)> &done)
    {
        std::string seen;
        while (!done(seen)) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, HangGuardMs) <= 0) {
                ADD_FAILURE() << "no output for " << HangGuardMs << " ms";
                break;
            }
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                break;
            seen.append(buf, static_cast<size_t>(n));
            if (seen.size() > OutputLimit) {
                stop_collecting({&seen});
                break;
            }
        }
        return seen;
    }

    // Reads standard output until it ends with the marker. Everything read so far is returned,
    // so a marker that never comes shows up as a failed comparison.
    std::string read_until(std::string_view marker)
    {
        return read_until([marker](const std::string &seen) {
            return seen.size() >= marker.size() &&
                   seen.compare(seen.size() - marker.size(), marker.size(), marker) == 0;
        });
    }

    // Sends the input while collecting both outputs, closes the input, then waits for the end.
    Result finish(std::string_view input = {})
    {
        Result r;
        std::vector<pollfd> fds;
        if (in_ >= 0 && !input.empty())
            fcntl(in_, F_SETFL, O_NONBLOCK);
        for (bool stopped = false; !stopped;) {
            fds.clear();
            if (in_ >= 0 && !input.empty())
                fds.push_back({in_, POLLOUT, 0});
            else
                close_input();
            for (int fd : {out_, err_})
                if (fd >= 0)
                    fds.push_back({fd, POLLIN, 0});
            if (fds.empty())
                break;
            if (poll(fds.data(), fds.size(), HangGuardMs) <= 0) {
                ADD_FAILURE() << "no progress for " << HangGuardMs << " ms";
                stop();
                break;
            }
            for (const pollfd &p : fds) {
                if (p.revents == 0)
                    continue;
                if (p.fd == in_) {
                    ssize_t n = write(in_, input.data(), input.size());
                    if (n > 0)
                        input.remove_prefix(static_cast<size_t>(n));
                    else if (errno != EAGAIN && errno != EINTR)
                        input = {};
                    continue;
                }
                char buf[65536];
                ssize_t n = read(p.fd, buf, sizeof buf);
                if (n > 0) {
                    (p.fd == out_ ? r.out : r.err).append(buf, static_cast<size_t>(n));
                    if (r.out.size() + r.err.size() > OutputLimit) {
                        stop_collecting({&r.out, &r.err});
                        stop();
                        stopped = true;
                        break;
                    }
                } else if (n == 0 || errno != EINTR) {
                    // A terminal reports EIO once the program has closed its side.
                    close(p.fd);
                    (p.fd == out_ ? out_ : err_) = -1;
                }
            }
        }
        r.out = text(std::move(r.out));
        r.err = text(std::move(r.err));
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFEXITED(status))
            r.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            r.term_signal = WTERMSIG(status);
        return r;
    }

    // Sends a signal to the program alone.
    void signal(int number)
    {
        kill(pid_, number);
    }

  private:
    // Stops the program and whatever it started; before the program has made its group, there
    // is only the program.
    void stop()
    {
        if (kill(-pid_, SIGKILL) != 0)
            kill(pid_, SIGKILL);
    }

    void close_input()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
};

Result run_program(std::string_view input, const Prepare &prepare = {})
{
    return Process(prepare).finish(input);
}

const std::string BothPrompts = "Nome dello studente: Punti totalizzati: ";
const std::string WriteError = "valutazione: errore di scrittura\n";
const std::string ReadError = "valutazione: errore di lettura\n";

// The sentence for one student, as a class gives it; the program writes a space after the word.
std::string evaluated(const std::string &name, const std::string &word)
{
    return "Lo studente " + name + " ha conseguito il risultato: " + word + " \n";
}

// The whole output of the dialogue for one student.
std::string sentence(const std::string &name, const std::string &word)
{
    return BothPrompts + evaluated(name, word);
}

// A regular file for one test, removed when the test ends.
class TempFile
{
  public:
    explicit TempFile(std::string_view contents = {})
        : path_(testing::TempDir() + "valutazione-test-XXXXXX"), fd_(mkstemp(path_.data()))
    {
        if (fd_ < 0 ||
            write(fd_, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
            std::abort();
        lseek(fd_, 0, SEEK_SET);
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        close(fd_);
        unlink(path_.c_str());
    }

    const std::string &path() const
    {
        return path_;
    }
    // One open file description: every process that inherits it shares its offset.
    int fd() const
    {
        return fd_;
    }
    std::string contents() const
    {
        std::string all(1 << 16, '\0');
        ssize_t n = pread(fd_, all.data(), all.size(), 0);
        all.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text(std::move(all));
    }

  private:
    std::string path_;
    int fd_;
};

// Replaces a standard stream in the child with a file opened by path.
void redirect(int fd, const char *path, int flags)
{
    int opened = open(path, flags);
    dup2(opened, fd);
    close(opened);
}

// Makes the child's standard output a pipe whose reader has already gone.
void orphan_output()
{
    int fds[2];
    if (pipe(fds) == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
    }
}

// Makes standard input a pipe that holds only the given bytes and whose writer stays open, so
// that a further read waits or, when nonblocking is set, fails.
Prepare input_held_open(std::string contents, bool nonblocking)
{
    return [contents, nonblocking] {
        int fds[2];
        if (pipe(fds) == 0 && write(fds[1], contents.data(), contents.size()) ==
                                  static_cast<ssize_t>(contents.size())) {
            if (nonblocking)
                fcntl(fds[0], F_SETFL, O_NONBLOCK);
            dup2(fds[0], 0);
        }
    };
}

// Makes standard output a regular file that cannot grow past the given size, so that a write
// beyond it fails; SIGXFSZ is ignored, so that the failure is the program's to report.
Prepare output_limited_to(rlim_t bytes)
{
    return [bytes] {
        FILE *file = std::tmpfile();
        if (file != nullptr)
            dup2(fileno(file), 1);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// Makes standard output a full pipe that would block: its reader stays open, and it writes
// without waiting.
void output_that_would_block()
{
    int fds[2];
    if (pipe(fds) == 0) {
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        char block[4096] = {};
        while (write(fds[1], block, sizeof block) > 0) {
        }
        while (write(fds[1], block, 1) > 0) {
        }
        dup2(fds[1], 1);
    }
}

TEST(Dialogue, WritesTheWholeTranscriptByteForByte)
{
    Result r = run_program("Mario 14\n");
    EXPECT_EQ(r.out, "Nome dello studente: Punti totalizzati: "
                     "Lo studente Mario ha conseguito il risultato: positivo \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// Makes a description fit to name a test in ctest's listing.
std::string test_name(std::string description)
{
    for (char &c : description)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return description;
}

std::string test_upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Names a parameterised test after its description.
template <typename Param> std::string name_of(const testing::TestParamInfo<Param> &info)
{
    return test_name(info.param.what);
}

struct Score {
    const char *what;
    std::string score; // what follows the name Mario on the line
    const char *word;
};

using Evaluation = testing::TestWithParam<Score>;

void PrintTo(const Score &c, std::ostream *os)
{
    *os << c.what;
}

TEST_P(Evaluation, WritesTheSentenceAndExitsZero)
{
    const Score &c = GetParam();
    Result r = run_program("Mario " + c.score + "\n");
    EXPECT_EQ(r.out, sentence("Mario", c.word)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.exit_code, 0) << c.what;
}

// Halfway between 6 and the next float: a tie, which rounds to 6, the even one.
const std::string HalfwayAbove6 = "6.0000002384185791015625";

const Score Scores[] = {
    Score{"lower threshold", "6", "negativo"},
    Score{"rounds to 6 in single precision", "6.0000002", "negativo"},
    Score{"next float above 6", "6.0000005", "incerto"},
    Score{"rounded once, to the float above 6", "6.0000002384185792", "incerto"},
    Score{"halfway above 6 rounds to even", HalfwayAbove6, "negativo"},
    Score{"a digit far past halfway above 6", HalfwayAbove6 + std::string(200, '0') + "1",
          "incerto"},
    Score{"zeros far past halfway above 6", HalfwayAbove6 + std::string(200, '0'), "negativo"},
    Score{"between the thresholds", "6.5", "incerto"},
    Score{"upper threshold", "13", "incerto"},
    Score{"rounds to 13 in single precision", "13.0000001", "incerto"},
    Score{"next float above 13", "13.000001", "positivo"},
    Score{"above the upper threshold", "13.5", "positivo"},
    Score{"zero", "0", "negativo"},
    Score{"between 0 and 1", "0.7", "negativo"},
    Score{"a whole number of eight digits", "12345678", "positivo"},
    Score{"negative", "-20", "negativo"},
    Score{"explicit plus sign", "+30", "positivo"},
    Score{"sign apart from its digits is no number", "+ 30", "negativo"},
    Score{"decimal comma cuts 6,5 to 6", "6,5", "negativo"},
    Score{"decimal comma cuts 13,5 to 13", "13,5", "incerto"},
    Score{"exponent", "1.4e1", "positivo"},
    Score{"signed upper-case exponent", "130E-1", "incerto"},
    Score{"exponent of two digits", "1e10", "positivo"},
    Score{"dangling exponent is no number", "14e", "negativo"},
    Score{"overflow keeps its sign", "1e40", "positivo"},
    Score{"exponent of twenty digits", "1e10000000000000000000", "positivo"},
    Score{"exponent beyond any integer", "1e99999999999999999999999", "positivo"},
    Score{"leading zeros make up for the exponent", "0." + std::string(19999, '0') + "7e20000",
          "incerto"},
    Score{"leading zeros make up for a six-digit exponent",
          "0." + std::string(100000, '0') + "7e100001", "incerto"},
    Score{"trailing zeros make up for the exponent", "7" + std::string(20000, '0') + "e-20000",
          "incerto"},
    Score{"negative overflow", "-1e40", "negativo"},
    Score{"letters are no number", "abc", "negativo"},
    Score{"number cut where it ends", "7abc", "incerto"},
    Score{"unit letters after the number", "13punti", "incerto"},
    Score{"letter after an exponent", "15e5x", "positivo"},
    Score{"second point ends the number", "6.5.9", "incerto"},
    Score{"second point cuts 13.0.5 to 13", "13.0.5", "incerto"},
    Score{"point after the exponent ends it", "1.3e1.5", "incerto"},
    Score{"point before any digit", ".7e1", "incerto"},
    Score{"signed dangling exponent", "14e+", "negativo"},
    Score{"infinity is no number", "inf", "negativo"},
    Score{"NaN is no number", "nan", "negativo"},
    Score{"hexadecimal is read as 0", "0x10", "negativo"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Evaluation, testing::ValuesIn(Scores), name_of<Score>);

struct Reading {
    const char *what;
    std::string input;
    std::string name;
    const char *word;
};

using Name = testing::TestWithParam<Reading>;

void PrintTo(const Reading &c, std::ostream *os)
{
    *os << c.what;
}

TEST_P(Name, WritesTheSentenceAndExitsZero)
{
    const Reading &c = GetParam();
    Result r = run_program(c.input);
    EXPECT_EQ(r.out, sentence(c.name, c.word)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.exit_code, 0) << c.what;
}

const std::string LongName(200000, 'x');

const Reading Readings[] = {
    Reading{"two-word name", "Mario Rossi\n14\n", "Mario", "negativo"},
    Reading{"blank lines and CRLF", "\r\n\nMario\r\n\r\n\n14\r\n", "Mario", "positivo"},
    Reading{"every whitespace character", " \t\v\fMario\t\v\f\r\n14", "Mario", "positivo"},
    Reading{"empty input", "", "", "negativo"},
    Reading{"input ends after the name", "Mario", "Mario", "negativo"},
    Reading{"bytes outside ASCII", "Nicol\xc3\xb2\xff\x80 14\n", "Nicol\xc3\xb2\xff\x80",
            "positivo"},
    Reading{"Ctrl-Z byte inside the name", "Ma\x1Arco 14\n", "Ma\x1Arco", "positivo"},
    Reading{"NUL byte inside the name", std::string("Ma\0rio 14\n", 10), std::string("Ma\0rio", 6),
            "positivo"},
    Reading{"name longer than any buffer", LongName + " 14\n", LongName, "positivo"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Name, testing::ValuesIn(Readings), name_of<Reading>);

struct Invocation {
    const char *what;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
};

using CommandLine = testing::TestWithParam<Invocation>;

void PrintTo(const Invocation &c, std::ostream *os)
{
    *os << c.what;
}

// Runs the program with arguments and a class file on standard input, and checks that none of the
// file was read.
Result run_with_arguments(const std::vector<std::string> &arguments, const Prepare &prepare = {})
{
    TempFile in("Mario 14\n");
    std::vector<std::string> command{Program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto setup = [&in, &prepare] {
        dup2(in.fd(), 0);
        if (prepare)
            prepare();
    };
    Result r = Process(setup, Process::Mode::Pipes, command).finish();
    EXPECT_EQ(lseek(in.fd(), 0, SEEK_CUR), 0) << "the program read its input";
    return r;
}

TEST_P(CommandLine, AnswersWithoutReadingTheInput)
{
    const Invocation &c = GetParam();
    Result r = run_with_arguments(c.arguments);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
}

std::string unknown(const std::string &argument)
{
    return "valutazione: argomento non riconosciuto \"" + argument +
           "\" (vedere valutazione --help)\n";
}

// A file named on its own is most likely a class, so the message says how to give one.
std::string unknown_file(const std::string &argument)
{
    return unknown(argument) + "valutazione: per una classe: valutazione --classe " + argument +
           "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        Invocation{"version",
                   {"--version"},
                   0,
                   "valutazione " VALUTAZIONE_VERSION
                   "\nLicenza MIT: software libero, fornito senza alcuna garanzia.\n",
                   ""},
        Invocation{
            "a file named without --classe", {"classe.txt"}, 2, "", unknown_file("classe.txt")},
        Invocation{"a short option", {"-h"}, 2, "", unknown("-h")},
        Invocation{"an empty argument", {""}, 2, "", unknown("")},
        Invocation{
            "help with a file after it", {"--help", "classe.txt"}, 2, "", unknown("classe.txt")},
        Invocation{"version with a file after it",
                   {"--version", "classe.txt"},
                   2,
                   "",
                   unknown("classe.txt")},
        Invocation{
            "a word that only begins like an option", {"--helpx"}, 2, "", unknown("--helpx")},
        Invocation{"two files", {"classe.txt", "altra.txt"}, 2, "", unknown_file("classe.txt")},
        Invocation{"a file name with a space",
                   {"la mia classe.txt"},
                   2,
                   "",
                   unknown("la mia classe.txt") +
                       "valutazione: per una classe: valutazione --classe \"la mia classe.txt\"\n"},
        Invocation{"a lone dash", {"-"}, 2, "", unknown("-")},
        Invocation{"two class files", {"--classe", "a.txt", "b.txt"}, 2, "", unknown("b.txt")},
        Invocation{"an option after --classe", {"--classe", "--help"}, 2, "", unknown("--help")},
        Invocation{"an empty class file name", {"--classe", ""}, 2, "", unknown("")},
        Invocation{"--csv without --classe", {"--csv", "classe.txt"}, 2, "", unknown("--csv")},
        Invocation{
            "--colonna without --classe", {"--colonna", "Punti"}, 2, "", unknown("--colonna")},
        Invocation{
            "--colonna without its name", {"--classe", "--colonna"}, 2, "", unknown("--colonna")},
        Invocation{"--risultati without its file",
                   {"--classe", "--csv", "--risultati"},
                   2,
                   "",
                   unknown("--risultati")},
        Invocation{"--csv twice", {"--classe", "--csv", "a.csv", "--csv"}, 2, "", unknown("--csv")},
        Invocation{"a second class file among the options",
                   {"--classe", "a.csv", "--colonna", "Punti", "b.csv"},
                   2,
                   "",
                   unknown("b.csv")}),
    name_of<Invocation>);

// An option whose answer cannot be written out.
struct LostAnswer {
    const char *what;
    std::vector<std::string> arguments;
    Prepare prepare;
    const char *not_under_valgrind = nullptr; // why the row cannot run there
};

using UnwrittenAnswer = testing::TestWithParam<LostAnswer>;

void PrintTo(const LostAnswer &c, std::ostream *os)
{
    *os << c.what;
}

TEST_P(UnwrittenAnswer, IsAWriteErrorAndExitsOne)
{
    const LostAnswer &c = GetParam();
    if (c.not_under_valgrind != nullptr)
        SKIP_UNDER_VALGRIND(c.not_under_valgrind);
    Result r = run_with_arguments(c.arguments, c.prepare);
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, WriteError) << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwrittenAnswer,
    testing::Values(LostAnswer{"version to a full device",
                               {"--version"},
                               [] { redirect(1, "/dev/full", O_WRONLY); }},
                    LostAnswer{"version to a file that fills up",
                               {"--version"},
                               output_limited_to(10),
                               LimitBindsValgrind},
                    LostAnswer{"help to a closed standard output", {"--help"}, [] { close(1); }}),
    name_of<LostAnswer>);

// The hint is a command to type: a name that its shell would split or expand is quoted as that
// shell needs it.
TEST(CommandLine, TheHintQuotesANameAsTheShellNeedsIt)
{
    const struct {
        std::string name, quoted, on_windows;
    } cases[] = {
        {"classe.txt", "classe.txt", "classe.txt"},
        {"la mia classe.txt", "\"la mia classe.txt\"", "\"la mia classe.txt\""},
        {"classe\t3A.txt", "\"classe\t3A.txt\"", "\"classe\t3A.txt\""},
        {"D'Angelo.csv", "\"D'Angelo.csv\"", "D'Angelo.csv"},
        {"3A&3B.csv", "\"3A&3B.csv\"", "\"3A&3B.csv\""},
        {"costo$1.csv", "'costo$1.csv'", "costo$1.csv"},
        {"a`b\\c\".csv", "'a`b\\c\".csv'", "a`b\\c\".csv"},
        {"l'a$.csv", "'l'\\''a$.csv'", "l'a$.csv"},
    };
    for (const auto &c : cases) {
        Result r = run_with_arguments({c.name});
        EXPECT_EQ(r.err, unknown(c.name) + "valutazione: per una classe: valutazione --classe " +
                             (Windows ? c.on_windows : c.quoted) + "\n")
            << c.name;
        EXPECT_EQ(r.exit_code, 2) << c.name;
    }
}

// After --classe FILE, a word that is the rest of a name with a space in it gets the name quoted.
TEST(CommandLine, TheRestOfANameWithASpaceGetsItQuoted)
{
    TempFile file("Mario 14\n");
    const std::string named = file.path() + " 3A.txt";
    std::ofstream(named) << "Mario 14\n";
    Result r = run_with_arguments({"--classe", file.path(), "3A.txt"});
    EXPECT_EQ(r.err, unknown("3A.txt") + "valutazione: per una classe: valutazione --classe \"" +
                         named + "\"\n");
    EXPECT_EQ(r.exit_code, 2);
    r = run_with_arguments({"--classe", file.path(), "3B.txt"});
    EXPECT_EQ(r.err, unknown("3B.txt"));
    unlink(named.c_str());
}

TEST(CommandLine, HelpSaysHowToUseTheProgram)
{
    Result r = run_with_arguments({"--help"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Uso: valutazione\n");
    for (const char *part : {"fino a 6 punti", "oltre 6 e fino a 13", "oltre 13", "negativo",
                             "incerto", "positivo", "13,5", "--classe [FILE]", "man valutazione"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

TEST(Prompts, EachPromptArrivesBeforeItsInputThroughPipes)
{
    Process p;
    EXPECT_EQ(p.read_until("Nome dello studente: "), "Nome dello studente: ");
    p.send("Mario\n");
    EXPECT_EQ(p.read_until("Punti totalizzati: "), "Punti totalizzati: ");
    p.send("14\n");
    Result r = p.finish();
    EXPECT_EQ(r.out, "Lo studente Mario ha conseguito il risultato: positivo \n");
    EXPECT_EQ(r.exit_code, 0);
}

TEST(Prompts, TerminalShowsTheThreeLineTranscript)
{
    SKIP_ON_WINDOWS("Wine's console takes over a pseudo-terminal");
    Process p({}, Process::Mode::Terminal);
    std::string screen = p.read_until("Nome dello studente: ");
    p.send("Mario\n");
    screen += p.read_until("Punti totalizzati: ");
    p.send("14\n");
    Result r = p.finish();
    screen += r.out;
    EXPECT_EQ(screen, "Nome dello studente: Mario\r\n"
                      "Punti totalizzati: 14\r\n"
                      "Lo studente Mario ha conseguito il risultato: positivo \r\n");
    EXPECT_EQ(r.exit_code, 0);
}

struct SharedInput {
    const char *what;
    std::string file;
    std::vector<std::string> sentences; // one for each run, in order
};

using SharedFile = testing::TestWithParam<SharedInput>;

void PrintTo(const SharedInput &c, std::ostream *os)
{
    *os << c.what;
}

// Successive runs read one regular file through one open description, as in
// `for i in 1 2 3; do valutazione; done < classe.txt`: each run must leave what it did not
// read for the next.
TEST_P(SharedFile, EachRunLeavesTheRestOfTheFileForTheNext)
{
    const SharedInput &c = GetParam();
    TempFile in(c.file);
    for (const std::string &expected : c.sentences) {
        Result r = run_program({}, [&in] { dup2(in.fd(), 0); });
        EXPECT_EQ(r.out, expected) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedFile,
    testing::Values(SharedInput{"a class of three",
                                "Mario 14\nAnna 5\nLuca 9\n",
                                {sentence("Mario", "positivo"), sentence("Anna", "negativo"),
                                 sentence("Luca", "incerto")}},
                    SharedInput{"CR LF lines, a blank one, and a Ctrl-Z byte",
                                "Ma\x1Arco 14\r\nAnna 5\r\n\r\nLuca 9\r\n",
                                {sentence("Ma\x1Arco", "positivo"), sentence("Anna", "negativo"),
                                 sentence("Luca", "incerto")}},
                    SharedInput{"a minus sign is part of the number",
                                "Mario -5 Anna 14\n",
                                {sentence("Mario", "negativo"), sentence("Anna", "positivo")}},
                    SharedInput{"the letters after a number",
                                "Mario 7abc 5\n",
                                {sentence("Mario", "incerto"), sentence("abc", "negativo")}},
                    SharedInput{"a dangling exponent is taken",
                                "Mario 14e+x 9\n",
                                {sentence("Mario", "negativo"), sentence("x", "incerto")}},
                    SharedInput{"an exponent needs a digit before it",
                                "Mario .e1 9\n",
                                {sentence("Mario", "negativo"), sentence("e1", "incerto")}}),
    name_of<SharedInput>);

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

// AddressSanitizer reserves address space of its own, so address-space limits mean nothing to a
// program built with it. Its runtime names itself in the binary, linked in or imported.
bool ProgramUsesAddressSanitizer()
{
    std::ifstream binary(Program, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(binary), {}};
    return bytes.find("__asan_init") != std::string::npos;
}

const std::string MemoryError = "valutazione: memoria esaurita\n";

// Wine itself needs about 1.7 GB of address space to start.
const char *const WineAddressSpace = "Wine cannot start under a tight address-space limit";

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

using namespace std::string_literals;

std::string line_error(int line, const std::string &what)
{
    return "valutazione: riga " + std::to_string(line) + ": " + what + "\n";
}

struct ClassFile {
    const char *what;
    std::string file;
    std::string out;
    std::string err = "";
    int exit_code = 0;
    std::vector<std::string> options = {}; // after --classe, and after FILE where there is one
};

void PrintTo(const ClassFile &c, std::ostream *os)
{
    *os << c.what;
}

class Class : public testing::TestWithParam<ClassFile>
{
};

Result run_class(const std::vector<std::string> &arguments, std::string_view input = {},
                 const Prepare &prepare = {})
{
    std::vector<std::string> command{Program, "--classe"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Process(prepare, Process::Mode::Pipes, command).finish(input);
}

// The same bytes give the same result whether the class comes on standard input or as a file.
TEST_P(Class, EvaluatesEachLineFromStandardInputAndFromAFile)
{
    const ClassFile &c = GetParam();
    TempFile file(c.file);
    std::vector<std::string> named{file.path()};
    named.insert(named.end(), c.options.begin(), c.options.end());
    const struct {
        const char *how;
        Result result;
    } runs[] = {{"standard input", run_class(c.options, c.file)},
                {"a file", run_class(named, "Mario 14\n")}};
    for (const auto &run : runs) {
        EXPECT_EQ(run.result.out, c.out) << c.what << ", from " << run.how;
        EXPECT_EQ(run.result.err, c.err) << c.what << ", from " << run.how;
        EXPECT_EQ(run.result.exit_code, c.exit_code) << c.what << ", from " << run.how;
    }
}

const std::string Long70000(70000, 'x');

const std::string Threes =
    evaluated("Mario", "positivo") + evaluated("Anna", "negativo") + evaluated("Luca", "incerto");

INSTANTIATE_TEST_SUITE_P(
    Cases, Class,
    testing::Values(
        ClassFile{"plain lines", "Mario 14\nAnna 5.5\nLuca 9\n", Threes},
        ClassFile{"CR LF, blank lines and no final line end",
                  "\r\nMario 14\r\n\r\n  \t\r\nAnna 5.5\r\n\r\nLuca 9", Threes},
        ClassFile{"carriage returns alone", "Mario 14\rAnna 5.5\r\rLuca 9\r", Threes},
        ClassFile{"empty input", "", ""}, ClassFile{"blank lines only", "\n\r\n \t\v\f\r;,;\n", ""},
        ClassFile{"a name of two words", "Maria Grazia 14\nMaria Grazia\t5\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("Maria Grazia", "negativo")},
        ClassFile{"decimal commas with spaces", "Chiara 13,5\nLuca 6,5\nAnna 6,0\n",
                  evaluated("Chiara", "positivo") + evaluated("Luca", "incerto") +
                      evaluated("Anna", "negativo")},
        ClassFile{"Italian spreadsheet export",
                  "\xEF\xBB\xBFNome;Punti\r\nMario;14\r\nChiara;13,5\r\nLuca;6\r\n;\r\n",
                  evaluated("Mario", "positivo") + evaluated("Chiara", "positivo") +
                      evaluated("Luca", "negativo")},
        ClassFile{"surname, name and points", "Cognome;Nome;Punti\nRossi;Mario;14\n",
                  evaluated("Rossi Mario", "positivo")},
        ClassFile{"tab-separated export with a header",
                  "Nome\tPunti\nMaria Grazia\t14\nLuca\t6,5\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("Luca", "incerto")},
        ClassFile{"comma-separated export",
                  "Nome,Punti\nMario,14\nChiara,\"13,5\"\n\"Rossi, Anna\",7\n",
                  evaluated("Mario", "positivo") + evaluated("Chiara", "positivo") +
                      evaluated("Rossi, Anna", "incerto")},
        ClassFile{"separators in a list", "Mario 14\nAnna;5;;\n,Luca,,9,\n",
                  evaluated("Mario", "positivo") + evaluated("Anna", "negativo") +
                      evaluated("Luca", "incerto")},
        ClassFile{"quoted fields",
                  "\"Maria Grazia\" 14\n\"O\"\"Neil\",9\n\"Anna\"bella 5\n\"\" Pia \"\" 14\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("O\"Neil", "incerto") +
                      evaluated("Annabella", "negativo") + evaluated("Pia", "positivo")},
        ClassFile{"a quote inside a field is a character", "O\"Neil 9\nAnna\"; 5\n",
                  evaluated("O\"Neil", "incerto") + evaluated("Anna\"", "negativo")},
        ClassFile{"lines that cannot be evaluated",
                  "Mario 14\nZoe\nLuca assente\n\nAnna 13,5,6\n15\n\"Pia 9\nEva 9\n",
                  evaluated("Mario", "positivo") + evaluated("Eva", "incerto"),
                  line_error(2, "manca il punteggio") +
                      line_error(3, "punteggio non valido \"assente\"") +
                      line_error(5, "punteggio non valido \"13,5,6\"") +
                      line_error(6, "manca il nome") + line_error(7, "manca il punteggio"),
                  1},
        ClassFile{"a header below the first line stops a list", "Mario 14\nNome;Punti\nLuca 9\n",
                  evaluated("Mario", "positivo"), line_error(2, "intestazione fuori posto"), 1},
        ClassFile{"one column word below the first line is a name", "Mario 14\nNome Rossi 9\n",
                  evaluated("Mario", "positivo") + evaluated("Nome Rossi", "incerto")},
        ClassFile{"a first line with a digit is a student", "Classe 3\nMario 14\n",
                  evaluated("Classe", "negativo") + evaluated("Mario", "positivo")},
        ClassFile{"a byte-order mark only at the start",
                  "\xEF\xBB\xBFMario 14\n\xEF\xBB\xBFLuca 9\n",
                  evaluated("Mario", "positivo") + evaluated("\xEF\xBB\xBFLuca", "incerto")},
        ClassFile{"names in UTF-8 and in Windows-1252", "Nicol\xC3\xB2 14\nNicol\xF2 5\n",
                  evaluated("Nicol\xC3\xB2", "positivo") + evaluated("Nicol\xF2", "negativo")},
        ClassFile{"characters that shells and cmd treat apart", "Anna)&%PATH%=! 14\n<Luca>|^ 9\n",
                  evaluated("Anna)&%PATH%=!", "positivo") + evaluated("<Luca>|^", "incerto")},
        ClassFile{"NUL and Ctrl-Z bytes",
                  "Ma\0rio 14\nLu\x1A"
                  "ca 1\0\n"s,
                  evaluated("Ma\0rio"s, "positivo"), line_error(2, "punteggio non valido \"1\0\""s),
                  1},
        ClassFile{"scores with a sign, a point or a comma", "B +7\nE .5\nF 5.\nH -0,5\nI 13,50\n",
                  evaluated("B", "incerto") + evaluated("E", "negativo") +
                      evaluated("F", "negativo") + evaluated("H", "negativo") +
                      evaluated("I", "positivo")},
        // A display format turns 14 into 1E+01, so an exponent is no score in a class.
        ClassFile{"an exponent is no score", "A 1.4e1\nB 1E+01\nC -1e40\nD 1,4E1\n", "",
                  line_error(1, "punteggio non valido \"1.4e1\"") +
                      line_error(2, "punteggio non valido \"1E+01\"") +
                      line_error(3, "punteggio non valido \"-1e40\"") +
                      line_error(4, "punteggio non valido \"1,4E1\""),
                  1},
        ClassFile{"the floats next to the thresholds",
                  "A 6.0000002\nB 6.0000005\nC 13.0000001\nD 13.000001\nE 6,0000005\n",
                  evaluated("A", "negativo") + evaluated("B", "incerto") +
                      evaluated("C", "incerto") + evaluated("D", "positivo") +
                      evaluated("E", "incerto")},
        ClassFile{"scores that are no number as a whole",
                  "A 14e\nB 1.234,5\nC -\nD 7abc\nE inf\nF 0x10\nG 1e+\nH \" 14\"\nI 14.\"\"\n", "",
                  line_error(1, "punteggio non valido \"14e\"") +
                      line_error(2, "punteggio non valido \"1.234,5\"") +
                      line_error(3, "punteggio non valido \"-\"") +
                      line_error(4, "punteggio non valido \"7abc\"") +
                      line_error(5, "punteggio non valido \"inf\"") +
                      line_error(6, "punteggio non valido \"0x10\"") +
                      line_error(7, "punteggio non valido \"1e+\"") +
                      line_error(8, "punteggio non valido \" 14\"") +
                      line_error(9, "punteggio non valido \"14.\"\"\""),
                  1},
        ClassFile{"CR LF line ends name each line by its own number", "Mario 14\r\nZoe\r\n",
                  evaluated("Mario", "positivo"), line_error(2, "manca il punteggio"), 1},
        ClassFile{"a name longer than a block of the reader", Long70000 + " 14\n",
                  evaluated(Long70000, "positivo")},
        ClassFile{"bytes like a byte-order mark that are not one", "\xEF\xBB\xBEMario 14\n",
                  evaluated("\xEF\xBB\xBEMario", "positivo")},
        ClassFile{"a line that begins with a comma, past a short string's own buffer",
                  "Luca 9\n,Mario Rossi Bianchi Verdi 14\n",
                  evaluated("Luca", "incerto") +
                      evaluated("Mario Rossi Bianchi Verdi", "positivo")},
        ClassFile{"a comma that ends a score", "Luca 9\nMario 14,x\n", evaluated("Luca", "incerto"),
                  line_error(2, "punteggio non valido \"x\""), 1},
        ClassFile{"a byte 0xFF after the score is no end of the input", "Mario 14\xFF", "",
                  line_error(1, "punteggio non valido \"14\xFF\""), 1},
        ClassFile{"a first line of one field is a student", "Nome\nMario 14\n",
                  evaluated("Mario", "positivo"), line_error(1, "manca il punteggio"), 1},
        ClassFile{"a header after a blank first line", "\nNome;Punti\nMario;14\n",
                  evaluated("Mario", "positivo")},
        ClassFile{"a quote never closed, and no line end", "Mario \"Bubi 14", "",
                  line_error(1, "punteggio non valido \"Bubi 14\""), 1},
        ClassFile{"a quote never closed on a line with no text decides nothing", "\";\nMario 14\n",
                  evaluated("Mario", "positivo"), line_error(1, "manca il punteggio"), 1},
        ClassFile{"--colonna in a list",
                  "Nome Scritto Orale\nMario 14 3\n",
                  "",
                  line_error(1, "nessuna colonna \"Scritto\""),
                  1,
                  {"--colonna", "Scritto"}},
        ClassFile{"summary rows in a list", "Mario 14\nMedia 9,5\nTOTALE 23\nMediana 9\n",
                  evaluated("Mario", "positivo") + evaluated("Mediana", "incerto")}),
    name_of<ClassFile>);

// A table, as a spreadsheet exports one: its cells keep their columns, a header names them, and
// rows around the students are skipped.
class Table : public Class
{
};

TEST_P(Table, EvaluatesEachRowFromStandardInputAndFromAFile)
{
    const ClassFile &c = GetParam();
    TempFile file(c.file);
    std::vector<std::string> named{file.path()};
    named.insert(named.end(), c.options.begin(), c.options.end());
    for (const auto &[how, result] : {std::pair{"standard input", run_class(c.options, c.file)},
                                      std::pair{"a file", run_class(named, "Mario 14\n")}}) {
        EXPECT_EQ(result.out, c.out) << c.what << ", from " << how;
        EXPECT_EQ(result.err, c.err) << c.what << ", from " << how;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.what << ", from " << how;
    }
}

// A UTF-16 text of ASCII characters, little-endian unless big is set, after its byte-order mark.
std::string utf16(std::string_view ascii, bool big = false)
{
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii)
        bytes += big ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

// The byte at which the reader's blocks meet: its first read of a file takes 16 KiB.
constexpr std::size_t Block = 16 << 10;

// A header, then one student whose name reaches the line end to the byte at, so that the line end
// stands across two blocks.
std::string line_end_across_blocks(const std::string &end)
{
    const std::string header = "Nome;Punti\n";
    const std::string tail = ";14";
    return header + std::string(Block - 1 - header.size() - tail.size(), 'x') + tail + end +
           "Anna;5" + end;
}

const std::string LongNameAcrossBlocks(Block - 1 - 11 - 3, 'x');

// A name of many emoji in UTF-16, so that some surrogate pair stands across two blocks.
std::string emoji_in_utf16(int count)
{
    std::string bytes = utf16("Nome\tPunti\n");
    for (int i = 0; i < count; ++i)
        bytes += "\x3D\xD8\x00\xDE"s;
    return bytes + utf16("\t14\n").substr(2);
}

std::string emoji(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xF0\x9F\x98\x80";
    return text;
}

const std::string Ambiguous = "Cognome;Nome;Prova 1;Prova 2\nRossi;Mario;12;14\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Table,
    testing::Values(
        ClassFile{"a title, a blank row, a header and a summary row",
                  "Classe 3B - verifica di matematica;;\n;;\nCognome;Nome;Punti\nRossi;Mario;14\n"
                  "D'Angelo;Zo\xC3\xAB;13,5\n;;\nMedia;;13,75\n",
                  evaluated("Rossi Mario", "positivo") +
                      evaluated("D'Angelo Zo\xC3\xAB", "positivo")},
        ClassFile{"a header with one other cell takes it for the score",
                  "Cognome,Nome,Verifica\nRossi,Mario,14\n", evaluated("Rossi Mario", "positivo")},
        ClassFile{"a header with no name column takes the cells left of the score",
                  "Allievo;Classe;Punti\nRossi Mario;3;14\n12;;9\n",
                  evaluated("Rossi Mario", "positivo"), line_error(3, "manca il nome"), 1},
        ClassFile{"a column after the score is ignored, a cell beyond the header is not",
                  "Cognome;Nome;Punti;Assenze\nGreco;Aurora;5;13\nBianchi;Anna;7;;2\n",
                  evaluated("Greco Aurora", "negativo"), line_error(3, "troppe celle"), 1},
        ClassFile{"an unquoted decimal comma in a comma-separated file",
                  "Nome,Punti\nChiara,13,5\nLuca,\"6,5\"\n", evaluated("Luca", "incerto"),
                  line_error(2, "troppe celle"), 1},
        ClassFile{"two score columns", "Cognome;Nome;Punti;Voto\nRossi;Mario;12;14\n", "",
                  line_error(1, "quale colonna ha i punti? \"Punti\", \"Voto\": sceglierne una con "
                                "--colonna"),
                  1},
        ClassFile{"other cells and none named as the score", Ambiguous, "",
                  line_error(1, "quale colonna ha i punti? \"Prova 1\", \"Prova 2\": sceglierne "
                                "una con --colonna"),
                  1},
        ClassFile{"a header with no score column at all", "Titolo;;\nCognome;Nome\nRossi;Mario\n",
                  "", line_error(2, "quale colonna ha i punti? sceglierne una con --colonna"), 1},
        ClassFile{"--colonna names the score column",
                  Ambiguous,
                  evaluated("Rossi Mario", "positivo"),
                  "",
                  0,
                  {"--colonna", "prova 2"}},
        ClassFile{"--colonna may name a name column",
                  "Cognome;Nome;Punti\nRossi;14;9\n",
                  evaluated("Rossi", "positivo"),
                  "",
                  0,
                  {"--colonna", "NOME"}},
        ClassFile{"--colonna names no column",
                  Ambiguous,
                  "",
                  line_error(1, "nessuna colonna \"Prova 3\""),
                  1,
                  {"--colonna", "Prova 3"}},
        ClassFile{"--colonna names a header cell that holds a line end",
                  "Cognome;Nome;\"Prova\r\n1\";\"Prova\r\n2\"\r\nRossi;Mario;14;3\r\n",
                  evaluated("Rossi Mario", "negativo"),
                  "",
                  0,
                  {"--colonna", "prova 2"}},
        ClassFile{"--colonna with no header",
                  "Rossi;Mario;14\n",
                  "",
                  line_error(1, "nessuna colonna \"Punti\""),
                  1,
                  {"--colonna", "Punti"}},
        ClassFile{"no header: the number cell is the score, the cells left of it the name",
                  "Classe 3B;;\nRossi;Mario;14\nBianchi;Anna;5;x\n;Pia;9\n",
                  evaluated("Rossi Mario", "positivo") + evaluated("Pia", "incerto"),
                  line_error(3, "troppe celle"), 1},
        ClassFile{"no header and two numbers", "Titolo;;\nRossi;12;14\nBianchi;5\n", "",
                  line_error(2, "più di un punteggio e nessuna intestazione"), 1},
        ClassFile{"titles and no student", "Classe 3B;;\nVerifica di matematica;;\n;;\n", "",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"a title with a number in a cell is taken for a student",
                  "Verifica n.;2\nRossi;Mario;14\n", evaluated("Verifica n.", "negativo"),
                  line_error(2, "troppe celle"), 1},
        ClassFile{"summary rows in any case",
                  "Nome;Punti\nMario;14\nMEDIA;10\nTotale classe;40\nMediana;9\nmedia aritmetica;"
                  "9\n",
                  evaluated("Mario", "positivo") + evaluated("Mediana", "incerto")},
        ClassFile{"a row's checks in their order",
                  "Cognome;Nome;Punti;Note\n;;14;\nBianchi;Anna;;\nVerdi;Pia;assente;\n;;;nota\n"
                  ";;\"\";\nMedia;;;x;y\n",
                  "",
                  line_error(2, "manca il nome") + line_error(3, "manca il punteggio") +
                      line_error(4, "punteggio non valido \"assente\""),
                  1},
        ClassFile{"quoted cells that hold line ends are one row each",
                  "Nome;Punti\n\"Maria\r\nGrazia\";14\n\"Luca\";\"1\n3\"\nAnna;5\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("Anna", "negativo"),
                  line_error(3, "punteggio non valido \"1 3\""), 1},
        ClassFile{"quotes, doubled quotes and what follows the closing quote",
                  "Nome;Punti\n\"O\"\"Neil\";9\n \"Anna\"bella ;\" 5 \"\nO\"Brien;14\n",
                  evaluated("O\"Neil", "incerto") + evaluated("Annabella", "negativo") +
                      evaluated("O\"Brien", "positivo")},
        ClassFile{"a quote never closed runs to the end",
                  "Nome;Punti\nMario;14\n\"Anna;5\nLuca;9\n", evaluated("Mario", "positivo"),
                  line_error(3, "virgolette non chiuse"), 1},
        ClassFile{"no-break spaces around a score",
                  "Nome;Punti\nMario;\xC2\xA0"
                  "14\xC2\xA0\nAnna;\xA0"
                  "5\xA0\nLuca;9\xC3\xA0\n",
                  evaluated("Mario", "positivo") + evaluated("Anna", "negativo"),
                  line_error(4, "punteggio non valido \"9\xC3\xA0\""), 1},
        ClassFile{"a tab-separated table with commas in its cells",
                  "Nome\tPunti\nRossi, Mario\t6,5\n", evaluated("Rossi, Mario", "incerto")},
        ClassFile{"a semicolon outweighs tabs and commas in the first row",
                  "Nome;Punti;Note\tx,y\nRossi, Mario;6,5;\tz\n",
                  evaluated("Rossi, Mario", "incerto")},
        ClassFile{"a first row of quoted cells", "\"Nome\",\"Punti\"\n\"Mario\",\"14\"\n",
                  evaluated("Mario", "positivo")},
        ClassFile{"a separator inside quotes in the first row decides nothing",
                  "\"Rossi;Mario\" 14\n", evaluated("Rossi;Mario", "positivo")},
        ClassFile{"an exponent is no score", "Nome;Punti\nA;1E+01\nB;1,4e1\n", "",
                  line_error(2, "punteggio non valido \"1E+01\"") +
                      line_error(3, "punteggio non valido \"1,4e1\""),
                  1},
        ClassFile{"UTF-16, little-endian",
                  utf16("Nome;Punti\nNiccol") + "\xF2\x00"s + utf16(";14\n").substr(2) +
                      "\x3D\xD8\x00\xDE"s + utf16(";5\n").substr(2),
                  evaluated("Niccol\xC3\xB2", "positivo") +
                      evaluated("\xF0\x9F\x98\x80", "negativo")},
        ClassFile{"UTF-16, big-endian",
                  utf16("Nome;Punti\nNiccol", true) + "\x00\xF2"s + utf16(";14\n", true).substr(2),
                  evaluated("Niccol\xC3\xB2", "positivo")},
        ClassFile{"UTF-16 with a lone surrogate and an odd last byte",
                  utf16("Nome;Punti\nX") + "\x00\xD8"s + utf16(";14\n").substr(2) + "A",
                  evaluated("X\xEF\xBF\xBD", "positivo"), line_error(3, "manca il punteggio"), 1},
        ClassFile{"UTF-16 pairs across blocks", emoji_in_utf16(9000),
                  evaluated(emoji(9000), "positivo")},
        ClassFile{"LF line ends across blocks", line_end_across_blocks("\n"),
                  evaluated(LongNameAcrossBlocks, "positivo") + evaluated("Anna", "negativo")},
        ClassFile{"CR LF line ends across blocks", line_end_across_blocks("\r\n"),
                  evaluated(LongNameAcrossBlocks, "positivo") + evaluated("Anna", "negativo")},
        // A line end after it is still inside the quotes.
        ClassFile{"a doubled quote across blocks",
                  "Nome;Punti\n\"" + std::string(Block - 13, 'x') + "\"\"\ny\";14\n",
                  evaluated(std::string(Block - 13, 'x') + "\" y", "positivo")}),
    name_of<ClassFile>);

// Real exports of one register, made by LibreOffice and Gnumeric, and what each gives:
// tests/fixtures/README.md says how they were made, cases.tsv lists them.
struct Export {
    std::string name, file;
    int exit_code;
    std::vector<std::string> options;
};

void PrintTo(const Export &c, std::ostream *os)
{
    *os << c.name;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<Export> exports()
{
    std::vector<Export> cases;
    std::ifstream manifest(VALUTAZIONE_FIXTURES "/cases.tsv");
    for (std::string line; std::getline(manifest, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        cases.push_back({fields[0], fields[1], std::stoi(fields[2]),
                         std::vector<std::string>(fields.begin() + 3, fields.end())});
    }
    return cases;
}

using Exported = testing::TestWithParam<Export>;

TEST_P(Exported, GivesWhatTheSheetHolds)
{
    const Export &c = GetParam();
    const std::string path = VALUTAZIONE_FIXTURES "/" + c.file;
    const std::string expected = VALUTAZIONE_FIXTURES "/expected/" + c.name;
    std::vector<std::string> named{path};
    named.insert(named.end(), c.options.begin(), c.options.end());
    for (const auto &[how, result] :
         {std::pair{"a file", run_class(named, "Mario 14\n")},
          std::pair{"standard input", run_class(c.options, read_file(path))}}) {
        EXPECT_EQ(result.out, read_file(expected + ".out")) << c.name << ", from " << how;
        EXPECT_EQ(result.err, read_file(expected + ".err")) << c.name << ", from " << how;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name << ", from " << how;
    }
}

std::string name_of_export(const testing::TestParamInfo<Export> &info)
{
    return test_name(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, Exported, testing::ValuesIn(exports()), name_of_export);

// The register saved in the spreadsheet's own formats, chosen by mistake for its export, is said
// to be one, from a file and from standard input, and nothing is written.
TEST(ClassMode, ASpreadsheetsOwnFileIsSaidToBeOne)
{
    for (const char *format : {"ods", "xlsx", "xls"}) {
        const std::string path =
            VALUTAZIONE_FIXTURES "/libreoffice-registro." + std::string(format);
        for (const auto &[named, result] :
             {std::pair{path, run_class({path, "--csv"})},
              std::pair{std::string("-"), run_class({"--csv"}, read_file(path))}}) {
            EXPECT_EQ(result.out, "") << format;
            EXPECT_EQ(result.err,
                      "valutazione: " + named + ": è un foglio di calcolo, non un file CSV\n")
                << format;
            EXPECT_EQ(result.exit_code, 1) << format;
        }
    }
}

// Every word that names a column, in any case: a name column gives the name, a score column the
// score, where the other cells would give something else.
TEST(Table, KnowsEveryColumnName)
{
    for (const char *name :
         {"Cognome", "Nome", "Nominativo", "Studente", "Studentessa", "Studenti", "Alunno",
          "Alunna", "Alunni", "Cognome e nome", "Nome e cognome", "Cognome nome", "Nome cognome"}) {
        for (const std::string &header : {std::string(name), test_upper(name)}) {
            Result r = run_class({}, "Classe;" + header + ";Punti\n3B;Rossi;14\n");
            EXPECT_EQ(r.out, evaluated("Rossi", "positivo")) << header;
            EXPECT_EQ(r.exit_code, 0) << header;
        }
    }
    for (const char *score : {"Punti", "Punteggio", "Voto", "Totale", "Punti totali",
                              "Punteggio totale", "Totale punti", "Voto finale"}) {
        for (const std::string &header : {std::string(score), test_upper(score)}) {
            Result r = run_class({}, "Nome;" + header + ";Assenze\nRossi;14;2\n");
            EXPECT_EQ(r.out, evaluated("Rossi", "positivo")) << header;
            EXPECT_EQ(r.exit_code, 0) << header;
        }
    }
}

// --csv gives the sheet back: every row of the input, in its place, with a Risultato cell after
// the score column.
class Sheet : public Class
{
};

TEST_P(Sheet, GivesTheSheetBackWithItsResults)
{
    const ClassFile &c = GetParam();
    TempFile file(c.file);
    Result r = run_class({file.path(), "--csv"}, "Mario 14\n");
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sheet,
    testing::Values(
        ClassFile{"a register with titles, absences, messages and a summary row",
                  "Classe 3B;;;\n;;;\nCognome;Nome;Punti;Assenze\nRossi;Mario;14;2\n"
                  "Lombardi;Riccardo;;\nBianchi;Anna;assente;1\n\"De\r\nLuca\";Pia;13,5;\n"
                  "Media;;13,75;\n",
                  "Classe 3B;;;\n;;;\nCognome;Nome;Punti;Risultato;Assenze\n"
                  "Rossi;Mario;14;positivo;2\nLombardi;Riccardo;;manca il punteggio;\n"
                  "Bianchi;Anna;assente;\"punteggio non valido \"\"assente\"\"\";1\n"
                  "\"De\nLuca\";Pia;13,5;positivo;\nMedia;;13,75;;\n",
                  line_error(5, "manca il punteggio") +
                      line_error(6, "punteggio non valido \"assente\""),
                  1},
        ClassFile{"a list", "Nome Punti\nMaria Grazia 14\nZoe\n15\n\nO\"Neil 9\nMedia 10\n",
                  "Nome;Punti;Risultato\nMaria Grazia;14;positivo\nZoe;;manca il punteggio\n"
                  ";15;manca il nome\n\n\"O\"\"Neil\";9;incerto\nMedia;10;\n",
                  line_error(3, "manca il punteggio") + line_error(4, "manca il nome"), 1},
        ClassFile{"a byte-order mark, and rows short of the score column",
                  "\xEF\xBB\xBFNome,Voto,Note\nMario\nAnna,5\n \"Rossi, Pia\" , 9 ,  \n",
                  "\xEF\xBB\xBFNome,Voto,Risultato,Note\nMario,,manca il punteggio\n"
                  "Anna,5,negativo\n\"Rossi, Pia\",9,incerto,\n",
                  line_error(2, "manca il punteggio"), 1},
        ClassFile{"a stop leaves the rows before it", "Titolo;;\nCognome;Nome;Punti;Voto\n",
                  "Titolo;;\n",
                  line_error(2, "quale colonna ha i punti? \"Punti\", \"Voto\": sceglierne una con "
                                "--colonna"),
                  1},
        ClassFile{"no student", "Titolo;;\n\n", "Titolo;;\n\n",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"a quote never closed, with a score column", "Nome;Punti\nMario;\"14\n",
                  "Nome;Punti;Risultato\nMario;14;virgolette non chiuse\n",
                  line_error(2, "virgolette non chiuse"), 1},
        ClassFile{"a quote never closed, before any header and with no line end", "\"Mario;14",
                  "\"Mario;14\";virgolette non chiuse\n", line_error(1, "virgolette non chiuse"),
                  1},
        ClassFile{"a quote never closed, before any header", "\"Mario;14\n",
                  "\"Mario;14\";virgolette non chiuse\n", line_error(1, "virgolette non chiuse"),
                  1},
        ClassFile{"UTF-16 comes back as UTF-8 with a byte-order mark",
                  utf16("Nome\tPunti\nZo") + "\xEB\x00"s + utf16("\t14\n").substr(2),
                  "\xEF\xBB\xBFNome\tPunti\tRisultato\nZo\xC3\xAB\t14\tpositivo\n"}),
    name_of<ClassFile>);

// The options of a class may come in any order after --classe, and FILE among them.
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

// The suite may run as root, who reads any file with the capabilities that override permissions.
// Dropped from the bounding set, they are not granted on exec.
void drop_capabilities()
{
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && geteuid() == 0)
            _exit(126);
}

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

// ---------------------------------------------------------------------------------------------
// File names, results saved by the program itself, and the Windows console.

// A folder for one test, removed with everything in it when the test ends.
class TempFolder
{
  public:
    TempFolder() : path_(testing::TempDir() + "valutazione-cartella-XXXXXX")
    {
        if (mkdtemp(path_.data()) == nullptr)
            std::abort();
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    ~TempFolder()
    {
        remove_all(path_);
    }

    // The path of a name in the folder.
    std::string operator/(const std::string &name) const
    {
        return path_ + "/" + name;
    }
    // Writes a file in the folder and returns its path.
    std::string write(const std::string &name, std::string_view contents) const
    {
        const std::string path = *this / name;
        std::ofstream(path, std::ios::binary)
            .write(contents.data(), static_cast<std::streamsize>(contents.size()));
        return path;
    }
    // Every entry of the folder, by name: a file's bytes as they are, a folder as "<folder>", a
    // symbolic link as where it points.
    std::map<std::string, std::string> entries() const
    {
        std::map<std::string, std::string> found;
        DIR *folder = opendir(path_.c_str());
        while (dirent *entry = folder != nullptr ? readdir(folder) : nullptr) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat status;
            lstat((*this / name).c_str(), &status);
            if (S_ISDIR(status.st_mode)) {
                found[name] = "<folder>";
            } else if (S_ISLNK(status.st_mode)) {
                char target[4096];
                const ssize_t n = readlink((*this / name).c_str(), target, sizeof target);
                found[name] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
            } else {
                std::ifstream file(*this / name, std::ios::binary);
                found[name].assign(std::istreambuf_iterator<char>(file), {});
            }
        }
        if (folder != nullptr)
            closedir(folder);
        return found;
    }

  private:
    static void remove_all(const std::string &path)
    {
        if (DIR *folder = opendir(path.c_str())) {
            while (dirent *entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                struct stat status;
                if (lstat((path + "/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                    remove_all(path + "/" + name);
                else
                    unlink((path + "/" + name).c_str());
            }
            closedir(folder);
        }
        rmdir(path.c_str());
    }

    std::string path_;
};

// A class file named on the command line: each name opens the file it names, whatever its
// letters, and a name that opens nothing gets its reason, naming it as it was written, in UTF-8.
// Beside Łukasz.txt lies Lukasz.txt, which a Windows program that took its command line in the
// ANSI code page would open instead, as L is Ł's look-alike there; the decoy's student must
// never appear.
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

// A Windows console, as Wine makes one for a program started on a pseudo-terminal. The program
// is then the only process on its console, as when Explorer starts it with a double-click or a
// file dropped on it; started by Wine's cmd /c (VALUTAZIONE_WINE_SHELL=cmd, which tests/wine
// reads), it shares the console with cmd, as when it is typed in the Command Prompt. Wine draws
// the console on the terminal with control sequences of its own, so what it shows is compared,
// as screen() reads it. wineconsole and wine start need a display, which CI has not. Wine has no
// PowerShell, and no Explorer to double-click in or drag a file with: a file dropped on the
// program comes as its one argument, which is how it is given here.
#define SKIP_UNLESS_WINDOWS()                                                                      \
    if (!Windows)                                                                                  \
    GTEST_SKIP() << "a console window of its own is Windows' own"

// What a Wine console shows of what it wrote to a terminal: its control sequences taken out, a
// cursor moved forward as the spaces it passes, and carriage returns dropped. The console draws
// the spaces at a line's end by erasing it, so they are dropped too.
std::string screen(const std::string &drawn)
{
    std::string shown;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i] == '\x1b' && i + 1 < drawn.size() && drawn[i + 1] == '[') {
            size_t end = i + 2;
            while (end < drawn.size() && !(drawn[end] >= '@' && drawn[end] <= '~'))
                ++end;
            if (end < drawn.size() && drawn[end] == 'C')
                shown.append(static_cast<size_t>(
                                 std::max(1, std::atoi(drawn.substr(i + 2, end - i - 2).c_str()))),
                             ' ');
            i = end;
        } else if (drawn[i] == '\x1b' && i + 1 < drawn.size() && drawn[i + 1] == ']') {
            while (i < drawn.size() && drawn[i] != '\a')
                ++i;
        } else if (drawn[i] != '\r') {
            shown += drawn[i];
        }
    }
    std::string lines;
    for (size_t start = 0; start < shown.size();) {
        size_t end = std::min(shown.find('\n', start), shown.size());
        size_t last = end;
        while (last > start && shown[last - 1] == ' ')
            --last;
        lines.append(shown, start, last - start);
        if (end < shown.size())
            lines += '\n';
        start = end + 1;
    }
    return lines;
}

// A program on a console, with what it has drawn so far.
struct OnConsole {
    // The terminal is raw, as the console reads each key itself, and wide enough that no line
    // wraps, which the console draws again.
    explicit OnConsole(std::vector<std::string> command, const Prepare &prepare = {})
        : process(
              [prepare] {
                  termios mode;
                  tcgetattr(0, &mode);
                  cfmakeraw(&mode);
                  tcsetattr(0, TCSANOW, &mode);
                  winsize size{};
                  size.ws_row = 50;
                  size.ws_col = 250;
                  ioctl(0, TIOCSWINSZ, &size);
                  if (prepare)
                      prepare();
              },
              Process::Mode::Terminal, std::move(command))
    {
    }
    // Reads until the console shows the text at the end of what it shows.
    void wait_for(const std::string &shown)
    {
        drawn += process.read_until([this, &shown](const std::string &seen) {
            const std::string now = screen(drawn + seen);
            return now.size() >= shown.size() &&
                   now.compare(now.size() - shown.size(), shown.size(), shown) == 0;
        });
    }
    // Waits for the end, and returns what the console showed and the exit status.
    std::pair<std::string, int> finish()
    {
        Result r = process.finish();
        return {screen(drawn + r.out), r.exit_code};
    }

    Process process;
    std::string drawn;
};

const std::string WaitForEnter = "Premere Invio per chiudere la finestra.\n";

// Names in UTF-8 and in Windows-1252, as "CSV UTF-8" and plain "CSV" save them, and a message
// that quotes a Windows-1252 cell: at the console all of them read right.
const std::string MixedClass = "Niccol\xC3\xB2 14\nNiccol\xF2 5\nLuca \xE0ssente\n";
const std::string MixedClassShown = "Lo studente Niccolò ha conseguito il risultato: positivo\n"
                                    "Lo studente Niccolò ha conseguito il risultato: negativo\n"
                                    "valutazione: riga 3: punteggio non valido \"àssente\"\n";

// A double-click: the dialogue, then the window stays until Enter. The name is ASCII: a name
// typed in the dialogue comes in and goes out in the console's code page, and Wine's console does
// not give back a letter outside ASCII that way, which Windows' does.
TEST(WindowsConsole, AWindowOfItsOwnWaitsForEnterAfterTheDialogue)
{
    SKIP_UNLESS_WINDOWS();
    OnConsole console({Program});
    console.wait_for("Nome dello studente:");
    console.process.send("Mario\r");
    console.wait_for("Punti totalizzati:");
    console.process.send("14\r");
    console.wait_for(WaitForEnter);
    // The console echoes what is typed only while the program is there to read it.
    console.process.send("x");
    console.wait_for(WaitForEnter + "x");
    console.process.send("\r");
    EXPECT_EQ(console.finish(),
              std::make_pair("Nome dello studente: Mario\nPunti totalizzati: 14\n"
                             "Lo studente Mario ha conseguito il risultato: positivo\n" +
                                 WaitForEnter + "x\n",
                             0));
}

// A file dropped on the program is its one argument: the program evaluates it as with --classe,
// in its window, then waits.
TEST(WindowsConsole, AFileDroppedOnTheProgramIsEvaluatedInItsWindow)
{
    SKIP_UNLESS_WINDOWS();
    TempFile dropped(MixedClass);
    OnConsole console({Program, dropped.path()});
    console.wait_for(WaitForEnter);
    console.process.send("\r");
    EXPECT_EQ(console.finish(), std::make_pair(MixedClassShown + WaitForEnter + "\n", 1));
}

// From the Command Prompt the console is cmd's: nothing waits, and one bare argument gets the
// message and the hint, as anywhere else. The program's own letters read right there too.
TEST(WindowsConsole, FromTheCommandPromptNothingWaits)
{
    SKIP_UNLESS_WINDOWS();
    TempFile file(MixedClass);
    TempFolder folder;
    const std::string accented = folder / "Cartella è";
    mkdir(accented.c_str(), 0777);
    const auto from_cmd = [] { setenv("VALUTAZIONE_WINE_SHELL", "cmd", 1); };
    const struct {
        std::vector<std::string> arguments;
        std::string shown;
        int exit_code;
    } runs[] = {
        {{"--classe", file.path()}, MixedClassShown, 1},
        {{file.path()},
         "valutazione: argomento non riconosciuto \"" + file.path() +
             "\" (vedere valutazione --help)\nvalutazione: per una classe: valutazione --classe " +
             file.path() + "\n",
         2},
        {{"--classe", accented}, "valutazione: " + accented + ": è una cartella\n", 1},
    };
    for (const auto &run : runs) {
        std::vector<std::string> command{Program};
        command.insert(command.end(), run.arguments.begin(), run.arguments.end());
        OnConsole console(command, from_cmd);
        EXPECT_EQ(console.finish(), std::make_pair(run.shown, run.exit_code)) << run.arguments[0];
    }
}

// A window of its own whose input or output is redirected is driven by something else: nothing
// waits, and one bare argument is not taken for a dropped file. Redirected output gets the bytes
// it always had.
TEST(WindowsConsole, ARedirectedRunIsNotAWindowOfItsOwn)
{
    SKIP_UNLESS_WINDOWS();
    TempFile file(MixedClass);
    TempFile out;
    OnConsole to_a_file({Program, file.path()}, [&out] { dup2(out.fd(), 1); });
    EXPECT_EQ(to_a_file.finish(),
              std::make_pair("valutazione: argomento non riconosciuto \"" + file.path() +
                                 "\" (vedere valutazione --help)\nvalutazione: per una classe: "
                                 "valutazione --classe " +
                                 file.path() + "\n",
                             2));
    EXPECT_EQ(out.contents(), "");

    OnConsole sentences({Program, "--classe", file.path()}, [&out] { dup2(out.fd(), 1); });
    EXPECT_EQ(sentences.finish(),
              std::make_pair("valutazione: riga 3: punteggio non valido \"àssente\"\n"s, 1));
    EXPECT_EQ(out.contents(),
              evaluated("Niccol\xC3\xB2", "positivo") + evaluated("Niccol\xF2", "negativo"));

    TempFile in("Mario 14\n");
    OnConsole from_a_file({Program}, [&in] { dup2(in.fd(), 0); });
    EXPECT_EQ(from_a_file.finish(),
              std::make_pair("Nome dello studente: Punti totalizzati: Lo studente Mario ha "
                             "conseguito il risultato: positivo\n"s,
                             0));
}

} // namespace

int main(int argc, char **argv)
{
    // The program may stop reading before all of its input is sent.
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
