// The class reader. The input is read in blocks and taken a row at a time, so that memory stays
// that of the longest row, however many students there are. Its first row with any text says,
// once, whether the input is a list typed by hand (Mario 14) or a table exported by a spreadsheet,
// and which character separates a table's cells. Each row is then judged by Giudica, which reads
// nothing and writes nothing; Classe reads, writes, and says what went wrong.

#include "classe.hpp"

#include "punteggio.hpp"
#include "sistema.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{

#ifdef _WIN32
constexpr bool Windows = true;
#else
constexpr bool Windows = false;
#endif

// ---------------------------------------------------------------------------------------------
// The input as text: its bytes as they are, or, after a UTF-16 byte-order mark, the same text in
// UTF-8.

struct Ingresso {
    int descrittore = 0;
    char testo[1 << 16];
    std::size_t inizio = 0, fine = 0; // what is in testo and not yet taken
    // UTF-16 comes in here and goes to testo as UTF-8. A unit cut by the end of a read, or the
    // first half of a pair, waits at the start for the rest.
    unsigned char grezzo[1 << 14];
    std::size_t attesa = 0;
    enum { Byte, Utf16LE, Utf16BE } codifica = Byte;
    bool bom = false; // the input began with a byte-order mark
    // Once the form of the input is decided, what was read to decide it is given again first.
    std::string ritorno;
    std::size_t reso = 0;
    std::string *copia = nullptr; // while the form is not decided, all that rows take
    bool saltaLF = false;         // a row ended at a CR: an LF right after it belongs to that end
    bool finita = false, errore = false;
    int motivo = 0; // errno of the failed read
};

Ingresso Entrata;

// Reads from the descriptor; at the end or on an error, says so in the input and returns 0.
std::size_t LeggiBlocco(Ingresso &in, char *blocco, std::size_t quanti)
{
    if (in.finita)
        return 0;
    const long letti = Leggi(in.descrittore, blocco, quanti);
    if (letti > 0)
        return static_cast<std::size_t>(letti);
    in.finita = true;
    if (letti < 0) {
        in.errore = true;
        in.motivo = errno;
    }
    return 0;
}

void Utf8(char *&scritto, unsigned long punto)
{
    auto byte = [&scritto](unsigned long b) { *scritto++ = static_cast<char>(b); };
    if (punto < 0x80) {
        byte(punto);
    } else if (punto < 0x800) {
        byte(0xC0 | punto >> 6);
        byte(0x80 | (punto & 0x3F));
    } else if (punto < 0x10000) {
        byte(0xE0 | punto >> 12);
        byte(0x80 | (punto >> 6 & 0x3F));
        byte(0x80 | (punto & 0x3F));
    } else {
        byte(0xF0 | punto >> 18);
        byte(0x80 | (punto >> 12 & 0x3F));
        byte(0x80 | (punto >> 6 & 0x3F));
        byte(0x80 | (punto & 0x3F));
    }
}

constexpr unsigned long Sostituto = 0xFFFD;

// Turns the UTF-16 read so far into UTF-8 in testo. Returns false at the end of the input.
bool Converti(Ingresso &in)
{
    char *scritto = in.testo;
    while (scritto == in.testo) {
        const std::size_t letti = LeggiBlocco(in, reinterpret_cast<char *>(in.grezzo) + in.attesa,
                                              sizeof in.grezzo - in.attesa);
        const std::size_t n = in.attesa + letti;
        if (n == 0)
            return false;
        auto unita = [&in](std::size_t i) -> unsigned long {
            return in.codifica == Ingresso::Utf16LE ? in.grezzo[i] | in.grezzo[i + 1] << 8
                                                    : in.grezzo[i] << 8 | in.grezzo[i + 1];
        };
        std::size_t i = 0;
        while (i + 1 < n) {
            const unsigned long u = unita(i);
            if (u >= 0xD800 && u < 0xDC00) {
                if (i + 3 >= n && letti > 0)
                    break; // the pair may end in the next read
                const unsigned long basso = i + 3 < n ? unita(i + 2) : 0;
                if (basso >= 0xDC00 && basso < 0xE000) {
                    Utf8(scritto, 0x10000 + ((u - 0xD800) << 10) + (basso - 0xDC00));
                    i += 4;
                    continue;
                }
                Utf8(scritto, Sostituto);
            } else {
                Utf8(scritto, u >= 0xDC00 && u < 0xE000 ? Sostituto : u);
            }
            i += 2;
        }
        if (letti == 0 && i < n) {
            Utf8(scritto, Sostituto); // an odd last byte
            i = n;
        }
        in.attesa = n - i;
        std::memmove(in.grezzo, in.grezzo + i, in.attesa);
    }
    in.inizio = 0;
    in.fine = static_cast<std::size_t>(scritto - in.testo);
    return true;
}

// Fills testo with the next text. Returns false at the end of the input or on an error.
bool Riempi(Ingresso &in)
{
    if (in.reso < in.ritorno.size()) {
        const std::size_t n = std::min(sizeof in.testo, in.ritorno.size() - in.reso);
        std::memcpy(in.testo, in.ritorno.data() + in.reso, n);
        in.reso += n;
        in.inizio = 0;
        in.fine = n;
        return true;
    }
    if (!in.ritorno.empty()) {
        std::string().swap(in.ritorno);
        in.reso = 0;
    }
    if (in.codifica != Ingresso::Byte)
        return Converti(in);
    in.inizio = 0;
    in.fine = LeggiBlocco(in, in.testo, sizeof in.testo);
    return in.fine > 0;
}

// Reads the start of the input, enough to know whether it begins with a byte-order mark: a
// UTF-8 one is dropped, a UTF-16 one makes the rest UTF-16.
void Inizia(Ingresso &in, int descrittore)
{
    in.descrittore = descrittore;
    std::size_t n = 0;
    auto inizia = [&in, &n](std::string_view bom) {
        return std::string_view(in.testo, std::min(n, bom.size())) == bom.substr(0, n);
    };
    while (n < 3 && (inizia("\xEF\xBB\xBF") || inizia("\xFF\xFE") || inizia("\xFE\xFF"))) {
        // No more than what the UTF-16 block holds, in case the mark says UTF-16.
        const std::size_t letti = LeggiBlocco(in, in.testo + n, sizeof in.grezzo - n);
        if (letti == 0)
            break;
        n += letti;
    }
    in.fine = n;
    const std::string_view inizio(in.testo, n);
    if (inizio.substr(0, 3) == "\xEF\xBB\xBF") {
        in.bom = true;
        in.inizio = 3;
    } else if (n >= 2 && (inizio.substr(0, 2) == "\xFF\xFE" || inizio.substr(0, 2) == "\xFE\xFF")) {
        in.bom = true;
        in.codifica = inizio[0] == '\xFF' ? Ingresso::Utf16LE : Ingresso::Utf16BE;
        in.attesa = n - 2;
        std::memcpy(in.grezzo, in.testo + 2, in.attesa);
        in.inizio = in.fine = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Rows. A row ends at LF, CR LF or a CR alone, except inside a quoted stretch, which may hold line
// ends. Where a quote opens such a stretch depends on what the input is known to be.

enum class Regola {
    Decisione, // not yet known: a quote opens at the row's start or after whitespace, ; or ,
    Elenco,    // a list: a row is a line
    Tabella,   // a table: a quote opens as the first character of a cell other than whitespace
};

// Reads the next row into riga, without the line end that ends it. aperta says that a quote was
// never closed, so that the row ran to the end of the input. Returns false when no row is left,
// or when the input failed.
template <Regola regola>
bool LeggiRiga(Ingresso &in, char separatore, std::string &riga, bool &aperta)
{
    riga.clear();
    aperta = false;
    bool letta = false, virgolette = false, chiusa = false, inizioCella = true;
    unsigned char prima = 0; // the row's character before this one, outside quotes
    for (;;) {
        if (in.inizio == in.fine && !Riempi(in)) {
            aperta = virgolette && !chiusa;
            return letta && !in.errore;
        }
        const char *const blocco = in.testo + in.inizio;
        const char *p = blocco, *const e = in.testo + in.fine;
        if (in.saltaLF) {
            in.saltaLF = false;
            if (*p == '\n')
                ++p;
        }
        const char *const da = p;
        bool finita = false;
        for (; p < e; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (virgolette) {
                if (!chiusa) {
                    chiusa = c == '"';
                    continue;
                }
                chiusa = false;
                if (c == '"')
                    continue; // "" is one quote
                virgolette = false;
            }
            if (c == '\n' || c == '\r') {
                in.saltaLF = c == '\r';
                finita = true;
                break;
            }
            if (regola == Regola::Tabella) {
                if (c == static_cast<unsigned char>(separatore)) {
                    inizioCella = true;
                } else if (inizioCella && !Spazio(c)) {
                    inizioCella = false;
                    virgolette = c == '"';
                }
            } else if (regola == Regola::Decisione) {
                if (c == '"' && (prima == 0 || Spazio(prima) || prima == ';' || prima == ','))
                    virgolette = true;
                prima = c;
            }
        }
        letta = letta || p > da || finita;
        riga.append(da, static_cast<std::size_t>(p - da));
        const char *const preso = finita ? p + 1 : p;
        if (in.copia != nullptr)
            in.copia->append(blocco, static_cast<std::size_t>(preso - blocco));
        in.inizio += static_cast<std::size_t>(preso - blocco);
        if (finita)
            return true;
    }
}

// What the input is: a list, or a table with its separator.
struct Forma {
    bool tabella = false;
    char separatore = ';';
};

// Whether a row holds anything but whitespace, separators and quotes.
bool HaTesto(std::string_view riga)
{
    return std::any_of(riga.begin(), riga.end(), [](char c) {
        return !Spazio(static_cast<unsigned char>(c)) && c != ';' && c != ',' && c != '"';
    });
}

// The form that a row gives, looking only outside its quoted stretches, unless a quote was never
// closed: then it hides nothing.
Forma FormaDi(std::string_view riga, bool virgolette)
{
    bool punto_e_virgola = false, tabulazione = false, virgola = false, dentro = false;
    for (std::size_t i = 0; i < riga.size(); ++i) {
        const char c = riga[i];
        if (dentro) {
            if (c == '"' && i + 1 < riga.size() && riga[i + 1] == '"')
                ++i; // "" is one quote
            else if (c == '"')
                dentro = false;
            continue;
        }
        const char prima = i > 0 ? riga[i - 1] : ' ';
        if (virgolette && c == '"' && (Spazio(prima) || prima == ';' || prima == ','))
            dentro = true;
        punto_e_virgola = punto_e_virgola || c == ';';
        tabulazione = tabulazione || c == '\t';
        if (c == ',' && !(i > 0 && Cifra(riga[i - 1]) && i + 1 < riga.size() && Cifra(riga[i + 1])))
            virgola = true;
    }
    if (punto_e_virgola)
        return {true, ';'};
    if (tabulazione)
        return {true, '\t'};
    if (virgola)
        return {true, ','};
    return {};
}

// Reads up to the first row with text and decides the form from it; then everything read is given
// again, so that every row is read by the rule of the form. Returns false on a read error.
bool Decidi(Ingresso &in, Forma &forma)
{
    std::string letto, riga;
    in.copia = &letto;
    bool aperta;
    while (LeggiRiga<Regola::Decisione>(in, 0, riga, aperta)) {
        if (!HaTesto(riga))
            continue;
        if (aperta)
            riga.resize(std::min(riga.find('\n'), riga.find('\r')));
        forma = FormaDi(riga, !aperta);
        break;
    }
    in.copia = nullptr;
    if (in.errore)
        return false;
    letto.append(in.testo + in.inizio, in.fine - in.inizio);
    in.ritorno = std::move(letto);
    in.reso = 0;
    in.inizio = in.fine = 0;
    in.saltaLF = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cells and fields: each is rewritten in place over its row, never ahead of where the row is read.

struct Cella {
    std::size_t inizio, fine;
};

struct Riga {
    std::string testo;
    std::vector<Cella> celle;
    bool aperta = false;
    unsigned long long numero = 0;

    std::string_view operator[](std::size_t i) const
    {
        if (i >= celle.size())
            return {};
        return std::string_view(testo).substr(celle[i].inizio, celle[i].fine - celle[i].inizio);
    }
};

// Splits a table's row at each separator, so that every cell keeps its column. A cell whose first
// character other than whitespace is a quote is quoted up to the closing quote, with "" for one
// quote; what follows the closing quote belongs to the cell too. Whitespace at the start and the
// end of each cell is dropped.
void Celle(Riga &riga, char separatore)
{
    riga.celle.clear();
    char *const testo = riga.testo.data();
    const std::size_t lunghezza = riga.testo.size();
    std::size_t i = 0, scritti = 0;
    for (;;) {
        while (i < lunghezza && Spazio(static_cast<unsigned char>(testo[i])) &&
               testo[i] != separatore)
            ++i;
        const std::size_t inizio = scritti;
        if (i < lunghezza && testo[i] == '"') {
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
        for (; i < lunghezza && testo[i] != separatore; ++i)
            testo[scritti++] = testo[i];
        std::size_t da = inizio, a = scritti;
        while (da < a && Spazio(static_cast<unsigned char>(testo[da])))
            ++da;
        while (a > da && Spazio(static_cast<unsigned char>(testo[a - 1])))
            --a;
        riga.celle.push_back({da, a});
        if (i == lunghezza)
            break;
        ++i; // the separator
    }
    riga.testo.resize(scritti);
}

// Splits a line of a list into its fields, as a person types them: separated by whitespace,
// semicolons and commas, except a comma between two digits, which is a decimal comma. A field that
// starts with a quote takes everything up to the closing quote as it is, with "" for one quote.
// Empty fields vanish. The fields are written one space apart, so that those before the last, the
// name, stand together.
void Campi(Riga &riga)
{
    riga.celle.clear();
    char *const testo = riga.testo.data();
    const std::size_t lunghezza = riga.testo.size();
    // Where the fields have caught up with the line, they hold its own bytes, or a space for a
    // separator, so the byte before a comma is still a digit exactly when it was one in the line.
    auto separa = [testo, lunghezza](std::size_t i) {
        const char c = testo[i];
        if (c == ',')
            return i == 0 || i + 1 == lunghezza || !Cifra(testo[i - 1]) || !Cifra(testo[i + 1]);
        return c == ';' || Spazio(static_cast<unsigned char>(c));
    };
    std::size_t i = 0, scritti = 0;
    for (;;) {
        while (i < lunghezza && separa(i))
            ++i;
        if (i == lunghezza)
            break;
        const std::size_t prima = scritti;
        if (!riga.celle.empty())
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
        if (scritti > inizio)
            riga.celle.push_back({inizio, scritti});
        else
            scritti = prima;
    }
    riga.testo.resize(scritti);
}

// ---------------------------------------------------------------------------------------------
// What each row gives.

bool Uguale(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto minuscola = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
               return minuscola(x) == minuscola(y);
           });
}

bool UnoDi(std::string_view cella, std::initializer_list<std::string_view> nomi)
{
    return std::any_of(nomi.begin(), nomi.end(),
                       [cella](std::string_view n) { return Uguale(cella, n); });
}

bool ColonnaNomi(std::string_view cella)
{
    return UnoDi(cella, {"Cognome", "Nome", "Nominativo", "Studente", "Studentessa", "Studenti",
                         "Alunno", "Alunna", "Alunni", "Cognome e nome", "Nome e cognome",
                         "Cognome nome", "Nome cognome"});
}

bool ColonnaPunti(std::string_view cella)
{
    return UnoDi(cella, {"Punti", "Punteggio", "Voto", "Totale", "Punti totali", "Punteggio totale",
                         "Totale punti", "Voto finale"});
}

// A row whose name says that it sums up the class rather than being a student.
bool Riassunto(std::string_view nome)
{
    for (std::string_view parola : {std::string_view("Media"), std::string_view("Totale")})
        if (Uguale(nome.substr(0, parola.size()), parola) &&
            (nome.size() == parola.size() || nome[parola.size()] == ' '))
            return true;
    return false;
}

// A cell taken as a score: without whitespace at either end, nor a no-break space, which is
// C2 A0 in UTF-8 and A0 in Windows-1252, where A0 cannot follow a byte that starts a UTF-8
// character.
std::string_view ComePunteggio(std::string_view cella)
{
    for (;;) {
        if (!cella.empty() && Spazio(static_cast<unsigned char>(cella.front())))
            cella.remove_prefix(1);
        else if (cella.substr(0, 2) == "\xC2\xA0")
            cella.remove_prefix(2);
        else if (!cella.empty() && cella.front() == '\xA0')
            cella.remove_prefix(1);
        else if (!cella.empty() && Spazio(static_cast<unsigned char>(cella.back())))
            cella.remove_suffix(1);
        else if (cella.size() >= 2 && cella.substr(cella.size() - 2) == "\xC2\xA0")
            cella.remove_suffix(2);
        else if (!cella.empty() && cella.back() == '\xA0' &&
                 !(cella.size() >= 2 &&
                   static_cast<unsigned char>(cella[cella.size() - 2]) >= 0xC2 &&
                   static_cast<unsigned char>(cella[cella.size() - 2]) <= 0xF4))
            cella.remove_suffix(1);
        else
            return cella;
    }
}

bool Numero(std::string_view campo)
{
    float punti;
    return Punteggio(campo, punti);
}

bool Numerica(std::string_view cella)
{
    return Numero(ComePunteggio(cella));
}

// The columns of a table, from its header or its first student row.
struct Piano {
    bool trovato = false; // the header or the first student row has come
    bool titoli = false;  // rows with text came before it
    std::size_t punti = 0;
    std::size_t ultima = 0;        // the last column that the header fills
    std::vector<std::size_t> nomi; // the name columns; none: the cells left of the score
    const char *colonna = nullptr; // the score column's header, as the user names it
};

enum class Tipo {
    Vuota,        // no cell holds anything
    Titolo,       // a row before the header or the first student row
    Intestazione, // the header
    Saltata,      // a summary row, or a row with no name and no score
    Studente,     // the sentence
    Messaggio,    // a student row that cannot be evaluated
    Arresto,      // the score column cannot be told: the run stops
};

struct Esito {
    Tipo tipo = Tipo::Vuota;
    Valutazione valutazione = Negativo;
    const char *motivo = nullptr; // of a message, or of a stop
    std::string_view testo;       // what the message quotes after it
    bool candidati = false;       // a stop at an ambiguous header, with the cells it could take
    std::string_view nome;        // the student's name, in a sentence
};

Esito Messaggio(const char *motivo, std::string_view testo = {})
{
    Esito esito;
    esito.tipo = Tipo::Messaggio;
    esito.motivo = motivo;
    esito.testo = testo;
    return esito;
}

Esito Arresto(const char *motivo, std::string_view testo = {}, bool candidati = false)
{
    Esito esito = Messaggio(motivo, testo);
    esito.tipo = Tipo::Arresto;
    esito.candidati = candidati;
    return esito;
}

// What a student row gives, once its name and its score are known.
Esito Studente(std::string_view nome, std::string_view punteggio, bool troppe)
{
    Esito esito;
    if (Riassunto(nome)) {
        esito.tipo = Tipo::Saltata;
        return esito;
    }
    if (troppe)
        return Messaggio("troppe celle");
    if (nome.empty() && punteggio.empty()) {
        esito.tipo = Tipo::Saltata;
        return esito;
    }
    if (nome.empty())
        return Messaggio("manca il nome");
    if (punteggio.empty())
        return Messaggio("manca il punteggio");
    float punti;
    if (!Punteggio(punteggio, punti))
        return Messaggio("punteggio non valido", punteggio);
    esito.tipo = Tipo::Studente;
    esito.valutazione = Valuta(punti);
    esito.nome = nome;
    return esito;
}

// Appends text with each line end in it made one space, as a sentence or a message shows it.
void AggiungiTesto(std::string &testo, std::string_view cella)
{
    for (std::size_t i = 0; i < cella.size(); ++i) {
        if (cella[i] == '\r' && i + 1 < cella.size() && cella[i + 1] == '\n')
            continue;
        testo += cella[i] == '\r' || cella[i] == '\n' ? ' ' : cella[i];
    }
}

// Adds a cell to a name, one space apart.
void Aggiungi(std::string &nome, std::string_view cella)
{
    if (cella.empty())
        return;
    if (!nome.empty())
        nome += ' ';
    AggiungiTesto(nome, cella);
}

// Makes the plan of a table's columns from its header.
Esito Intestazione(const Riga &riga, Piano &piano)
{
    const std::size_t quante = riga.celle.size();
    std::size_t punti = quante, nominate = 0, altre = 0, altra = 0;
    for (std::size_t i = 0; i < quante; ++i) {
        const std::string_view cella = riga[i];
        if (!cella.empty())
            piano.ultima = i;
        if (piano.colonna != nullptr) {
            if (punti == quante && Uguale(cella, piano.colonna))
                punti = i;
        } else if (ColonnaPunti(cella)) {
            ++nominate;
            punti = i;
        } else if (!cella.empty() && !ColonnaNomi(cella)) {
            ++altre;
            altra = i;
        }
    }
    if (piano.colonna != nullptr && punti == quante)
        return Arresto("nessuna colonna", piano.colonna);
    if (piano.colonna == nullptr && nominate != 1) {
        if (nominate == 0 && altre == 1)
            punti = altra;
        else
            return Arresto("quale colonna ha i punti?", {}, nominate + altre > 0);
    }
    piano.punti = punti;
    piano.nomi.clear();
    for (std::size_t i = 0; i < quante; ++i)
        if (i != punti && ColonnaNomi(riga[i]))
            piano.nomi.push_back(i);
    piano.trovato = true;
    Esito esito;
    esito.tipo = Tipo::Intestazione;
    return esito;
}

// The cells that an ambiguous header could take for the scores: those that name a score column,
// or, when none does, those that name no column.
bool Candidata(const Riga &riga, std::size_t i)
{
    const bool nominate = std::any_of(riga.celle.begin(), riga.celle.end(), [&riga](Cella c) {
        return ColonnaPunti(std::string_view(riga.testo).substr(c.inizio, c.fine - c.inizio));
    });
    return nominate ? ColonnaPunti(riga[i]) : !riga[i].empty() && !ColonnaNomi(riga[i]);
}

Esito GiudicaTabella(const Riga &riga, Piano &piano, std::string &nome)
{
    Esito esito;
    const std::size_t quante = riga.celle.size();
    if (riga.aperta)
        return Messaggio("virgolette non chiuse");
    if (std::all_of(riga.celle.begin(), riga.celle.end(),
                    [](Cella c) { return c.inizio == c.fine; })) {
        esito.tipo = Tipo::Vuota;
        return esito;
    }
    if (!piano.trovato) {
        bool intestazione = false;
        std::size_t numeri = 0, numero = 0, ultima = 0;
        for (std::size_t i = 0; i < quante; ++i) {
            const std::string_view cella = riga[i];
            if (cella.empty())
                continue;
            ultima = i;
            if (ColonnaNomi(cella) || ColonnaPunti(cella) ||
                (piano.colonna != nullptr && Uguale(cella, piano.colonna)))
                intestazione = true;
            else if (Numerica(cella))
                numero = numeri++ == 0 ? i : numero;
        }
        if (intestazione)
            return Intestazione(riga, piano);
        if (numeri == 0) {
            piano.titoli = true;
            esito.tipo = Tipo::Titolo;
            return esito;
        }
        if (numeri > 1)
            return Arresto("più di un punteggio e nessuna intestazione");
        if (piano.colonna != nullptr)
            return Arresto("nessuna colonna", piano.colonna);
        piano.trovato = true;
        piano.punti = numero;
        piano.ultima = ultima;
        piano.nomi.clear();
    }

    nome.clear();
    if (piano.nomi.empty()) {
        for (std::size_t i = 0; i < piano.punti && i < quante; ++i)
            if (!Numerica(riga[i]))
                Aggiungi(nome, riga[i]);
    } else {
        for (std::size_t i : piano.nomi)
            Aggiungi(nome, riga[i]);
    }
    bool troppe = false;
    for (std::size_t i = piano.ultima + 1; i < quante; ++i)
        troppe = troppe || !riga[i].empty();
    return Studente(nome, ComePunteggio(riga[piano.punti]), troppe);
}

// A list has one field a line; its first line with a field may be a header, such as Nome Punti.
struct Elenco {
    bool primo = true;
};

Esito GiudicaElenco(const Riga &riga, Elenco &elenco)
{
    Esito esito;
    const std::size_t quanti = riga.celle.size();
    if (quanti == 0)
        return esito;
    const std::string_view ultimo = riga[quanti - 1];
    const bool primo = elenco.primo;
    elenco.primo = false;
    if (primo && quanti > 1 && std::none_of(ultimo.begin(), ultimo.end(), Cifra)) {
        esito.tipo = Tipo::Intestazione;
        return esito;
    }
    if (quanti == 1)
        return Numero(ultimo) ? Studente({}, ultimo, false) : Studente(ultimo, {}, false);
    const std::string_view nome =
        std::string_view(riga.testo).substr(0, riga.celle[quanti - 2].fine);
    return Studente(nome, ultimo, false);
}

// ---------------------------------------------------------------------------------------------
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

void Frase(Uscita &uscita, std::string_view nome, Valutazione valutazione)
{
    Scrivi(uscita, "Lo studente ");
    Scrivi(uscita, nome);
    Scrivi(uscita, " ha conseguito il risultato: ");
    Scrivi(uscita, Parola(valutazione));
    Scrivi(uscita, " \n");
}

// Writes a cell of the sheet, in quotes when it holds the separator, a quote or a line end; each
// line end is written as the platform writes one.
void ScriviCella(Uscita &uscita, std::string_view cella, char separatore)
{
    const char speciali[] = {separatore, '"', '\r', '\n', '\0'};
    if (cella.find_first_of(speciali) == std::string_view::npos) {
        Scrivi(uscita, cella);
        return;
    }
    Scrivi(uscita, "\"");
    for (std::size_t i = 0; i < cella.size(); ++i) {
        const char c = cella[i];
        if (c == '"')
            Scrivi(uscita, "\"\"");
        else if (c == '\r')
            Scrivi(uscita, i + 1 < cella.size() && cella[i + 1] == '\n' ? "" : "\n");
        else
            Scrivi(uscita, std::string_view(&cella[i], 1));
    }
    Scrivi(uscita, "\"");
}

// Writes a row of a table as read, with a new cell after the column dopo when there is one.
constexpr std::size_t Nessuna = static_cast<std::size_t>(-1);

void ScriviRiga(Uscita &uscita, const Riga &riga, char separatore, std::size_t dopo,
                std::string_view nuova)
{
    const std::size_t quante =
        dopo == Nessuna ? riga.celle.size() : std::max(riga.celle.size(), dopo + 1);
    const char sep[] = {separatore, '\0'};
    for (std::size_t i = 0; i < quante; ++i) {
        if (i > 0)
            Scrivi(uscita, sep);
        ScriviCella(uscita, riga[i], separatore);
        if (i == dopo) {
            Scrivi(uscita, sep);
            ScriviCella(uscita, nuova, separatore);
        }
    }
    Scrivi(uscita, "\n");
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
    char numero[64];
    std::snprintf(numero, sizeof numero, "valutazione: riga %llu: ", riga.numero);
    Emetti(stderr, numero);
    Emetti(stderr, esito.motivo);
    if (esito.candidati) {
        const char *prima = " \"";
        for (std::size_t i = 0; i < riga.celle.size(); ++i) {
            if (!Candidata(riga, i))
                continue;
            Emetti(stderr, prima);
            ScriviErrore(riga[i]);
            Emetti(stderr, "\"");
            prima = ", \"";
        }
        Emetti(stderr, ":");
    }
    if (esito.tipo == Tipo::Arresto && std::strcmp(esito.motivo, "quale colonna ha i punti?") == 0)
        Emetti(stderr, " sceglierne una con --colonna");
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

// Says why a class file cannot be read, in the user's words. Windows calls a name that goes on
// past a file, or holds a character that no name can, an invalid argument: no such file exists.
int Illeggibile(const char *percorso, int errore)
{
    const char *motivo = "errore di lettura";
    if (errore == EISDIR)
        motivo = "è una cartella";
    else if (errore == ENOENT || errore == ENOTDIR || (Windows && errore == EINVAL))
        motivo = "file inesistente";
    else if (errore == EACCES || errore == EPERM)
        motivo = "permesso negato";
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
            return Fallita(richiesta.risultati,
                           errno == EACCES ? "permesso negato" : "errore di scrittura", 1);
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
    Forma forma;
    if (in.errore || !Decidi(in, forma))
        return errore_di_lettura();
    if (richiesta.csv && in.bom)
        Scrivi(Esce, "\xEF\xBB\xBF");

    Riga riga;
    Piano piano;
    piano.colonna = richiesta.colonna;
    Elenco elenco;
    std::string nome, cella;
    bool segnalato = false, studenti = false;
    const char separatore = forma.tabella ? forma.separatore : ';';
    for (;;) {
        const bool letta =
            forma.tabella
                ? LeggiRiga<Regola::Tabella>(in, forma.separatore, riga.testo, riga.aperta)
                : LeggiRiga<Regola::Elenco>(in, 0, riga.testo, riga.aperta);
        if (!letta)
            break;
        ++riga.numero;
        if (forma.tabella)
            Celle(riga, forma.separatore);
        else
            Campi(riga);
        const Esito esito =
            forma.tabella ? GiudicaTabella(riga, piano, nome) : GiudicaElenco(riga, elenco);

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
        studenti = studenti || esito.tipo == Tipo::Studente || esito.tipo == Tipo::Messaggio ||
                   esito.tipo == Tipo::Saltata || esito.tipo == Tipo::Intestazione;

        if (richiesta.csv) {
            std::string_view nuova;
            if (esito.tipo == Tipo::Intestazione)
                nuova = "Risultato";
            else if (esito.tipo == Tipo::Studente)
                nuova = Parola(esito.valutazione);
            else if (esito.tipo == Tipo::Messaggio) {
                TestoDi(esito, cella);
                nuova = cella;
            }
            const bool nuovaCella = esito.tipo != Tipo::Vuota && esito.tipo != Tipo::Titolo;
            if (forma.tabella) {
                std::size_t dopo = Nessuna;
                if (nuovaCella)
                    dopo = piano.trovato ? piano.punti
                                         : (riga.celle.empty() ? 0 : riga.celle.size() - 1);
                ScriviRiga(Esce, riga, separatore, dopo, nuova);
            } else if (riga.celle.empty()) {
                Scrivi(Esce, "\n");
            } else {
                const std::size_t quanti = riga.celle.size();
                const bool soloPunti = quanti == 1 && Numero(riga[0]);
                ScriviCella(
                    Esce,
                    quanti > 1 ? std::string_view(riga.testo).substr(0, riga.celle[quanti - 2].fine)
                    : soloPunti ? std::string_view()
                                : riga[0],
                    separatore);
                Scrivi(Esce, ";");
                ScriviCella(Esce, quanti > 1 || soloPunti ? riga[quanti - 1] : std::string_view(),
                            separatore);
                Scrivi(Esce, ";");
                ScriviCella(Esce, nuova, separatore);
                Scrivi(Esce, "\n");
            }
        } else if (esito.tipo == Tipo::Studente) {
            Frase(Esce, forma.tabella ? std::string_view(nome) : esito.nome, esito.valutazione);
        }
        if (Esce.errore || (aTerminale && !Svuota(Esce)))
            return errore_di_scrittura();
    }
    if (in.errore)
        return errore_di_lettura();
    if (richiesta.file != nullptr)
        ChiudiFile(descrittore);
    if (forma.tabella && !studenti && piano.titoli) {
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
            return Fallita(richiesta.risultati, "errore di scrittura", 1);
    } else if (Chiudi() != 0) {
        return 1;
    }
    return segnalato ? 1 : 0;
}
