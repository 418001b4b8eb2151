// valutazione: asks for a student's name and points, and writes the result.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <string_view>

// The Windows C runtime reads a file or a pipe in text mode, where the byte 0x1A ends the input,
// and at exit keeps what it has read ahead instead of giving it back to a shared file. So standard
// input is read in binary mode, where the carriage return of a CR LF line end is whitespace like
// any other, unless it is a console, where Ctrl-Z must still end the input. At exit, whatever the
// path, a seek to the stream's own position gives back what was read ahead; on a pipe or a console
// it simply fails.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

static void Restituisci()
{
    std::fseek(stdin, 0, SEEK_CUR);
}

static void PreparaIngresso()
{
    if (!_isatty(_fileno(stdin)))
        _setmode(_fileno(stdin), _O_BINARY);
    std::atexit(Restituisci);
}
#else
static void PreparaIngresso()
{
}
#endif

enum Valutazione { Positivo, Incerto, Negativo };

// Highest scores that are still negative and still uncertain, both inclusive.
constexpr float SogliaNegativo = 6.0f;
constexpr float SogliaIncerto = 13.0f;

const char *const ErroreLettura = "valutazione: errore di lettura\n";
const char *const ErroreScrittura = "valutazione: errore di scrittura\n";
const char *const MemoriaEsaurita = "valutazione: memoria esaurita\n";

const char *const Uso = R"(Uso: valutazione < file
     valutazione

Valuta il risultato di uno studente: chiede il nome e i punti totalizzati,
poi scrive una frase con il risultato.
  fino a 6 punti        negativo
  oltre 6 e fino a 13   incerto
  oltre 13              positivo
Legge lo standard input e scrive sullo standard output; i messaggi di errore
vanno sullo standard error. Senza file, i dati si inseriscono da tastiera.

Il nome va scritto in una sola parola. Per i decimali si usa il punto:
13.5, non 13,5 (che vale 13).

  --help     mostra questo aiuto ed esce
  --version  mostra la versione ed esce

Tutti i dettagli sono nella pagina di manuale, man valutazione, e su
Windows nel file LEGGIMI.txt.
)";

void Presenta(Valutazione valutazione)
{
    switch (valutazione) {
    case Positivo:
        std::cout << "positivo ";
        break;
    case Incerto:
        std::cout << "incerto ";
        break;
    case Negativo:
        std::cout << "negativo ";
        break;
    }
    std::cout << std::endl;
}

static bool Cifra(int c)
{
    return c >= '0' && c <= '9';
}

static bool Spazio(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Takes the character in hand and looks at the next.
static int Avanti(std::streambuf &ingresso)
{
    ingresso.sbumpc();
    return ingresso.sgetc();
}

// Significant digits of the score that strtof is given: more than any float needs to be rounded
// correctly. Beyond them, a digit 1 stands for whatever digits are not zero.
constexpr std::size_t CifreSignificative = 120;

// Reads the score from standard input. The libraries' own extraction of a float differs between
// them (libc++ rejects 7abc, and takes inf, nan and hexadecimal), so the score is read here by
// one rule: after leading whitespace, an optional sign, then digits with at most one point among
// them, then an exponent only after a digit. The first character that cannot continue the number
// stays unread. Text that is no complete number gives 0; a number beyond the range of a float gives
// the largest float with the number's sign.
static float LeggiPunti()
{
    // A name that ran into the end of the input leaves nothing to read, as for any extraction.
    if (!std::cin.good())
        return 0.0f;

    std::streambuf &ingresso = *std::cin.rdbuf();
    int c = ingresso.sgetc();
    while (Spazio(c))
        c = Avanti(ingresso);
    const bool meno = c == '-';
    if (c == '+' || c == '-')
        c = Avanti(ingresso);

    // The number is rewritten as its significant digits and the power of ten of the first. So
    // however long the score, it takes no memory, and strtof meets no run of zeros and no exponent
    // of more than three digits: some C libraries cap the exponent they read (MinGW's at 19999),
    // which a long run of zeros could make up for.
    char numero[CifreSignificative + 8];
    std::size_t lunghezza = 0;
    long long potenza = -1;
    bool cifre = false, intera = true, resto = false;
    for (;; c = Avanti(ingresso)) {
        if (Cifra(c)) {
            cifre = true;
            const bool significativa = lunghezza > 0 || c != '0';
            if (significativa && lunghezza < CifreSignificative) {
                numero[lunghezza++] = static_cast<char>(c);
            } else if (c != '0') {
                resto = true;
            }
            if (intera && significativa)
                ++potenza;
            else if (!intera && !significativa)
                --potenza;
        } else if (c == '.' && intera) {
            intera = false;
        } else {
            break;
        }
    }
    if (cifre && (c == 'e' || c == 'E')) {
        c = Avanti(ingresso);
        const bool giu = c == '-';
        if (c == '+' || c == '-')
            c = Avanti(ingresso);
        if (!Cifra(c))
            return 0.0f;
        // Past any count of digits that a file could hold, a larger exponent changes nothing.
        long long esponente = 0;
        for (; Cifra(c); c = Avanti(ingresso))
            esponente = std::min(esponente * 10 + (c - '0'), 1'000'000'000'000'000LL);
        potenza += giu ? -esponente : esponente;
    }
    if (lunghezza == 0)
        return 0.0f;

    // strtof reads the digits as a whole number, times ten to the power of the last of them.
    // Beyond a power of 60 every float has overflowed or rounded to zero, whatever the digits.
    if (resto)
        numero[lunghezza++] = '1';
    const long long scala =
        std::clamp(potenza, -60LL, 60LL) - static_cast<long long>(lunghezza) + 1;
    if (scala != 0)
        std::snprintf(numero + lunghezza, sizeof numero - lunghezza, "e%lld", scala);
    else
        numero[lunghezza] = '\0';
    float punti = std::strtof(numero, nullptr);
    if (punti == HUGE_VALF)
        punti = std::numeric_limits<float>::max();
    return meno ? -punti : punti;
}

// Writes the message in a single call of C stdio, which needs no memory to do it.
static int Errore(const char *messaggio)
{
    std::fputs(messaggio, stderr);
    return 1;
}

// Called by operator new when memory runs out. Ending the run here, rather than throwing
// bad_alloc, reports the failure without asking for more memory.
static void Esaurita()
{
    std::exit(Errore(MemoriaEsaurita));
}

// Writes a prompt and flushes it, so that the prompt is out, or its failure known, before the
// program waits for input.
static bool Chiedi(std::string_view richiesta)
{
    std::cout << richiesta << std::flush;
    return !std::cout.fail();
}

// Ends the run once everything is written: flushes standard output, then closes it, and reports
// a failure of either. The flush is checked on its own because the Windows C runtime's fclose
// does not report a flush that fails inside it; the close, because some file systems report a
// failed write only then. The runtime flushes the standard streams once more at exit, so cout and
// wcout, the two that write to stdout, are detached first and nothing reaches the closed FILE.
static int Chiudi()
{
    const bool scritto = !std::cout.flush().fail();
    std::cout.rdbuf(nullptr);
    std::wcout.rdbuf(nullptr);
    if (std::fclose(stdout) != 0 || !scritto)
        return Errore(ErroreScrittura);
    return 0;
}

// Answers the two options that every installed command knows. Any other argument is a mistake,
// most likely a file given without the <, and the dialogue does not start.
static int Opzioni(int argc, char *argv[])
{
    const std::string_view opzione = argv[1];
    if (argc == 2 && opzione == "--help") {
        std::cout << Uso;
    } else if (argc == 2 && opzione == "--version") {
        std::cout << "valutazione " VALUTAZIONE_VERSION
                     "\nLicenza MIT: software libero, fornito senza alcuna garanzia.\n";
    } else {
        // After an option, the argument that does not belong is the one that follows it.
        const bool dopo = opzione == "--help" || opzione == "--version";
        std::fprintf(stderr,
                     "valutazione: argomento non riconosciuto \"%s\" (vedere valutazione --help)\n",
                     argv[dopo ? 2 : 1]);
        return 2;
    }
    return Chiudi();
}

int main(int argc, char *argv[])
{
    std::set_new_handler(Esaurita);
    PreparaIngresso();
    if (argc > 1)
        return Opzioni(argc, argv);

    std::string nome;

    // The streams read through C stdio, which reports a failed read as the end of the input and
    // keeps the difference in its error indicator.
    if (!Chiedi("Nome dello studente: "))
        return Errore(ErroreScrittura);
    std::cin >> nome;
    if (std::ferror(stdin))
        return Errore(ErroreLettura);
    if (!Chiedi("Punti totalizzati: "))
        return Errore(ErroreScrittura);
    float punti = LeggiPunti();
    if (std::ferror(stdin))
        return Errore(ErroreLettura);

    Valutazione risultato;
    if (punti <= SogliaNegativo)
        risultato = Negativo;
    else if (punti <= SogliaIncerto)
        risultato = Incerto;
    else
        risultato = Positivo;

    std::cout << "Lo studente " << nome << " ha conseguito il risultato: ";
    Presenta(risultato);
    return Chiudi();
}
