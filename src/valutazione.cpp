// valutazione: asks for a student's name and points, and writes the result; or does the same for
// every student of a class, from a list or a spreadsheet's export.

#include "classe.hpp"
#include "console.hpp"
#include "punteggio.hpp"
#include "sistema.hpp"
#include "uscita.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

const char *const Uso = R"(Uso: valutazione
     valutazione --classe [FILE] [--csv] [--colonna NOME] [--foglio NOME]
                 [--risultati FILE]

Senza argomenti valuta uno studente: chiede il nome e i punti totalizzati,
poi scrive una frase con il risultato.
  fino a 6 punti        negativo
  oltre 6 e fino a 13   incerto
  oltre 13              positivo
Il nome va scritto in una sola parola. Per i decimali si usa il punto:
13.5, non 13,5 (che vale 13).

Con --classe valuta una classe intera senza fare domande: la classe
contenuta in FILE (senza FILE, quella dello standard input), scritta a
mano con uno studente per riga, prima il nome e poi i punti, oppure il
registro stesso, così come lo salva il foglio di calcolo (.xlsx, .ods),
o esportato in CSV. Vanno bene i nomi di più parole (Maria Grazia 14) e
la virgola nei decimali (13,5); del foglio si leggono le colonne indicate
dall'intestazione (Cognome, Nome, Punti...).

Scrive i risultati sullo standard output; i messaggi di errore vanno sullo
standard error.

  --classe [FILE]     valuta la classe contenuta in FILE
  --csv               riscrive il foglio aggiungendo la colonna Risultato
  --colonna NOME      prende i punti dalla colonna intitolata NOME
  --foglio NOME       legge il foglio NOME di un file .xlsx o .ods
  --risultati FILE    scrive i risultati in FILE invece che sullo schermo
  --help              mostra questo aiuto ed esce
  --version           mostra la versione ed esce

Tutti i dettagli sono nella pagina di manuale (man valutazione) e, su
Windows, nel file LEGGIMI.txt.
)";

// Writes text as it stands. Unformatted output skips the padding that formatted output looks for.
static void Scrivi(std::string_view testo)
{
    std::cout.write(testo.data(), static_cast<std::streamsize>(testo.size()));
}

// Writes the word for the result and ends the line.
static void Presenta(Valutazione valutazione)
{
    Scrivi(Parola(valutazione));
    Scrivi(" \n");
}

static void Frase(std::string_view nome, Valutazione risultato)
{
    Scrivi("Lo studente ");
    Scrivi(nome);
    Scrivi(" ha conseguito il risultato: ");
    Presenta(risultato);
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
    LeggiNumero(c, avanti, true, punti);
    return punti;
}

// Called by operator new when memory runs out. Ending the run here, rather than throwing
// bad_alloc, reports the failure without asking for more memory. What is already written goes out
// first, so that the message comes after the sentences of a class, as their lines came.
[[noreturn]] static void Esaurita()
{
    InterrompiClasse();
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

// What the command line asks for, read once before anything is done.
struct Comando {
    enum { Dialogo, UnaClasse, Trascinati, Aiuto, Versione, Sbagliato } azione = Dialogo;
    Richiesta classe;
    const char *estraneo = nullptr; // the argument that is not understood
    // A class file named as the user most likely meant it: one argument, or two one space apart.
    const char *suggerito = nullptr, *seguito = nullptr;
};

// A class file: anything but an option; - is standard input.
static bool File(std::string_view argomento)
{
    return !argomento.empty() && (argomento[0] != '-' || argomento == "-");
}

// Whether two arguments, one space apart, name a file that opens. Without the memory to join
// them, no file is named.
static bool Esiste(std::string_view primo, std::string_view secondo)
{
    const std::size_t lunghezza = primo.size() + 1 + secondo.size();
    const std::unique_ptr<char[]> percorso(new (std::nothrow) char[lunghezza + 1]);
    if (!percorso)
        return false;
    primo.copy(percorso.get(), primo.size());
    percorso[primo.size()] = ' ';
    secondo.copy(percorso.get() + primo.size() + 1, secondo.size());
    percorso[lunghezza] = '\0';
    const int file = ApriFile(percorso.get());
    if (file < 0)
        return false;
    ChiudiFile(file);
    return true;
}

// A value for an option that takes one: given once, and not empty.
static bool PrendiValore(const char *&valore, int &i, int argc, char *argv[])
{
    if (valore != nullptr || i + 1 >= argc || *argv[i + 1] == '\0')
        return false;
    valore = argv[++i];
    return true;
}

// Takes argv[i], an argument after --classe, into the request, with the value that follows it;
// false when it is not understood there.
static bool Opzione(Richiesta &classe, bool &file, int &i, int argc, char *argv[])
{
    const std::string_view argomento = argv[i];
    if (argomento == "--csv" && !classe.csv) {
        classe.csv = true;
        return true;
    }
    if (argomento == "--colonna")
        return PrendiValore(classe.colonna, i, argc, argv);
    if (argomento == "--risultati")
        return PrendiValore(classe.risultati, i, argc, argv);
    if (argomento == "--foglio")
        return PrendiValore(classe.foglio, i, argc, argv);
    if (!File(argomento) || file)
        return false;
    file = true;
    if (argomento != "-")
        classe.file = argv[i];
    return true;
}

// The arguments after --classe. One that is not understood ends them; a name with a space in
// it, not quoted, comes as two arguments, and the hint gives them as one.
static Comando OpzioniDellaClasse(int argc, char *argv[])
{
    Comando comando;
    Richiesta &classe = comando.classe;
    bool file = false;
    for (int i = 2; i < argc; ++i) {
        if (Opzione(classe, file, i, argc, argv))
            continue;
        comando.azione = Comando::Sbagliato;
        comando.estraneo = argv[i];
        if (file && classe.file != nullptr && File(argv[i]) && Esiste(classe.file, argv[i])) {
            comando.suggerito = classe.file;
            comando.seguito = argv[i];
        }
        return comando;
    }
    comando.azione = Comando::UnaClasse;
    return comando;
}

// finestra says that the program has a window of its own, where nothing is typed: what comes
// as arguments is what was dropped on it. One file is the class to evaluate, and a folder or a
// file that cannot be read gets its reason as a class file would; more than one are refused.
static Comando Argomenti(int argc, char *argv[], bool finestra)
{
    Comando comando;
    if (argc == 1)
        return comando;
    const std::string_view primo = argv[1];
    if (finestra && std::all_of(argv + 1, argv + argc, [](const char *argomento) {
            return File(argomento) && std::string_view(argomento) != "-";
        })) {
        comando.azione = argc == 2 ? Comando::UnaClasse : Comando::Trascinati;
        comando.classe.file = argv[1];
        return comando;
    }
    if (primo == "--classe")
        return OpzioniDellaClasse(argc, argv);
    comando.azione = Comando::Sbagliato;
    if (primo == "--help" || primo == "--version") {
        if (argc == 2)
            comando.azione = primo == "--help" ? Comando::Aiuto : Comando::Versione;
        else
            comando.estraneo = argv[2];
        return comando;
    }
    comando.estraneo = argv[1];
    if (File(primo) && primo != "-")
        comando.suggerito = argv[1];
    return comando;
}

// The hint is a command to type, so a name that the shell would split or expand is quoted: in
// single quotes where double quotes leave something to expand, and on Windows, whose shell knows
// only double quotes, in those. The name is its parts as they stand, one after the other.
static void Suggerisci(const std::string_view (&parti)[3])
{
    auto contiene = [&parti](std::string_view caratteri) {
        return std::any_of(std::begin(parti), std::end(parti), [caratteri](std::string_view parte) {
            return parte.find_first_of(caratteri) != std::string_view::npos;
        });
    };
#ifdef _WIN32
    const bool doppie = contiene(" \t&|<>^()%!,;=");
    const bool singole = false;
#else
    const bool singole = contiene("$`\"\\!");
    const bool doppie = !singole && contiene(" \t'&|;<>()*?[]#~");
#endif
    Emetti(stderr, "valutazione: per una classe: valutazione --classe ");
    if (singole) {
        Emetti(stderr, "'");
        for (std::string_view parte : parti)
            for (char c : parte)
                Emetti(stderr, c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1));
        Emetti(stderr, "'");
    } else {
        Emetti(stderr, doppie ? "\"" : "");
        for (std::string_view parte : parti)
            Emetti(stderr, parte);
        Emetti(stderr, doppie ? "\"" : "");
    }
    Emetti(stderr, "\n");
}

int main(int argc, char *argv[])
{
    std::set_new_handler(Esaurita);
    PreparaIngresso();
    PreparaArgomenti(argc, argv);
    // A window of its own closes when the program ends, so it stays until Enter, whichever way
    // the run ends, memory exhausted included.
    const bool finestra = FinestraPropria();
    if (finestra)
        std::atexit(AttendiInvio);
    const Comando comando = Argomenti(argc, argv, finestra);
    switch (comando.azione) {
    case Comando::Dialogo:
        break;
    case Comando::UnaClasse:
        return Classe(comando.classe);
    case Comando::Trascinati:
        Errore("valutazione: trascinare un file alla volta\n");
        return 2;
    case Comando::Aiuto:
        Emetti(stdout, Uso);
        return Concludi();
    case Comando::Versione:
        Emetti(stdout, "valutazione " VALUTAZIONE_VERSION
                       "\nLicenza MIT: software libero, fornito senza alcuna garanzia.\n");
        return Concludi();
    case Comando::Sbagliato:
        Emetti(stderr, "valutazione: argomento non riconosciuto \"");
        Emetti(stderr, comando.estraneo);
        Emetti(stderr, "\" (vedere valutazione --help)\n");
        if (comando.suggerito != nullptr) {
            const bool due = comando.seguito != nullptr;
            Suggerisci({comando.suggerito, due ? " " : "", due ? comando.seguito : ""});
        }
        return 2;
    }

    // The name typed in the dialogue comes in and goes out in the console's code page, through
    // the C runtime's own streams rather than Emetti, so that it comes back exactly as typed.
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
    return Concludi();
}
