// valutazione: asks for a student's name and points, and writes the result; or does the same for
// every student of a class file.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

enum Valutazione { Positivo, Incerto, Negativo };

// Highest scores that are still negative and still uncertain, both inclusive.
constexpr float SogliaNegativo = 6.0f;
constexpr float SogliaIncerto = 13.0f;

const char *const ErroreLettura = "valutazione: errore di lettura\n";
const char *const ErroreScrittura = "valutazione: errore di scrittura\n";
const char *const MemoriaEsaurita = "valutazione: memoria esaurita\n";

const char *const Uso = R"(Uso: valutazione
     valutazione --classe [FILE]

Senza argomenti valuta uno studente: chiede il nome e i punti totalizzati,
poi scrive una frase con il risultato.
  fino a 6 punti        negativo
  oltre 6 e fino a 13   incerto
  oltre 13              positivo
Il nome va scritto in una sola parola. Per i decimali si usa il punto:
13.5, non 13,5 (che vale 13).

Con --classe valuta una classe intera senza fare domande: legge FILE, o lo
standard input se FILE manca, con uno studente per riga, prima il nome e
poi i punti. Vanno bene anche i file CSV esportati da un foglio di calcolo,
i nomi di due parole (Maria Grazia 14) e la virgola nei decimali (13,5).

Scrive i risultati sullo standard output; i messaggi di errore vanno sullo
standard error.

  --classe [FILE]  valuta la classe scritta in FILE
  --help           mostra questo aiuto ed esce
  --version        mostra la versione ed esce

Tutti i dettagli sono nella pagina di manuale (man valutazione) e, su
Windows, nel file LEGGIMI.txt.
)";

// Writes text as it stands. Unformatted output skips the padding that formatted output looks
// for, which a class of a million students would feel.
static void Scrivi(std::string_view testo)
{
    std::cout.write(testo.data(), static_cast<std::streamsize>(testo.size()));
}

// Writes the word for the result and ends the line. Whoever writes the sentence flushes it: the
// dialogue at once, the class as the buffering of standard output has it.
static void Presenta(Valutazione valutazione)
{
    switch (valutazione) {
    case Positivo:
        Scrivi("positivo \n");
        break;
    case Incerto:
        Scrivi("incerto \n");
        break;
    case Negativo:
        Scrivi("negativo \n");
        break;
    }
}

static Valutazione Valuta(float punti)
{
    if (punti <= SogliaNegativo)
        return Negativo;
    if (punti <= SogliaIncerto)
        return Incerto;
    return Positivo;
}

static void Frase(std::string_view nome, Valutazione risultato)
{
    Scrivi("Lo studente ");
    Scrivi(nome);
    Scrivi(" ha conseguito il risultato: ");
    Presenta(risultato);
}

static bool Cifra(int c)
{
    return c >= '0' && c <= '9';
}

static bool Spazio(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Significant digits of the score that strtof is given. With 120 any float is rounded exactly,
// since no number halfway between two floats has more significant digits than that; the two
// thresholds alone would need only 23 (6.0000002384185791015625 lies halfway above 6). Beyond
// them, a digit 1 stands for whatever digits are not zero.
constexpr std::size_t CifreSignificative = 120;

// Reads a score by one rule, whatever the library: an optional sign, then digits with at most one
// point among them, then an exponent only after a digit. c is the first character; avanti takes
// it and gives the next. The number ends at the first character that cannot continue it, which is
// left in c. Returns whether the text made a number: if not, the score is 0; a number beyond the
// range of a float gives the largest float with the number's sign.
template <typename Avanti> static bool Numero(int &c, Avanti avanti, float &punti)
{
    punti = 0.0f;
    const bool meno = c == '-';
    if (c == '+' || c == '-')
        c = avanti();

    // The number is rewritten as its significant digits and the power of ten of the first. So
    // however long the score, it takes no memory, and strtof meets no run of zeros and no exponent
    // of more than three digits: some C libraries cap the exponent they read (MinGW's at 19999),
    // which a long run of zeros could make up for.
    char numero[CifreSignificative + 8];
    std::size_t lunghezza = 0;
    long long potenza = -1;
    bool cifre = false, intera = true, resto = false;
    for (;; c = avanti()) {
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
    if (!cifre)
        return false;
    if (c == 'e' || c == 'E') {
        c = avanti();
        const bool giu = c == '-';
        if (c == '+' || c == '-')
            c = avanti();
        if (!Cifra(c))
            return false;
        // Past any count of digits that a file could hold, a larger exponent changes nothing.
        long long esponente = 0;
        for (; Cifra(c); c = avanti())
            esponente = std::min(esponente * 10 + (c - '0'), 1'000'000'000'000'000LL);
        potenza += giu ? -esponente : esponente;
    }
    if (lunghezza == 0)
        return true;

    // The digits stand for a whole number, times ten to the power of the last of them. Beyond a
    // power of 60 every float has overflowed or rounded to zero, whatever the digits.
    if (resto)
        numero[lunghezza++] = '1';
    const long long scala =
        std::clamp(potenza, -60LL, 60LL) - static_cast<long long>(lunghezza) + 1;
    if (lunghezza <= 7 && scala >= -10 && scala <= 10) {
        // Most scores are short. A whole number below 2^24 and a power of ten up to 10^10 are
        // both exact in a float, and then one product or quotient in double precision rounds to
        // the same float as strtof would, at a fraction of its cost.
        constexpr double Dieci[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
        double intero = 0.0;
        for (std::size_t i = 0; i < lunghezza; ++i)
            intero = intero * 10.0 + (numero[i] - '0');
        punti = static_cast<float>(scala < 0 ? intero / Dieci[-scala] : intero * Dieci[scala]);
    } else {
        if (scala != 0)
            std::snprintf(numero + lunghezza, sizeof numero - lunghezza, "e%lld", scala);
        else
            numero[lunghezza] = '\0';
        punti = std::strtof(numero, nullptr);
        if (punti == HUGE_VALF)
            punti = std::numeric_limits<float>::max();
    }
    if (meno)
        punti = -punti;
    return true;
}

// Reads the score of the dialogue from standard input, after any whitespace. The libraries' own
// extraction of a float differs between them (libc++ rejects 7abc, and takes inf, nan and
// hexadecimal), so the score is read by the program's own rule, and the character that ends it
// stays unread.
static float LeggiPunti()
{
    // A name that ran into the end of the input leaves nothing to read, as for any extraction.
    if (!std::cin.good())
        return 0.0f;

    std::streambuf &ingresso = *std::cin.rdbuf();
    auto avanti = [&ingresso] {
        ingresso.sbumpc();
        return ingresso.sgetc();
    };
    int c = ingresso.sgetc();
    while (Spazio(c))
        c = avanti();
    float punti;
    Numero(c, avanti, punti);
    return punti;
}

// Writes the message in a single call of C stdio, which needs no memory to do it.
static int Errore(const char *messaggio)
{
    std::fputs(messaggio, stderr);
    return 1;
}

// Called by operator new when memory runs out. Ending the run here, rather than throwing
// bad_alloc, reports the failure without asking for more memory. What is already written goes out
// first, so that the message comes after the sentences of a class, as their lines came.
[[noreturn]] static void Esaurita()
{
    std::fflush(stdout);
    std::exit(Errore(MemoriaEsaurita));
}

// The Windows C runtime reads a file or a pipe in text mode, where the byte 0x1A ends the input,
// and at exit keeps what it has read ahead instead of giving it back to a shared file. So standard
// input is read in binary mode, where the carriage return of a CR LF line end is whitespace like
// any other, unless it is a console, where Ctrl-Z must still end the input. At exit, whatever the
// path, a seek to the stream's own position gives back what was read ahead; on a pipe or a console
// it simply fails.
static void PreparaIngresso()
{
#ifdef _WIN32
    if (!_isatty(_fileno(stdin)))
        _setmode(_fileno(stdin), _O_BINARY);
    std::atexit([] { std::fseek(stdin, 0, SEEK_CUR); });
#endif
}

// Writes a prompt and flushes it, so that the prompt is out, or its failure known, before the
// program waits for input.
static bool Chiedi(std::string_view richiesta)
{
    Scrivi(richiesta);
    return !std::cout.flush().fail();
}

// Ends the run once everything is written: flushes standard output, then closes it, and reports
// a failure of either. A failed flush is not always reported again by the close, so each is
// checked; and some file systems report a failed write only at the close. The runtime flushes the
// standard streams once more at exit, so cout and wcout, the two that write to stdout, are
// detached first and nothing reaches the closed FILE.
static int Chiudi()
{
    const bool scritto = !std::cout.flush().fail();
    std::cout.rdbuf(nullptr);
    std::wcout.rdbuf(nullptr);
    if (std::fclose(stdout) != 0 || !scritto)
        return Errore(ErroreScrittura);
    return 0;
}

// Reads one line into riga, without its line end: LF, CR LF, or a CR alone. Returns false when no
// line is left, or when the input could not be read. The bytes gather in a block on the stack
// first, as a string that grows one byte at a time costs a call for each with some libraries.
static bool LeggiRiga(std::FILE *ingresso, std::string &riga)
{
    riga.clear();
    char blocco[256];
    std::size_t n = 0;
    int c;
    while ((c = std::getc(ingresso)) != EOF && c != '\n') {
        if (c == '\r') {
            c = std::getc(ingresso);
            if (c != '\n' && c != EOF)
                std::ungetc(c, ingresso);
            break;
        }
        blocco[n++] = static_cast<char>(c);
        if (n == sizeof blocco) {
            riga.append(blocco, n);
            n = 0;
        }
    }
    riga.append(blocco, n);
    return !std::ferror(ingresso) && (c != EOF || !riga.empty());
}

// Splits a line into its fields, as a spreadsheet writes them or a person types them, and returns
// how many it has. The fields take the place of the line, joined by one space, which never needs
// more room than the line; ultimo is where the last one starts. Fields are separated by
// whitespace, semicolons and commas, but a comma between two digits is a decimal comma. A field
// that starts with a double quote takes everything up to the closing quote as it is, with "" for
// one quote. Empty fields vanish.
static std::size_t Campi(std::string &riga, std::size_t &ultimo)
{
    char *const testo = riga.data();
    const std::size_t lunghezza = riga.size();
    // The fields are written over the line, never ahead of where it is read. Where they have
    // caught up, they hold the line's own bytes, or a space for a separator, so the byte before a
    // comma is still a digit exactly when it was one in the line.
    auto separa = [testo, lunghezza](std::size_t i) {
        const char c = testo[i];
        if (c == ',')
            return i == 0 || i + 1 == lunghezza || !Cifra(testo[i - 1]) || !Cifra(testo[i + 1]);
        return c == ';' || Spazio(c);
    };
    std::size_t quanti = 0, i = 0, scritti = 0;
    ultimo = 0;
    for (;;) {
        while (i < lunghezza && separa(i))
            ++i;
        if (i == lunghezza)
            break;
        const std::size_t prima = scritti;
        if (quanti > 0)
            testo[scritti++] = ' ';
        const std::size_t inizio = scritti;
        if (testo[i] == '"') {
            for (++i; i < lunghezza; ++i) {
                if (testo[i] == '"') {
                    if (i + 1 == lunghezza || testo[i + 1] != '"') {
                        ++i;
                        break;
                    }
                    ++i;
                }
                testo[scritti++] = testo[i];
            }
        }
        for (; i < lunghezza && !separa(i); ++i)
            testo[scritti++] = testo[i];
        if (scritti > inizio) {
            ultimo = inizio;
            ++quanti;
        } else {
            scritti = prima;
        }
    }
    riga.resize(scritti);
    return quanti;
}

// Reads a field as a score: the dialogue's rule, with a comma for the decimal point, and the whole
// field must be the number.
static bool Punteggio(std::string_view campo, float &punti)
{
    std::size_t i = 0;
    auto carattere = [campo, &i]() -> int {
        if (i == campo.size())
            return EOF;
        return campo[i] == ',' ? '.' : static_cast<unsigned char>(campo[i]);
    };
    auto avanti = [&] {
        ++i;
        return carattere();
    };
    int c = carattere();
    return Numero(c, avanti, punti) && c == EOF;
}

// Says on standard error what is wrong with a line of the class file, with the field in question
// as it was read, NUL bytes and all. The sentences so far go out first and the message at once,
// so that the two keep the order of their lines when both streams go to one file: the Windows C
// runtime gives standard error a buffer once fwrite has written to it. Returns false when the
// sentences could not be written.
static bool Segnala(unsigned long long riga, const char *motivo, std::string_view campo = {})
{
    if (std::cout.flush().fail())
        return false;
    std::fprintf(stderr, "valutazione: riga %llu: %s", riga, motivo);
    if (!campo.empty()) {
        std::fputs(" \"", stderr);
        std::fwrite(campo.data(), 1, campo.size(), stderr);
        std::fputs("\"", stderr);
    }
    std::fputs("\n", stderr);
    std::fflush(stderr);
    return true;
}

// Says why a class file cannot be read, in the user's words, naming it.
static int Illeggibile(const char *percorso, int errore)
{
    const char *motivo = "errore di lettura";
    struct stat stato;
    if (errore == EISDIR || (stat(percorso, &stato) == 0 && (stato.st_mode & S_IFMT) == S_IFDIR))
        motivo = "è una cartella";
    else if (errore == ENOENT)
        motivo = "file inesistente";
    else if (errore == EACCES || errore == EPERM)
        motivo = "permesso negato";
    std::fprintf(stderr, "valutazione: %s: %s\n", percorso, motivo);
    return 1;
}

// Evaluates a class: one student a line, the name and then the score. A line that cannot be
// evaluated gets a message and the run goes on, so that one mistake in the file costs one student,
// not the class; it still ends with status 1. The file, like standard input, is read in binary
// mode, so that every platform sees the same bytes.
static int Classe(const char *percorso)
{
    std::FILE *ingresso = percorso == nullptr ? stdin : std::fopen(percorso, "rb");
    if (ingresso == nullptr)
        return Illeggibile(percorso, errno);

    std::string riga;
    unsigned long long numero = 0;
    bool intestazione = true, segnalato = false;
    while (LeggiRiga(ingresso, riga)) {
        ++numero;
        if (numero == 1 && riga.compare(0, 3, "\xEF\xBB\xBF") == 0)
            riga.erase(0, 3);
        std::size_t ultimo;
        const std::size_t quanti = Campi(riga, ultimo);
        if (quanti == 0)
            continue;
        const std::string_view campo = std::string_view(riga).substr(ultimo);
        float punti;
        const bool valido = Punteggio(campo, punti);

        // Only the first line can be a header, such as Nome;Punti: a score that holds no digit.
        const bool titoli =
            intestazione && quanti > 1 && std::none_of(campo.begin(), campo.end(), Cifra);
        intestazione = false;
        if (titoli)
            continue;
        if (quanti == 1 || !valido) {
            const bool detto =
                quanti > 1 ? Segnala(numero, "punteggio non valido", campo)
                           : Segnala(numero, valido ? "manca il nome" : "manca il punteggio");
            if (!detto)
                return Errore(ErroreScrittura);
            segnalato = true;
            continue;
        }
        Frase(std::string_view(riga).substr(0, ultimo - 1), Valuta(punti));
        if (std::cout.fail())
            return Errore(ErroreScrittura);
    }
    if (std::ferror(ingresso)) {
        // The sentences of the lines already read go out before the message.
        const int errore = errno;
        std::cout.flush();
        return percorso == nullptr ? Errore(ErroreLettura) : Illeggibile(percorso, errore);
    }
    if (percorso != nullptr)
        std::fclose(ingresso);
    return std::max(Chiudi(), segnalato ? 1 : 0);
}

// A file named after --classe: anything but an option; - is standard input.
static bool File(std::string_view argomento)
{
    return !argomento.empty() && (argomento[0] != '-' || argomento == "-");
}

// Answers the options. Any other argument is a mistake, most likely a class file given without
// --classe, and nothing is read.
static int Opzioni(int argc, char *argv[])
{
    const std::string_view opzione = argv[1];
    if (opzione == "--classe" && (argc == 2 || (argc == 3 && File(argv[2])))) {
        const bool file = argc == 3 && std::string_view(argv[2]) != "-";
        return Classe(file ? argv[2] : nullptr);
    }
    if (argc == 2 && opzione == "--help") {
        std::cout << Uso;
        return Chiudi();
    }
    if (argc == 2 && opzione == "--version") {
        std::cout << "valutazione " VALUTAZIONE_VERSION
                     "\nLicenza MIT: software libero, fornito senza alcuna garanzia.\n";
        return Chiudi();
    }

    // After an option, the argument that does not belong is the one that follows it, or the
    // one that follows the class file.
    int estraneo = 1;
    if (opzione == "--help" || opzione == "--version" || opzione == "--classe")
        estraneo = opzione == "--classe" && File(argv[2]) ? 3 : 2;
    std::fprintf(stderr,
                 "valutazione: argomento non riconosciuto \"%s\" (vedere valutazione --help)\n",
                 argv[estraneo]);
    // The hint is a command to type, so a name with spaces in it is quoted.
    const bool spazi = opzione.find_first_of(" \t") != std::string_view::npos;
    if (estraneo == 1 && File(opzione) && opzione != "-")
        std::fprintf(stderr,
                     spazi ? "valutazione: per una classe: valutazione --classe \"%s\"\n"
                           : "valutazione: per una classe: valutazione --classe %s\n",
                     argv[1]);
    return 2;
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

    Frase(nome, Valuta(punti));
    return Chiudi();
}
