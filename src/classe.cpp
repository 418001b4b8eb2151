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

Ingresso Entrata;
CartellaDiLavoro Libro;

// Writing. Sentences, and rows of the sheet, gather in a block of the program's own and go out a
// block at a time, or a row at a time to a terminal; the block goes out before any message, so
// that the two keep the order of their rows in one file.

struct Uscita {
    std::FILE *file = nullptr;
    char blocco[1 << 16];
    std::size_t usati = 0;
    bool errore = false;
};

Uscita Esce;

bool Svuota(Uscita &uscita)
{
    if (uscita.usati > 0 && !uscita.errore &&
        !Emetti(uscita.file, std::string_view(uscita.blocco, uscita.usati)))
        uscita.errore = true;
    uscita.usati = 0;
    if (std::fflush(uscita.file) != 0 || std::ferror(uscita.file))
        uscita.errore = true;
    return !uscita.errore;
}

void Scrivi(Uscita &uscita, std::string_view testo)
{
    while (!testo.empty()) {
        if (uscita.usati == sizeof uscita.blocco) {
            if (!Svuota(uscita))
                return;
        }
        const std::size_t n = std::min(testo.size(), sizeof uscita.blocco - uscita.usati);
        std::memcpy(uscita.blocco + uscita.usati, testo.data(), n);
        uscita.usati += n;
        testo.remove_prefix(n);
    }
}

// Copies a piece into the block and moves past it.
void Copia(char *&p, std::string_view pezzo)
{
    // An empty piece may have no data at all, which memcpy may not be given.
    if (pezzo.empty())
        return;
    std::memcpy(p, pezzo.data(), pezzo.size());
    p += pezzo.size();
}

// Writes the pieces one after the other: straight into the block when they all fit.
void Scrivi(Uscita &uscita, std::initializer_list<std::string_view> pezzi)
{
    std::size_t n = 0;
    for (std::string_view pezzo : pezzi)
        n += pezzo.size();
    if (n > sizeof uscita.blocco - uscita.usati) {
        for (std::string_view pezzo : pezzi)
            Scrivi(uscita, pezzo);
        return;
    }
    char *p = uscita.blocco + uscita.usati;
    for (std::string_view pezzo : pezzi)
        Copia(p, pezzo);
    uscita.usati += n;
}

void Scrivi(Uscita &uscita, char c)
{
    if (uscita.usati < sizeof uscita.blocco)
        uscita.blocco[uscita.usati++] = c;
    else
        Scrivi(uscita, std::string_view(&c, 1));
}

constexpr std::string_view InizioFrase = "Lo studente ",
                           MezzoFrase = " ha conseguito il risultato: ";

void Frase(Uscita &uscita, std::string_view nome, Valutazione valutazione)
{
    Scrivi(uscita, {InizioFrase, nome, MezzoFrase, Parola(valutazione), " \n"});
}

// The sentence of a table's row whose name is its name cells, one space apart.
void Frase(Uscita &uscita, const Riga &riga, const std::vector<std::size_t> &nomi,
           Valutazione valutazione)
{
    const std::string_view parola = Parola(valutazione);
    std::size_t n = InizioFrase.size() + MezzoFrase.size() + parola.size() + 2;
    // The name columns are in order, and a row's cells past its last are empty.
    for (std::size_t i : nomi)
        if (i >= riga.celle.size())
            break;
        else
            n += riga[i].size() + 1;
    const bool subito = n <= sizeof uscita.blocco - uscita.usati;
    char *p = uscita.blocco + uscita.usati;
    auto pezzo = [&](std::string_view testo) {
        if (subito)
            Copia(p, testo);
        else
            Scrivi(uscita, testo);
    };
    pezzo(InizioFrase);
    bool primo = true;
    for (std::size_t i : nomi) {
        if (i >= riga.celle.size())
            break;
        const std::string_view cella = riga[i];
        if (cella.empty())
            continue;
        if (!primo)
            pezzo(" ");
        pezzo(cella);
        primo = false;
    }
    pezzo(MezzoFrase);
    pezzo(parola);
    pezzo(" \n");
    if (subito)
        uscita.usati = static_cast<std::size_t>(p - uscita.blocco);
}

// Whether a cell of the sheet is written as it stands. So that the sheet reads back as it was
// read, whatever its separator, a cell is quoted when it holds any separator, a quote or a line
// end, or has whitespace at an edge.
bool Semplice(std::string_view cella)
{
    if (!cella.empty() && (Spazio(static_cast<unsigned char>(cella.front())) ||
                           Spazio(static_cast<unsigned char>(cella.back()))))
        return false;
    static constexpr auto Quotare = [] {
        std::array<bool, 256> quotare{};
        for (const char c : {';', '\t', ',', '"', '\r', '\n'})
            quotare[static_cast<unsigned char>(c)] = true;
        return quotare;
    }();
    return std::none_of(cella.begin(), cella.end(),
                        [](char c) { return Quotare[static_cast<unsigned char>(c)]; });
}

// Writes a cell of the sheet, in quotes when it is not simple, or is a title's, which unquoted
// could be read back as a list's line; each line end is written as the platform writes one.
void ScriviCella(Uscita &uscita, std::string_view cella, bool titolo = false)
{
    if (cella.empty() || (!titolo && Semplice(cella))) {
        Scrivi(uscita, cella);
        return;
    }
    Scrivi(uscita, '"');
    for (;;) {
        const std::size_t i = std::min(cella.find_first_of("\"\r"), cella.size());
        Scrivi(uscita, cella.substr(0, i));
        if (i == cella.size())
            break;
        if (cella[i] == '"')
            Scrivi(uscita, "\"\"");
        else if (cella.substr(i + 1, 1) != "\n")
            Scrivi(uscita, '\n');
        cella.remove_prefix(i + 1);
    }
    Scrivi(uscita, '"');
}

// Writes a row of a table as read, with a new cell after the column dopo when there is one.
void ScriviRiga(Uscita &uscita, const Riga &riga, char separatore, std::size_t dopo,
                std::string_view nuova, bool titolo)
{
    const std::size_t quante =
        dopo == Nessuna ? riga.celle.size() : std::max(riga.celle.size(), dopo + 1);
    // A row without quotes, and so without line ends, with a new cell that needs neither, goes
    // straight into the block when it fits: a cell that is not simple is only put in quotes.
    if (!titolo && !riga.virgolette && (dopo == Nessuna || Semplice(nuova))) {
        std::size_t n = 3 * quante + (dopo == Nessuna ? 0 : nuova.size() + 1);
        for (std::size_t i = 0; i < quante; ++i)
            n += riga[i].size();
        if (n <= sizeof uscita.blocco - uscita.usati) {
            char *p = uscita.blocco + uscita.usati;
            for (std::size_t i = 0; i < quante; ++i) {
                if (i > 0)
                    *p++ = separatore;
                const std::string_view cella = riga[i];
                if (Semplice(cella)) {
                    Copia(p, cella);
                } else {
                    *p++ = '"';
                    Copia(p, cella);
                    *p++ = '"';
                }
                if (i == dopo) {
                    *p++ = separatore;
                    Copia(p, nuova);
                }
            }
            *p++ = '\n';
            uscita.usati = static_cast<std::size_t>(p - uscita.blocco);
            return;
        }
    }
    for (std::size_t i = 0; i < quante; ++i) {
        if (i > 0)
            Scrivi(uscita, separatore);
        ScriviCella(uscita, riga[i], titolo);
        if (i == dopo) {
            Scrivi(uscita, separatore);
            ScriviCella(uscita, nuova);
        }
    }
    Scrivi(uscita, '\n');
}

// The text of a message, in the new cell of the sheet.
void TestoDi(const Esito &esito, std::string &testo)
{
    testo = esito.motivo;
    if (!esito.testo.empty()) {
        testo += " \"";
        AggiungiTesto(testo, esito.testo);
        testo += '"';
    }
}

// Writes text on standard error, each line end in it as one space.
void ScriviErrore(std::string_view testo)
{
    while (!testo.empty()) {
        const std::size_t a_capo = std::min(testo.find_first_of("\r\n"), testo.size());
        Emetti(stderr, testo.substr(0, a_capo));
        if (a_capo == testo.size())
            break;
        Emetti(stderr, " ");
        testo.remove_prefix(a_capo + (testo.substr(a_capo, 2) == "\r\n" ? 2 : 1));
    }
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
    Emetti(stderr, esito.motivo);
    if (esito.candidati != nullptr) {
        const Candidati &candidati = *esito.candidati;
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
    if (esito.consiglio != nullptr) {
        Emetti(stderr, " ");
        Emetti(stderr, esito.consiglio);
    }
    if (!esito.testo.empty()) {
        Emetti(stderr, " \"");
        ScriviErrore(esito.testo);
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

// Says why a class file cannot be read, in the user's words.
int Illeggibile(const char *percorso, int errore)
{
    const char *motivo = "errore di lettura";
    if (errore == EISDIR)
        motivo = "è una cartella";
    else if (errore == ENOENT || errore == ENOTDIR)
        motivo = "file inesistente";
    else if (errore == EACCES || errore == EPERM)
        motivo = "permesso negato";
    else if (errore == ENODEV)
        motivo = "non è un file";
    return Fallita(percorso, motivo, 1);
}

// Says why the results file cannot be written, or given its name, in the user's words.
int NonScrivibile(const char *percorso, int errore)
{
    const char *motivo = "errore di scrittura";
    if (errore == EACCES || errore == EPERM)
        motivo = "permesso negato";
    else if (errore == ENOENT || errore == ENOTDIR)
        motivo = "cartella inesistente";
    else if (errore == EISDIR)
        motivo = "è una cartella";
    else if (errore == ELOOP)
        motivo = "troppi collegamenti";
    else if (errore == ENODEV)
        motivo = "non è un file";
    else if (errore == EBUSY)
        motivo = "è aperto in un altro programma: chiuderlo e riprovare";
    return Fallita(percorso, motivo, 1);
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
    int descrittore = 0;
    if (richiesta.file != nullptr) {
        if (Cartella(richiesta.file))
            return Fallita(richiesta.file, "è una cartella", 1);
        descrittore = ApriFile(richiesta.file);
        if (descrittore < 0)
            return Illeggibile(richiesta.file, errno);
    }
    // Reading its own results back would make up students, as cat refuses to read its output.
    if (richiesta.risultati != nullptr) {
        if (Cartella(richiesta.risultati))
            return Fallita(richiesta.risultati, "è una cartella", 1);
        if (StessoFile(descrittore, richiesta.risultati))
            return Fallita(richiesta.risultati, "è il file della classe", 2);
        Esce.file = ApriRisultati(richiesta.risultati);
        if (Esce.file == nullptr)
            return NonScrivibile(richiesta.risultati, errno);
    } else {
        if (StessoFile(descrittore, 1))
            return Fallita(richiesta.file != nullptr ? richiesta.file : "-",
                           "è anche il file dei risultati", 1);
        Esce.file = stdout;
    }
    // The block of the program's own is the only buffer: standard output adds none.
    std::setvbuf(Esce.file, nullptr, _IONBF, 0);
    const bool aTerminale = Terminale(fileno(Esce.file));
    auto errore_di_scrittura = [&richiesta] {
        if (richiesta.risultati != nullptr) {
            ScartaRisultati();
            return Fallita(richiesta.risultati, "errore di scrittura", 1);
        }
        return Errore(ErroreScrittura);
    };
    auto errore_di_lettura = [&] {
        if (!Svuota(Esce))
            return errore_di_scrittura();
        if (richiesta.risultati != nullptr)
            ScartaRisultati();
        if (richiesta.file != nullptr)
            return Illeggibile(richiesta.file, Entrata.motivo);
        return Errore(ErroreLettura);
    };

    Ingresso &in = Entrata;
    Inizia(in, descrittore);
    auto illeggibile = [&] {
        if (in.errore)
            return errore_di_lettura();
        if (!Svuota(Esce))
            return errore_di_scrittura();
        if (richiesta.risultati != nullptr)
            ScartaRisultati();
        return Fallita(richiesta.file != nullptr ? richiesta.file : "-", Libro.messaggio.c_str(),
                       1);
    };
    Forma forma;
    // A file is read again once the form is decided, so what it begins with is asked again then:
    // one rewritten as a workbook in the meantime is read as the workbook it now is. A workbook
    // gives its rows as a table's, with ; between cells.
    const bool deciso = !in.errore && !Foglio(in) && Decidi(in, forma);
    const bool cartella = !in.errore && Foglio(in);
    if (cartella && !ApriCartella(Libro, in, richiesta.foglio))
        return illeggibile();
    if (cartella)
        forma = Forma{true, ';'};
    else if (!deciso)
        return errore_di_lettura();
    if (richiesta.csv && (in.bom || cartella))
        Scrivi(Esce, "\xEF\xBB\xBF");
    ResocontoForma(forma, richiesta.csv && (in.bom || cartella) ? 3 : 0);

    Piano piano;
    piano.colonna = richiesta.colonna;
    Elenco elenco;
    elenco.colonna = richiesta.colonna;
    std::string nome, cella;
    bool segnalato = false, studenti = false;
    const char separatore = forma.tabella ? forma.separatore : ';';
    // What a row gave, said and written: the exit status when the run ends there, else -1. The
    // second row of a header of two rows gets an empty new cell.
    auto tratta = [&](const Riga &riga, const Esito &esito, bool sottotitolo) -> int {
        // The column after which the sheet gets its new cell: the score column's, or its group's,
        // by the plan; before the plan, where the rule says, or after the row's last cell.
        std::size_t dopo = Nessuna;
        if (forma.tabella && esito.tipo != Tipo::Vuota && esito.tipo != Tipo::Titolo)
            dopo = piano.trovato              ? piano.dopo
                   : esito.colonna != Nessuna ? esito.colonna
                                              : (riga.celle.empty() ? 0 : riga.celle.size() - 1);
        else if (!forma.tabella && !riga.celle.empty())
            dopo = 1; // a list's line is written as its name and its score
        ResocontoRiga(riga, esito, dopo);
        if (esito.tipo == Tipo::Arresto) {
            if (!Segnala(riga, esito))
                return errore_di_scrittura();
            if (richiesta.risultati != nullptr)
                ScartaRisultati();
            return 1;
        }
        if (esito.tipo == Tipo::Messaggio) {
            if (!Segnala(riga, esito))
                return errore_di_scrittura();
            segnalato = true;
        }
        studenti = studenti || esito.tipo == Tipo::Studente || esito.tipo == Tipo::Messaggio;

        if (richiesta.csv) {
            std::string_view nuova;
            if (esito.tipo == Tipo::Intestazione && !sottotitolo)
                nuova = "Risultato";
            else if (esito.tipo == Tipo::Studente)
                nuova = Parola(esito.valutazione);
            else if (esito.tipo == Tipo::Messaggio) {
                TestoDi(esito, cella);
                nuova = cella;
            }
            if (forma.tabella) {
                ScriviRiga(Esce, riga, separatore, dopo, nuova, esito.tipo == Tipo::Titolo);
            } else if (riga.celle.empty()) {
                Scrivi(Esce, "\n");
            } else {
                const std::size_t quanti = riga.celle.size();
                const bool soloPunti = quanti == 1 && Numero(riga[0]);
                ScriviCella(
                    Esce, quanti > 1
                              ? std::string_view(riga.testo).substr(0, riga.celle[quanti - 2].fine)
                          : soloPunti ? std::string_view()
                                      : riga[0]);
                Scrivi(Esce, ";");
                ScriviCella(Esce, quanti > 1 || soloPunti ? riga[quanti - 1] : std::string_view());
                Scrivi(Esce, ";");
                ScriviCella(Esce, nuova);
                Scrivi(Esce, "\n");
            }
        } else if (esito.tipo == Tipo::Studente) {
            if (esito.celle)
                Frase(Esce, riga, piano.nomi, esito.valutazione);
            else
                Frase(Esce, forma.tabella ? std::string_view(nome) : esito.nome, esito.valutazione);
        }
        if (Esce.errore || (aTerminale && !Svuota(Esce)))
            return errore_di_scrittura();
        return -1;
    };
    auto leggi = [&](Riga &riga) {
        return cartella ? LeggiCartella(Libro, riga) : LeggiRiga(in, forma, riga);
    };
    // A header whose plan waits for the row below it is held in testata meanwhile.
    Riga righe[2];
    Riga *riga = &righe[0], *testata = &righe[1];
    bool letta = false; // riga holds a row read and not yet judged
    while (letta || leggi(*riga)) {
        letta = false;
        Esito esito = Giudica(*riga, forma, piano, elenco, nome);
        const bool attesa = esito.attesa;
        if (attesa) {
            std::swap(riga, testata);
            Trattieni(*testata);
            riga->numero = testata->numero;
            const bool sotto = leggi(*riga);
            esito = Testata(*testata, sotto ? riga : nullptr, piano);
            if (const int stato = tratta(*testata, esito, false); stato >= 0)
                return stato;
            if (!sotto)
                break;
            if (!piano.doppia) {
                letta = true;
                continue;
            }
        }
        if (const int stato = tratta(*riga, esito, attesa); stato >= 0)
            return stato;
    }
    if (in.errore || (cartella && !Libro.messaggio.empty()))
        return illeggibile();
    if (richiesta.file != nullptr)
        ChiudiFile(descrittore);
    if (!studenti) {
        if (!Svuota(Esce))
            return errore_di_scrittura();
        Errore("valutazione: nessuno studente trovato\n");
        if (richiesta.risultati != nullptr)
            ScartaRisultati();
        return 1;
    }
    if (!Svuota(Esce))
        return errore_di_scrittura();
    if (richiesta.risultati != nullptr) {
        if (!ConsegnaRisultati(Esce.file, richiesta.risultati))
            return NonScrivibile(richiesta.risultati, errno);
    } else if (Concludi() != 0) {
        return 1;
    }
    return segnalato ? 1 : 0;
}
