// The harness of the black-box tests: it starts the built program, gives it real bytes on its
// standard streams and collects the exact bytes it writes and how it ends.

#ifndef VALUTAZIONE_TEST_HARNESS_HPP
#define VALUTAZIONE_TEST_HARNESS_HPP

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

// The program under test: the one built beside the tests, unless VALUTAZIONE_PROGRAM names
// another, such as a build on another standard library or an installed binary.
inline const char *const Program = [] {
    const char *named = std::getenv("VALUTAZIONE_PROGRAM");
    return named != nullptr && *named != '\0' ? named : VALUTAZIONE_PATH;
}();

// VALUTAZIONE_TARGET=windows says that the program under test is a Windows one, run under Wine
// through a wrapper such as tests/wine.
inline const bool Windows = [] {
    const char *target = std::getenv("VALUTAZIONE_TARGET");
    return target != nullptr && std::string_view(target) == "windows";
}();

// Skips a test that has no meaning for a Windows program, or cannot be set up under Wine.
#define SKIP_ON_WINDOWS(reason)                                                                    \
    if (Windows)                                                                                   \
    GTEST_SKIP() << "Windows: " << (reason)

// tests/valgrind runs the program under memcheck, and the suite knows that wrapper by its name.
inline const bool UnderValgrind = [] {
    const std::string_view path = Program;
    return path.substr(path.find_last_of('/') + 1) == "valgrind";
}();

// Skips a test that cannot run under valgrind.
#define SKIP_UNDER_VALGRIND(reason)                                                                \
    if (UnderValgrind)                                                                             \
    GTEST_SKIP() << "valgrind: " << (reason)

// A limit set between fork and exec binds valgrind, which runs in the program's process.
inline const char *const LimitBindsValgrind =
    "the limit would bind valgrind too, which needs far more memory than the program and may "
    "write files of its own";

// tests/qemu runs a program built for another architecture under qemu-user, and the suite knows
// that wrapper by its name too.
inline const bool UnderQemu = [] {
    const std::string_view path = Program;
    return path.substr(path.find_last_of('/') + 1) == "qemu";
}();

// Skips a test that cannot run under qemu.
#define SKIP_UNDER_QEMU(reason)                                                                    \
    if (UnderQemu)                                                                                 \
    GTEST_SKIP() << "qemu: " << (reason)

// qemu-user too runs in the program's process, and maps 128 MiB for the code it translates before
// the program starts.
inline const char *const LimitBindsQemu =
    "the limit would bind qemu, which needs far more memory than the program";

// What a program writes as text, with its line ends as this suite compares them. A Windows
// program ends its lines with CR LF; each must, and the CR is taken off.
inline std::string text(std::string written)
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
inline constexpr int HangGuardMs = 30000;

// Far more than any run writes, so that a program which writes without end is stopped in
// seconds rather than when ctest gives up on it.
inline constexpr std::size_t OutputLimit = 4 << 20;

// Says that a run wrote too much, and keeps only the beginning, which is enough to tell what it
// was writing and short enough to be read in a failure.
inline void stop_collecting(std::initializer_list<std::string *> streams)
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

inline Result run_program(std::string_view input, const Prepare &prepare = {})
{
    return Process(prepare).finish(input);
}

inline const std::string BothPrompts = "Nome dello studente: Punti totalizzati: ";
inline const std::string WriteError = "valutazione: errore di scrittura\n";
inline const std::string ReadError = "valutazione: errore di lettura\n";

// The sentence for one student, as a class gives it; the program writes a space after the word.
inline std::string evaluated(const std::string &name, const std::string &word)
{
    return "Lo studente " + name + " ha conseguito il risultato: " + word + " \n";
}

// The whole output of the dialogue for one student.
inline std::string sentence(const std::string &name, const std::string &word)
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
inline void redirect(int fd, const char *path, int flags)
{
    int opened = open(path, flags);
    dup2(opened, fd);
    close(opened);
}

// Makes the child's standard output a pipe whose reader has already gone.
inline void orphan_output()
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
inline Prepare input_held_open(std::string contents, bool nonblocking)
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
inline Prepare output_limited_to(rlim_t bytes)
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
inline void output_that_would_block()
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

// Makes a description fit to name a test in ctest's listing.
inline std::string test_name(std::string description)
{
    for (char &c : description)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return description;
}

inline std::string test_upper(std::string text)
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

// Runs the program with arguments and a class file on standard input, and checks that none of the
// file was read.
inline Result run_with_arguments(const std::vector<std::string> &arguments,
                                 const Prepare &prepare = {})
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

inline std::string unknown(const std::string &argument)
{
    return "valutazione: argomento non riconosciuto \"" + argument +
           "\" (vedere valutazione --help)\n";
}

// A file named on its own is most likely a class, so the message says how to give one.
inline std::string unknown_file(const std::string &argument)
{
    return unknown(argument) + "valutazione: per una classe: valutazione --classe " + argument +
           "\n";
}

// AddressSanitizer reserves address space of its own, so address-space limits mean nothing to a
// program built with it. Its runtime names itself in the binary, linked in or imported.
inline bool ProgramUsesAddressSanitizer()
{
    std::ifstream binary(Program, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(binary), {}};
    return bytes.find("__asan_init") != std::string::npos;
}

inline const std::string MemoryError = "valutazione: memoria esaurita\n";

// Wine itself needs about 1.7 GB of address space to start.
inline const char *const WineAddressSpace = "Wine cannot start under a tight address-space limit";

using namespace std::string_literals;

inline std::string line_error(int line, const std::string &what)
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

inline void PrintTo(const ClassFile &c, std::ostream *os)
{
    *os << c.what;
}

class Class : public testing::TestWithParam<ClassFile>
{
};

inline Result run_class(const std::vector<std::string> &arguments, std::string_view input = {},
                        const Prepare &prepare = {})
{
    std::vector<std::string> command{Program, "--classe"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Process(prepare, Process::Mode::Pipes, command).finish(input);
}

// The same bytes give the same result whether the class comes on standard input or as a file.
inline void expect_from_input_and_file(const ClassFile &c)
{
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
inline std::string utf16(std::string_view ascii, bool big = false)
{
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii)
        bytes += big ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The suite may run as root, who reads any file with the capabilities that override permissions.
// Dropped from the bounding set, they are not granted on exec.
inline void drop_capabilities()
{
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && geteuid() == 0)
            _exit(126);
}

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

// Three students of a class typed by hand, and what they get.
inline const std::string Threes =
    evaluated("Mario", "positivo") + evaluated("Anna", "negativo") + evaluated("Luca", "incerto");

// A real export of tests/fixtures/cases.tsv: the case's name, its file in tests/fixtures, the exit
// status it must give, and the arguments after --classe FILE. Its expected output and messages
// are tests/fixtures/expected/NAME.out and .err.
struct Export {
    std::string name, file;
    int exit_code;
    std::vector<std::string> options;
};

inline void PrintTo(const Export &c, std::ostream *os)
{
    *os << c.name;
}

// The rows of a manifest of the fixtures, each split at its tabs; lines that are empty or begin
// with # are comments.
inline std::vector<std::vector<std::string>> manifest(const std::string &name)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream file(VALUTAZIONE_FIXTURES "/" + name);
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> &fields = rows.emplace_back();
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
    }
    return rows;
}

inline std::vector<Export> exports()
{
    std::vector<Export> cases;
    for (const std::vector<std::string> &fields : manifest("cases.tsv"))
        cases.push_back({fields[0], fields[1], std::stoi(fields[2]),
                         std::vector<std::string>(fields.begin() + 3, fields.end())});
    return cases;
}

inline std::string name_of_export(const testing::TestParamInfo<Export> &info)
{
    return test_name(info.param.name);
}

// A header with two test columns and no score column named as such.
inline const std::string Ambiguous = "Cognome;Nome;Prova 1;Prova 2\nRossi;Mario;12;14\n";

#endif
