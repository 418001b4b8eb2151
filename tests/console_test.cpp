// The Windows console.

#include "harness.hpp"

namespace
{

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

// What is dropped on the program comes as its arguments, and nothing else can come in a window
// of its own: a folder, or a file that cannot be read, gets its reason as a class file does, and
// more than one file are refused; then the window waits as ever.
TEST(WindowsConsole, WhatCannotBeEvaluatedIsSaidInItsWindow)
{
    SKIP_UNLESS_WINDOWS();
    TempFile file(MixedClass);
    TempFolder folder;
    const std::string missing = folder / "spostato.csv";
    const struct {
        std::vector<std::string> dropped;
        std::string shown;
        int exit_code;
    } runs[] = {
        {{folder / ""}, "valutazione: " + folder / "" + ": è una cartella\n", 1},
        {{missing}, "valutazione: " + missing + ": file inesistente\n", 1},
        {{file.path(), file.path()}, "valutazione: trascinare un file alla volta\n", 2},
    };
    for (const auto &run : runs) {
        std::vector<std::string> command{Program};
        command.insert(command.end(), run.dropped.begin(), run.dropped.end());
        OnConsole console(command);
        console.wait_for(WaitForEnter);
        console.process.send("\r");
        EXPECT_EQ(console.finish(), std::make_pair(run.shown + WaitForEnter + "\n", run.exit_code))
            << run.dropped[0];
    }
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

// Ctrl+C at the Command Prompt ends a run, and the new file of --risultati goes with it, as a
// signal removes it elsewhere: the folder is left as it was.
TEST(WindowsConsole, CtrlCRemovesTheNewResultsFile)
{
    SKIP_UNLESS_WINDOWS();
    TempFolder folder;
    const std::string file = folder.write("risultati.txt", "vecchi risultati\n");
    const auto before = folder.entries();
    OnConsole console({Program, "--classe", "--risultati", file},
                      [] { setenv("VALUTAZIONE_WINE_SHELL", "cmd", 1); });
    // The new file is there once the program reads the class typed at the console; Ctrl+C comes
    // while a line is typed. (Wine's console does not end a read by Ctrl+C at the start of a line,
    // which Windows' does.)
    for (int i = 0; i < 30000 && folder.entries().size() < 2; ++i)
        usleep(1000);
    ASSERT_EQ(folder.entries().size(), 2u);
    console.process.send("Mario 14");
    console.wait_for("Mario 14");
    console.process.send("\x03");
    console.finish();
    EXPECT_EQ(folder.entries(), before);
}

} // namespace
