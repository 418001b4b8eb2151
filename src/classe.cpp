// The class: its rows read, judged and written, and what went wrong said. The reader is in
// lettura.cpp and the rule in regola.cpp; what is written gathers in a block of the program's own.

#include "classe.hpp"

#include "cartella.hpp"
#include "lettura.hpp"
#include "punteggio.hpp"
#include "regola.hpp"
#include "resoconto.hpp"
#include "sistema.hpp"
#include "uscita.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace
{

// The class's input, its workbook and its output live here rather than on the stack: the
// input's blocks take 80 KiB and the output's 64 KiB, more than some stacks hold (Emscripten's is
// 64 KiB from 3.1.27 on), and one class is read in a run. InterrompiClasse, called when memory has
// run out, reaches the output.
Ingresso Entrata;
CartellaDiLavoro Libro;

// Writing. Sentences, and rows of the sheet, gather in a block of the program's own and go out a
// block at a time, or a row at a time to a terminal; the block goes out before any message, so
// that the two keep the order of their rows in one file.

struct Blocco {
    std::FILE *file = nullptr;
    char dati[1 << 16];
    std::size_t usati = 0;
    bool errore = false;

    std::size_t Libero() const
    {
        return sizeof dati - usati;
    }
};

Blocco Esce;

bool Svuota(Blocco &blocco)
{
    if (blocco.usati > 0 && !blocco.errore &&
        !Emetti(blocco.file, std::string_view(blocco.dati, blocco.usati)))
        blocco.errore = true;
    blocco.usati = 0;
    if (std::fflush(blocco.file) != 0 || std::ferror(blocco.file))
        blocco.errore = true;
    return !blocco.errore;
}

// Adds text to the block, which goes out each time it is full.
void Accoda(Blocco &blocco, std::string_view testo)
{
    while (!testo.empty()) {
        if (blocco.Libero() == 0 && !Svuota(blocco))
            return;
        const std::size_t n = std::min(testo.size(), blocco.Libero());
        std::memcpy(blocco.dati + blocco.usati, testo.data(), n);
        blocco.usati += n;
        testo.remove_prefix(n);
    }
}

void AccodaByte(Blocco &blocco, char c)
{
    if (blocco.Libero() == 0 && !Svuota(blocco))
        return;
    blocco.dati[blocco.usati++] = c;
}

// Adds text with each line end in it as one space.
void AccodaInUnaRiga(Blocco &blocco, std::string_view testo)
{
    InUnaRiga(testo, [&blocco](std::string_view pezzo) { Accoda(blocco, pezzo); });
}

// Copies a piece into the block, and gives where it ends. A piece is most often a short cell, which
// a few copies of a fixed length, compiled to plain moves, copy for less than a call of memcpy
// costs; the two copies of a piece of 4 to 16 bytes overlap, and so do the last two of a longer
// one. With no call, the writers that copy keep their values in registers.
inline char *Copia(char *p, std::string_view pezzo)
{
    const char *const s = pezzo.data();
    const std::size_t n = pezzo.size();
    if (n < 4) {
        if (n > 0) {
            p[0] = s[0];
            p[n / 2] = s[n / 2];
            p[n - 1] = s[n - 1];
        }
    } else if (n < 8) {
        std::memcpy(p, s, 4);
        std::memcpy(p + n - 4, s + n - 4, 4);
    } else if (n <= 16) {
        std::memcpy(p, s, 8);
        std::memcpy(p + n - 8, s + n - 8, 8);
    } else {
        for (std::size_t i = 0; i < n - 16; i += 16)
            std::memcpy(p + i, s + i, 16);
        std::memcpy(p + n - 16, s + n - 16, 16);
    }
    return p + n;
}

constexpr std::string_view InizioFrase = "Lo studente ";

// The end of a sentence, from after the name to the line end, made once for each result, in the
// order of Valutazione. The sentence copies all of testo, into room of the block that the next row
// writes over, as a few moves of a fixed length. The longest end, with positivo, takes 39 bytes.
struct Coda {
    char testo[48];
    std::size_t lunghezza;
};

Coda FaiCoda(Valutazione valutazione)
{
    Coda coda{};
    for (const std::string_view pezzo : {std::string_view(" ha conseguito il risultato: "),
                                         Parola(valutazione), std::string_view(" \n")})
        coda.lunghezza +=
            pezzo.copy(coda.testo + coda.lunghezza, sizeof coda.testo - coda.lunghezza);
    return coda;
}

const Coda Code[] = {FaiCoda(Positivo), FaiCoda(Incerto), FaiCoda(Negativo)};

// The sentence of a student with a cell that may hold a line end, or that does not fit the block.
void AccodaFrase(Blocco &blocco, const Nome &nome, const Coda &coda)
{
    Accoda(blocco, InizioFrase);
    for (std::size_t i = 0; i < nome.quante; ++i) {
        if (i > 0)
            AccodaByte(blocco, ' ');
        AccodaInUnaRiga(blocco, nome.celle[i]);
    }
    Accoda(blocco, std::string_view(coda.testo, coda.lunghezza));
}

// The sentence of a student row, its name's cells one space apart, straight into the block when
// it fits and no cell holds a line end. Returns whether it was written: the block's bytes past
// those it holds are its own until then, so a sentence that does not fit leaves nothing.
bool FraseNelBlocco(Blocco &blocco, const Esito &esito)
{
    const Coda &coda = Code[esito.valutazione];
    if (esito.nome.righe || blocco.Libero() < InizioFrase.size() + sizeof coda.testo)
        return false;
    const std::string_view *cella = esito.nome.celle;
    const std::string_view *const ultima = cella + esito.nome.quante;
    char *const fine = blocco.dati + sizeof blocco.dati - sizeof coda.testo;
    char *p = blocco.dati + blocco.usati;
    // The start without its space, which goes before each cell.
    std::memcpy(p, InizioFrase.data(), InizioFrase.size());
    p += InizioFrase.size() - 1;
    for (; cella != ultima; ++cella) {
        if (cella->size() >= static_cast<std::size_t>(fine - p))
            return false;
        *p = ' ';
        p = Copia(p + 1, *cella);
    }
    std::memcpy(p, coda.testo, sizeof coda.testo);
    blocco.usati = static_cast<std::size_t>(p - blocco.dati) + coda.lunghezza;
    return true;
}

void ScriviFrase(Blocco &blocco, const Esito &esito)
{
    if (!FraseNelBlocco(blocco, esito))
        AccodaFrase(blocco, esito.nome, Code[esito.valutazione]);
}

// Whether a cell of the sheet is written as it stands. So that the sheet reads back as it was
// read, whatever its separator, a cell is quoted when it holds any separator, a quote or a line
// end, or has whitespace at an edge.
bool Semplice(std::string_view cella)
{
    static constexpr auto Quotare = [] {
        std::array<bool, 256> quotare{};
        for (const char c : {';', '\t', ',', '"', '\r', '\n'})
            quotare[static_cast<unsigned char>(c)] = true;
        return quotare;
    }();
    if (cella.empty())
        return true;
    const auto *p = reinterpret_cast<const unsigned char *>(cella.data());
    const auto *const fine = p + cella.size();
    if (Spazio(*p) || Spazio(fine[-1]))
        return false;
    for (; p != fine; ++p)
        if (Quotare[*p])
            return false;
    return true;
}

// Writes a cell of the sheet, in quotes when it is not simple, or is a title's, which unquoted
// could be read back as a list's line; each line end is written as the platform writes one.
void ScriviCella(Blocco &blocco, std::string_view cella, bool titolo = false)
{
    if (cella.empty() || (!titolo && Semplice(cella))) {
        Accoda(blocco, cella);
        return;
    }
    AccodaByte(blocco, '"');
    for (;;) {
        const std::size_t i = std::min(cella.find_first_of("\"\r"), cella.size());
        Accoda(blocco, cella.substr(0, i));
        if (i == cella.size())
            break;
        if (cella[i] == '"')
            Accoda(blocco, "\"\"");
        else if (cella.substr(i + 1, 1) != "\n")
            AccodaByte(blocco, '\n');
        cella.remove_prefix(i + 1);
    }
    AccodaByte(blocco, '"');
}

// A row read with no quote has its cells trimmed and free of its own separator, of quotes and of
// line ends: only the two other separators can make one of its cells need quotes. Where the next
// of each stands in the row's text is looked up once a cell passes it, which most rows never do;
// primo is the nearer of the two. No array among them, which would bring the writer a stack guard.
struct Altro {
    char separatore;
    std::size_t prossimo;
};

struct AltriSeparatori {
    std::string_view testo;
    Altro uno, due;
    std::size_t primo;
};

std::size_t Prossimo(std::string_view testo, std::size_t da, char c)
{
    if (da >= testo.size())
        return testo.size();
    const void *trovato = std::memchr(testo.data() + da, c, testo.size() - da);
    return trovato == nullptr
               ? testo.size()
               : static_cast<std::size_t>(static_cast<const char *>(trovato) - testo.data());
}

// Looks up again, from da, the other separator when it was found at or before it.
void Cerca(Altro &altro, std::string_view testo, std::size_t da)
{
    if (altro.prossimo <= da)
        altro.prossimo = Prossimo(testo, da, altro.separatore);
}

void Avanza(AltriSeparatori &altri, std::size_t da)
{
    Cerca(altri.uno, altri.testo, da);
    Cerca(altri.due, altri.testo, da);
    altri.primo = std::min(altri.uno.prossimo, altri.due.prossimo);
}

AltriSeparatori Altri(std::string_view testo, char separatore)
{
    const char uno = separatore == ';' ? '\t' : ';';
    const char due = separatore == ',' ? '\t' : ',';
    AltriSeparatori altri{testo, {uno, Prossimo(testo, 0, uno)}, {due, Prossimo(testo, 0, due)}, 0};
    altri.primo = std::min(altri.uno.prossimo, altri.due.prossimo);
    return altri;
}

// Copies a cell of a row read with no quote, in quotes when it holds another separator.
char *CopiaCella(char *p, const char *testo, const Cella &cella, AltriSeparatori &altri)
{
    if (altri.primo < cella.inizio)
        Avanza(altri, cella.inizio);
    const bool semplice = altri.primo >= cella.fine;
    if (!semplice)
        *p++ = '"';
    p = Copia(p, std::string_view(testo + cella.inizio, cella.fine - cella.inizio));
    if (!semplice)
        *p++ = '"';
    return p;
}

// The columns of a table's row that the sheet writes: those read, and as many more as the new
// cell, after the column where the rule puts it, needs.
std::size_t Colonne(const Riga &riga, const Esito &esito)
{
    const std::size_t dopo = esito.dopo;
    return dopo == Nessuna ? riga.celle.size() : std::max(riga.celle.size(), dopo + 1);
}

// A row of a table with no quote, and so no line end, and a new cell that needs neither, straight
// into the block, when it fits: a cell that is not simple is only put in quotes. A title's row
// is not one of them. Returns whether it was written.
bool RigaNelBlocco(Blocco &blocco, const Riga &riga, char separatore, const Esito &esito)
{
    // Of the new cells only a message's may need quotes: the header's and a result are words.
    if (esito.tipo == Tipo::Titolo || riga.virgolette ||
        (esito.tipo == Tipo::Messaggio && !Semplice(esito.nuova)))
        return false;
    const std::size_t quante = Colonne(riga, esito);
    // The cells stand in order in the row's text, so that it holds them all.
    const std::size_t n =
        3 * quante + riga.testo.size() + (esito.dopo == Nessuna ? 0 : esito.nuova.size() + 1);
    if (n > blocco.Libero())
        return false;
    // What the cells' copies read is taken first: a byte written through a char pointer could be
    // any of it, which would be read again after each.
    AltriSeparatori altri = Altri(riga.testo, separatore);
    const char *const testo = riga.testo.data();
    const Cella *const celle = riga.celle.data();
    const std::size_t lette = riga.celle.size();
    char *p = blocco.dati + blocco.usati;
    for (std::size_t i = 0; i < quante; ++i) {
        if (i > 0)
            *p++ = separatore;
        if (i < lette)
            p = CopiaCella(p, testo, celle[i], altri);
        if (i == esito.dopo) {
            *p++ = separatore;
            p = Copia(p, esito.nuova);
        }
    }
    *p++ = '\n';
    blocco.usati = static_cast<std::size_t>(p - blocco.dati);
    return true;
}

// Writes a row of a table as read, with its new cell after the column where the rule puts it.
void ScriviRiga(Blocco &blocco, const Riga &riga, char separatore, const Esito &esito)
{
    if (RigaNelBlocco(blocco, riga, separatore, esito))
        return;
    const std::size_t dopo = esito.dopo;
    const std::size_t quante = Colonne(riga, esito);
    const bool titolo = esito.tipo == Tipo::Titolo;
    for (std::size_t i = 0; i < quante; ++i) {
        if (i > 0)
            AccodaByte(blocco, separatore);
        ScriviCella(blocco, riga[i], titolo);
        if (i == dopo) {
            AccodaByte(blocco, separatore);
            ScriviCella(blocco, esito.nuova);
        }
    }
    AccodaByte(blocco, '\n');
}

// Writes a row of the sheet: a table's row as read, a list's line as its name and its score, each
// with its new cell.
void ScriviFoglio(Blocco &blocco, const Riga &riga, const Esito &esito, const Forma &forma)
{
    if (forma.tabella) {
        ScriviRiga(blocco, riga, forma.separatore, esito);
        return;
    }
    if (esito.dopo != Nessuna) {
        ScriviCella(blocco, esito.nome.quante > 0 ? esito.nome.celle[0] : std::string_view());
        AccodaByte(blocco, ';');
        ScriviCella(blocco, esito.punteggio);
        AccodaByte(blocco, ';');
        ScriviCella(blocco, esito.nuova);
    }
    AccodaByte(blocco, '\n');
}

// Writes text on standard error, each line end in it as one space.
void ScriviErrore(std::string_view testo)
{
    InUnaRiga(testo, [](std::string_view pezzo) { Emetti(stderr, pezzo); });
}

// Says on standard error what a row got, after what was written before it. Returns false when
// that could not be written.
bool Segnala(const Riga &riga, const Esito &esito)
{
    if (!Svuota(Esce))
        return false;
    ResocontoMessaggio(riga.numero);
    char numero[64];
    std::snprintf(numero, sizeof numero, "valutazione: riga %llu: ", riga.numero);
    Emetti(stderr, numero);
    const Avviso &avviso = *esito.avviso;
    Emetti(stderr, avviso.motivo);
    if (avviso.candidati != nullptr) {
        const Candidati &candidati = *avviso.candidati;
        for (std::size_t i = 0; i < candidati.quanti; ++i) {
            Emetti(stderr, i == 0 ? " \"" : ", \"");
            Emetti(stderr, candidati.primi[i]);
            Emetti(stderr, "\"");
        }
        if (candidati.altri > 0) {
            std::snprintf(numero, sizeof numero, " e altre %llu",
                          static_cast<unsigned long long>(candidati.altri));
            Emetti(stderr, numero);
        }
        Emetti(stderr, ":");
    }
    if (avviso.consiglio != nullptr) {
        Emetti(stderr, " ");
        Emetti(stderr, avviso.consiglio);
    }
    if (!avviso.testo.empty()) {
        Emetti(stderr, " \"");
        ScriviErrore(avviso.testo);
        Emetti(stderr, "\"");
    }
    Emetti(stderr, "\n");
    std::fflush(stderr);
    return true;
}

// Says what cannot be done with a file the user named, naming it, and gives the exit status.
int Fallita(const char *percorso, const char *motivo, int stato)
{
    Emetti(stderr, "valutazione: ");
    Emetti(stderr, percorso);
    Emetti(stderr, ": ");
    Emetti(stderr, motivo);
    Emetti(stderr, "\n");
    return stato;
}

// Why a file could not be read, or written, in the user's words, by errno.
enum class Verso { Lettura, Scrittura };

struct Voce {
    int errore;
    const char *lettura, *scrittura; // nullptr: the plain error
};

const Voce Motivi[] = {
    {EISDIR, "è una cartella", "è una cartella"},
    {ENOENT, "file inesistente", "cartella inesistente"},
    {ENOTDIR, "file inesistente", "cartella inesistente"},
    {EACCES, "permesso negato", "permesso negato"},
    {EPERM, "permesso negato", "permesso negato"},
    {ENODEV, "non è un file", "non è un file"},
    {ELOOP, nullptr, "troppi collegamenti"},
    {EBUSY, nullptr, "è aperto in un altro programma: chiuderlo e riprovare"},
};

const char *Motivo(int errore, Verso verso)
{
    const bool lettura = verso == Verso::Lettura;
    for (const Voce &voce : Motivi) {
        const char *motivo = lettura ? voce.lettura : voce.scrittura;
        if (voce.errore == errore && motivo != nullptr)
            return motivo;
    }
    return lettura ? "errore di lettura" : "errore di scrittura";
}

// A class's run: what it reads and writes, and what it has said.
struct Lavoro {
    const Richiesta &richiesta;
    int descrittore = 0;     // the class file's, or standard input
    bool daScartare = false; // the results file is open and not yet given its name
    bool aTerminale = false; // the output is a terminal, which gets each row as it comes
    bool cartella = false;   // the class is a workbook
    Forma forma;
    bool segnalato = false; // a row got a message
    bool studenti = false;  // a row was a student's, with a sentence or a message
};

// The class file, as messages name it.
const char *NomeDellaClasse(const Lavoro &lavoro)
{
    return lavoro.richiesta.file != nullptr ? lavoro.richiesta.file : "-";
}

int ErroreDiScrittura(const Lavoro &lavoro)
{
    if (lavoro.richiesta.risultati != nullptr)
        return Fallita(lavoro.richiesta.risultati, "errore di scrittura", 1);
    return Errore(ErroreScrittura);
}

int ErroreDiLettura(const Lavoro &lavoro)
{
    if (!Svuota(Esce))
        return ErroreDiScrittura(lavoro);
    if (lavoro.richiesta.file != nullptr)
        return Fallita(lavoro.richiesta.file, Motivo(Entrata.motivo, Verso::Lettura), 1);
    return Errore(ErroreLettura);
}

// A class that could not be read to its end: a read error, or a workbook that is damaged.
int Illeggibile(const Lavoro &lavoro)
{
    if (Entrata.errore)
        return ErroreDiLettura(lavoro);
    if (!Svuota(Esce))
        return ErroreDiScrittura(lavoro);
    return Fallita(NomeDellaClasse(lavoro), Libro.messaggio.c_str(), 1);
}

// Opens the class file and the results. Returns the exit status, or -1 to go on.
int Apri(Lavoro &lavoro)
{
    const Richiesta &richiesta = lavoro.richiesta;
    if (richiesta.file != nullptr) {
        if (Cartella(richiesta.file))
            return Fallita(richiesta.file, "è una cartella", 1);
        lavoro.descrittore = ApriFile(richiesta.file);
        if (lavoro.descrittore < 0)
            return Fallita(richiesta.file, Motivo(errno, Verso::Lettura), 1);
    }
    // Reading its own results back would make up students, as cat refuses to read its output.
    if (richiesta.risultati == nullptr) {
        if (StessoFile(lavoro.descrittore, 1))
            return Fallita(NomeDellaClasse(lavoro), "è anche il file dei risultati", 1);
        Esce.file = stdout;
    } else {
        if (Cartella(richiesta.risultati))
            return Fallita(richiesta.risultati, "è una cartella", 1);
        if (StessoFile(lavoro.descrittore, richiesta.risultati))
            return Fallita(richiesta.risultati, "è il file della classe", 2);
        Esce.file = ApriRisultati(richiesta.risultati);
        if (Esce.file == nullptr)
            return Fallita(richiesta.risultati, Motivo(errno, Verso::Scrittura), 1);
        lavoro.daScartare = true;
    }
    // The block of the program's own is the only buffer: standard output adds none.
    std::setvbuf(Esce.file, nullptr, _IONBF, 0);
    lavoro.aTerminale = Terminale(fileno(Esce.file));
    return -1;
}

// Reads the start of the class and decides what it is: a list, a table or a workbook. Returns the
// exit status, or -1 to go on.
int Riconosci(Lavoro &lavoro)
{
    Ingresso &in = Entrata;
    Inizia(in, lavoro.descrittore);
    // A file is read again once the form is decided, so what it begins with is asked again then:
    // one rewritten as a workbook in the meantime is read as the workbook it now is. A workbook
    // gives its rows as a table's, with ; between cells.
    const bool deciso = !in.errore && !Foglio(in) && Decidi(in, lavoro.forma);
    lavoro.cartella = !in.errore && Foglio(in);
    if (lavoro.cartella && !ApriCartella(Libro, in, lavoro.richiesta.foglio))
        return Illeggibile(lavoro);
    if (lavoro.cartella)
        lavoro.forma = Forma{true, ';'};
    else if (!deciso)
        return ErroreDiLettura(lavoro);
    const bool bom = lavoro.richiesta.csv && (in.bom || lavoro.cartella);
    if (bom)
        Accoda(Esce, "\xEF\xBB\xBF");
    ResocontoForma(lavoro.forma, bom ? 3 : 0);
    return -1;
}

bool Leggi(const Lavoro &lavoro, Riga &riga)
{
    return lavoro.cartella ? LeggiCartella(Libro, riga) : LeggiRiga(Entrata, lavoro.forma, riga);
}

// Says and writes what a row gave, but for a student's row that goes straight into the block.
// Apart, so that the common row's path keeps few values and no stack guard of its own.
[[gnu::noinline]] int TrattaAltra(Lavoro &lavoro, const Riga &riga, const Esito &esito)
{
    const bool messaggio = esito.tipo == Tipo::Messaggio;
    if ((messaggio || esito.tipo == Tipo::Arresto) && !Segnala(riga, esito))
        return ErroreDiScrittura(lavoro);
    if (esito.tipo == Tipo::Arresto)
        return 1;
    lavoro.segnalato |= messaggio;
    lavoro.studenti |= messaggio || esito.tipo == Tipo::Studente;
    if (lavoro.richiesta.csv)
        ScriviFoglio(Esce, riga, esito, lavoro.forma);
    else if (esito.tipo == Tipo::Studente)
        ScriviFrase(Esce, esito);
    if (Esce.errore || (lavoro.aTerminale && !Svuota(Esce)))
        return ErroreDiScrittura(lavoro);
    return -1;
}

// Writes a student's row straight into the block, when it can: its sentence, or its row of the
// sheet. Returns whether it was written.
bool StudenteNelBlocco(const Lavoro &lavoro, const Riga &riga, const Esito &esito)
{
    if (!lavoro.richiesta.csv)
        return FraseNelBlocco(Esce, esito);
    return lavoro.forma.tabella && RigaNelBlocco(Esce, riga, lavoro.forma.separatore, esito);
}

// Says and writes what a row gave. Returns the exit status when the run ends there, or -1.
int Tratta(Lavoro &lavoro, const Riga &riga, const Esito &esito)
{
    ResocontoRiga(riga, esito, esito.dopo);
    // A terminal gets each row as it comes, which TrattaAltra sends.
    if (esito.tipo == Tipo::Studente && !lavoro.aTerminale &&
        StudenteNelBlocco(lavoro, riga, esito)) {
        lavoro.studenti = true;
        return -1;
    }
    return TrattaAltra(lavoro, riga, esito);
}

// Reads, judges and writes every row. Returns the exit status when the run ends before the last,
// or -1.
int Scorri(Lavoro &lavoro)
{
    Regola regola = NuovaRegola(lavoro.richiesta.colonna);
    // A header whose plan waits for the row below it is held in testata meanwhile.
    Riga righe[2];
    Riga *riga = &righe[0], *testata = &righe[1];
    bool letta = false; // riga holds a row read and not yet judged
    while (letta || Leggi(lavoro, *riga)) {
        letta = false;
        Esito esito = Giudica(*riga, lavoro.forma, regola);
        if (esito.attesa) {
            std::swap(riga, testata);
            Trattieni(*testata);
            riga->numero = testata->numero;
            const bool sotto = Leggi(lavoro, *riga);
            esito = Testata(*testata, sotto ? riga : nullptr, regola);
            if (const int stato = Tratta(lavoro, *testata, esito); stato >= 0)
                return stato;
            if (!sotto)
                break;
            letta = !esito.doppia;
            if (letta)
                continue;
            esito = Sottotitolo(esito);
        }
        if (const int stato = Tratta(lavoro, *riga, esito); stato >= 0)
            return stato;
    }
    return -1;
}

// Ends a class read to its end: everything written goes out, and the results take their name.
int Termina(Lavoro &lavoro)
{
    if (Entrata.errore || (lavoro.cartella && !Libro.messaggio.empty()))
        return Illeggibile(lavoro);
    if (lavoro.richiesta.file != nullptr)
        ChiudiFile(lavoro.descrittore);
    if (!Svuota(Esce))
        return ErroreDiScrittura(lavoro);
    if (!lavoro.studenti)
        return Errore("valutazione: nessuno studente trovato\n");
    if (lavoro.richiesta.risultati != nullptr) {
        lavoro.daScartare = false;
        if (!ConsegnaRisultati(Esce.file, lavoro.richiesta.risultati))
            return Fallita(lavoro.richiesta.risultati, Motivo(errno, Verso::Scrittura), 1);
    } else if (Concludi() != 0) {
        return 1;
    }
    return lavoro.segnalato ? 1 : 0;
}

} // namespace

void InterrompiClasse()
{
    if (Esce.file == stdout)
        Svuota(Esce);
    else
        ScartaRisultati();
}

int Classe(const Richiesta &richiesta)
{
    Lavoro lavoro{richiesta, 0, false, false, false, Forma{}, false, false};
    int stato = Apri(lavoro);
    if (stato < 0)
        stato = Riconosci(lavoro);
    if (stato < 0)
        stato = Scorri(lavoro);
    if (stato < 0)
        stato = Termina(lavoro);
    // However the run ended, results not given their name leave no file behind.
    if (lavoro.daScartare)
        ScartaRisultati();
    return stato;
}
