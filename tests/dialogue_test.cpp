// The dialogue for one student: its transcript, the scores and the words they earn, the name, the
// options of the command line, and successive runs on one shared file.

#include "harness.hpp"

namespace
{

// The answers come from the input handed to the run, so nothing typed is echoed: both prompts and
// the sentence stand on one line, with no line break after either prompt. The text is spelled out
// here, including the space before the final newline, so it does not rest on the harness's
// sentence(), which the table tests below use.
TEST(Dialogue, WritesTheWholeTranscriptByteForByte)
{
    Result r = run_program("Mario 14\n");
    EXPECT_EQ(r.out, "Nome dello studente: Punti totalizzati: "
                     "Lo studente Mario ha conseguito il risultato: positivo \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// One row of the score table. The test puts the score after "Mario " and expects the word in the
// sentence; the label appears in failure messages and lets a row be told from its neighbours.
struct Score {
    const char *what;
    std::string score; // what follows the name Mario on the line
    const char *word;
};

using Evaluation = testing::TestWithParam<Score>;

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter,
// so it must stay in the namespace of its type. Without it a failing row would be shown as the raw
// bytes of the struct. The other row types have the same overload for the same reason.
void PrintTo(const Score &c, std::ostream *os)
{
    *os << c.what;
}

// A score that is no number is no error: the row "abc" still expects the sentence, with negativo,
// an empty standard error and status 0. A row can therefore differ from the others in nothing but
// its word.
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

// Makes one test of each row. GoogleTest needs the names within a suite to be unique, so a new row
// needs a label that does not turn into the name of an existing one.
INSTANTIATE_TEST_SUITE_P(Cases, Evaluation, testing::ValuesIn(Scores), name_of<Score>);

// Here a row gives the whole standard input, not just the score, along with the name and the word
// that the sentence must then hold.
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
    // The name is compared byte for byte, so a row may hold bytes that are not valid UTF-8, or a
    // NUL, and they must come out unchanged.
    const Reading &c = GetParam();
    Result r = run_program(c.input);
    EXPECT_EQ(r.out, sentence(c.name, c.word)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.exit_code, 0) << c.what;
}

// Defined ahead of the table that copies it: objects at namespace scope in one file are
// initialised in the order they are written, so below Readings it would be used before it is
// constructed.
const std::string LongName(200000, 'x');

// The name ends at the first whitespace and the next word is the score: in "Mario Rossi" the score
// is Rossi, no number, hence negativo although 14 follows. Blank lines before either word are
// skipped, and input that ends early leaves an empty name or a score that counts as negativo. The
// NUL row gives its lengths, 10 bytes of input and 6 of name, because a string built from the bare
// literal would stop at the NUL.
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

// One command line with its exit status and the full text expected on each stream, so stray output
// on either one fails the row.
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

TEST_P(CommandLine, AnswersWithoutReadingTheInput)
{
    const Invocation &c = GetParam();
    Result r = run_with_arguments(c.arguments);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
}

// The version row is the one that succeeds; the others expect status 2, nothing on standard output
// and a message naming the first argument that does not fit. That is the file after --help, but
// the option itself when its value is missing, when it is repeated, or when --classe does not come
// before it. VALUTAZIONE_VERSION is joined to the text around it at compile time, so it must be a
// string literal.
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
    // Puts standard output into a state in which the answer cannot be written in full.
    Prepare prepare;
    // Null, the default, lets the row run under Valgrind as well.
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

// The three rows fail at different points. /dev/full opens normally and refuses each write for
// lack of space, the limit of 10 falls inside the word valutazione that begins the version text,
// and a closed descriptor cannot be written to at all. A program that did not check its output to
// the end would exit with 0 here.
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
    // The second file's name is the first one's path, a space and 3A.txt, which is what the two
    // separate arguments give when joined.
    const std::string named = file.path() + " 3A.txt";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the program looks for it.
    std::ofstream(named) << "Mario 14\n";
    Result r = run_with_arguments({"--classe", file.path(), "3A.txt"});
    EXPECT_EQ(r.err, unknown("3A.txt") + "valutazione: per una classe: valutazione --classe \"" +
                         named + "\"\n");
    EXPECT_EQ(r.exit_code, 2);
    // No file has the name joined with 3B.txt, so the message comes without the hint.
    r = run_with_arguments({"--classe", file.path(), "3B.txt"});
    EXPECT_EQ(r.err, unknown("3B.txt"));
    // This file was made by hand beside the temporary one, so it is removed by hand. The checks
    // above are EXPECT, which let the test go on after a mismatch, so this line is still reached.
    unlink(named.c_str());
}

TEST(CommandLine, HelpSaysHowToUseTheProgram)
{
    Result r = run_with_arguments({"--help"});
    // If the help had no newline, find() would give npos, adding 1 would wrap it to 0, and the
    // empty string would fail the comparison instead of throwing.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Uso: valutazione\n");
    // Looks for the thresholds, the three words and the main usage as fragments, so the help can
    // be reworded around them without changing the test.
    for (const char *part : {"fino a 6 punti", "oltre 6 e fino a 13", "oltre 13", "negativo",
                             "incerto", "positivo", "13,5", "--classe [FILE]", "man valutazione"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

TEST(Prompts, EachPromptArrivesBeforeItsInputThroughPipes)
{
    Process p;
    // Nothing has been sent yet, so the prompt must have been flushed before the program waits for
    // the name. One left in a buffer would not arrive here, since the program would be waiting for
    // input at the same time.
    EXPECT_EQ(p.read_until("Nome dello studente: "), "Nome dello studente: ");
    p.send("Mario\n");
    EXPECT_EQ(p.read_until("Punti totalizzati: "), "Punti totalizzati: ");
    p.send("14\n");
    // finish() gives what has not been read yet, so the prompts taken above are not in its output.
    Result r = p.finish();
    EXPECT_EQ(r.out, "Lo studente Mario ha conseguito il risultato: positivo \n");
    EXPECT_EQ(r.exit_code, 0);
}

// The terminal echoes what is typed and turns each newline into CR LF, which is why the transcript
// has three lines here and one through pipes.
TEST(Prompts, TerminalShowsTheThreeLineTranscript)
{
    SKIP_ON_WINDOWS("Wine's console takes over a pseudo-terminal");
    Process p({}, Process::Mode::Terminal);
    // Each answer is sent after its prompt has been read, so that its echo falls behind the
    // prompt; sent earlier, it could appear in front. The pieces are joined in the order they
    // arrive.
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
    // The length of this list sets how many times the program is run on the file.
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
    // Opened once, outside the loop: the descriptor that each run gets through dup2 shares this
    // one's file offset, so a run starts where the one before it stopped. Opening the file anew
    // for each run would begin again at Mario.
    TempFile in(c.file);
    for (const std::string &expected : c.sentences) {
        Result r = run_program({}, [&in] { dup2(in.fd(), 0); });
        EXPECT_EQ(r.out, expected) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
    }
}

// Where a number stops decides the next student's name. From "7abc 5" the first run takes 7 and
// leaves abc, which the second reads as a name with the score 5. From "14e+x 9" it takes 14e+,
// which is no number and so negativo, and leaves x. From ".e1 9" it takes just the point, since no
// digit comes before the e, and leaves e1 as the next name.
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

} // namespace
