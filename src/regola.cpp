#include "regola.hpp"

#include "testi.hpp"

#include <algorithm>
#include <iterator>

// See Esito: one is made for every row.
static_assert(sizeof(Esito) <= 80, "an Esito of more than 80 bytes is cleared slowly");

namespace
{

char Minuscola(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Uguale(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Minuscola(x) == Minuscola(y);
           });
}

// Whether text is the word, or begins with it followed by one of the characters of dopo, without
// regard to case.
bool Comincia(std::string_view testo, std::string_view parola, std::string_view dopo)
{
    return testo.size() >= parola.size() && Uguale(testo.substr(0, parola.size()), parola) &&
           (testo.size() == parola.size() ||
            dopo.find(testo[parola.size()]) != std::string_view::npos);
}

// Whether a header cell is the column that the user named: without regard to case, and with each
// line end in the cell read as the one space that a message shows in its place.
bool Colonna(std::string_view cella, std::string_view nome)
{
    std::size_t j = 0;
    for (std::size_t i = 0; i < cella.size(); ++i, ++j) {
        char c = cella[i];
        if (c == '\r' && i + 1 < cella.size() && cella[i + 1] == '\n')
            ++i;
        if (c == '\r' || c == '\n')
            c = ' ';
        if (j == nome.size() || Minuscola(c) != Minuscola(nome[j]))
            return false;
    }
    return j == nome.size();
}

// The labels of a summary row, by their initial, so that a name is compared with few of them.
constexpr std::string_view EtichetteM[] = {"Media", "Medie", "Massimo", "Minimo", "Mediana"};
constexpr std::string_view EtichetteT[] = {"Totale", "Totali"};
constexpr std::string_view EtichetteS[] = {"Somma"};
constexpr std::string_view EtichetteL[] = {"Legenda"};
constexpr std::string_view EtichetteV[] = {"Voto massimo", "Voto minimo", "Voto medio"};
constexpr std::string_view EtichetteP[] = {"Punteggio medio"};
constexpr std::string_view EtichetteN[] = {"Numero alunni", "Numero studenti"};

// Whether a name is a label, alone or followed by a space, a colon or a point. Most names that
// share a label's initial differ from it in the second letter already, which is looked at first.
// Out of line, so that Riassunto, which most names leave at their initial, saves no registers.
template <std::size_t N>
[[gnu::noinline]] bool Etichetta(std::string_view nome, const std::string_view (&etichette)[N])
{
    return std::any_of(std::begin(etichette), std::end(etichette), [nome](std::string_view e) {
        return nome.size() >= e.size() && Minuscola(nome[1]) == Minuscola(e[1]) &&
               Comincia(nome, e, " :.\r\n");
    });
}

// A cell whose text says that its row sums up the class, or explains it, rather than being a
// student.
bool Riassunto(std::string_view nome)
{
    switch (nome.empty() ? '\0' : Minuscola(nome[0])) {
    case 'm':
        return Etichetta(nome, EtichetteM);
    case 't':
        return Etichetta(nome, EtichetteT);
    case 's':
        return Etichetta(nome, EtichetteS);
    case 'l':
        return Etichetta(nome, EtichetteL);
    case 'v':
        return Etichetta(nome, EtichetteV);
    case 'p':
        return Etichetta(nome, EtichetteP);
    case 'n':
        return Etichetta(nome, EtichetteN);
    default:
        return false;
    }
}

// The words of a header, by their initial, so that a cell is compared with few of them: the name
// columns' words start with c, n, s and a, the score's with p, v and t.
constexpr std::string_view NomiC[] = {"Cognome", "Cognome e nome", "Cognome nome"};
constexpr std::string_view NomiN[] = {"Nome", "Nominativo", "Nome e cognome", "Nome cognome"};
constexpr std::string_view NomiS[] = {"Studente", "Studentessa", "Studenti"};
constexpr std::string_view NomiA[] = {"Alunno", "Alunna", "Alunni"};
constexpr std::string_view PuntiP[] = {"Punti", "Punteggio", "Punti totali", "Punteggio totale"};
constexpr std::string_view PuntiV[] = {"Voto", "Voto finale"};
constexpr std::string_view PuntiT[] = {"Totale", "Totale punti"};

// The words that a cell with this initial may be, the column they name, and how every one of them
// begins: most cells with the initial, as names of students, differ from all there.
struct Parole {
    Genere genere = Genere::Nessuno;
    const std::string_view *inizio = nullptr, *fine = nullptr;
    std::string_view comune;
};

template <std::size_t N>
Parole Di(Genere genere, const std::string_view (&parole)[N], std::string_view comune)
{
    return {genere, std::begin(parole), std::end(parole), comune};
}

template <std::size_t N>
constexpr bool Cominciano(const std::string_view (&parole)[N], std::string_view comune)
{
    for (std::string_view p : parole)
        if (p.substr(0, comune.size()) != comune)
            return false;
    return true;
}
static_assert(Cominciano(NomiC, "Cognome") && Cominciano(NomiN, "Nom") &&
                  Cominciano(NomiS, "Student") && Cominciano(NomiA, "Alunn") &&
                  Cominciano(PuntiP, "Punt") && Cominciano(PuntiV, "Voto") &&
                  Cominciano(PuntiT, "Total"),
              "a word of a header that does not begin as its initial's others");

Parole ConIniziale(char iniziale)
{
    switch (iniziale) {
    case 'c':
        return Di(Genere::Nomi, NomiC, "Cognome");
    case 'n':
        return Di(Genere::Nomi, NomiN, "Nom");
    case 's':
        return Di(Genere::Nomi, NomiS, "Student");
    case 'a':
        return Di(Genere::Nomi, NomiA, "Alunn");
    case 'p':
        return Di(Genere::Punti, PuntiP, "Punt");
    case 'v':
        return Di(Genere::Punti, PuntiV, "Voto");
    case 't':
        return Di(Genere::Punti, PuntiT, "Total");
    default:
        return {};
    }
}

// Whether a cell with this first byte may name a column: most fields of a list, names and
// scores, cannot, and are told so without a call.
bool Iniziale(char c)
{
    return ConIniziale(Minuscola(c)).genere != Genere::Nessuno;
}

// A cell names a column when it is one of the words, or begins with one followed by a space, a
// slash, a parenthesis or a colon, as Alunno/a or Punti (max 20); a summary label never does, as
// Voto massimo.
Nominata Nomina(std::string_view cella)
{
    const Parole parole = ConIniziale(cella.empty() ? '\0' : Minuscola(cella[0]));
    if (parole.genere == Genere::Nessuno || cella.size() < parole.comune.size() ||
        !Uguale(cella.substr(0, parole.comune.size()), parole.comune))
        return {};
    if (std::any_of(parole.inizio, parole.fine,
                    [cella](std::string_view p) { return Uguale(cella, p); }))
        return {parole.genere, true};
    if (cella.size() < 4 || Riassunto(cella))
        return {};
    if (std::any_of(parole.inizio, parole.fine,
                    [cella](std::string_view p) { return Comincia(cella, p, " /(:\r\n"); }))
        return {parole.genere, false};
    return {};
}

// A cell taken as a score: without whitespace at either end, nor a no-break space, which is
// C2 A0 in UTF-8 and A0 in Windows-1252, where A0 cannot follow a byte that starts a UTF-8
// character.
std::string_view ComePunteggio(std::string_view cella)
{
    // Most cells begin and end with a printable ASCII character, which none of the trims takes.
    auto stampabile = [](char c) { return c > ' ' && c < '\x7F'; };
    if (cella.empty() || (stampabile(cella.front()) && stampabile(cella.back())))
        return cella;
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

bool Numerica(std::string_view cella)
{
    return CampoDiPunti(ComePunteggio(cella));
}

// A message, its words kept in avviso.
Esito Messaggio(Avviso &avviso, const char *motivo, std::string_view testo = {})
{
    avviso = Avviso{};
    avviso.motivo = motivo;
    avviso.testo = testo;
    Esito esito;
    esito.tipo = Tipo::Messaggio;
    esito.avviso = &avviso;
    return esito;
}

Esito Arresto(Avviso &avviso, const char *motivo, std::string_view testo = {})
{
    Esito esito = Messaggio(avviso, motivo, testo);
    esito.tipo = Tipo::Arresto;
    return esito;
}

// A header that leaves the score column to be told, with the cells it could be or none.
Esito Ambigua(Avviso &avviso, const Candidati *candidati)
{
    Esito esito = Arresto(avviso, "quale colonna ha i punti?");
    avviso.candidati = candidati != nullptr && candidati->quanti > 0 ? candidati : nullptr;
    avviso.consiglio = SceltaColonna;
    return esito;
}

Esito Saltata()
{
    Esito esito;
    esito.tipo = Tipo::Saltata;
    return esito;
}

// What a student row gives, once it is known to be no summary, and its name and score are known.
// One Esito is returned from every branch, so that it is made in its place.
Esito Giudizio(Avviso &avviso, const Nome &nome, std::string_view punteggio, bool troppe)
{
    Esito esito;
    float punti = 0;
    const char *motivo = nullptr;
    std::string_view testo;
    if (troppe) {
        motivo = "troppe celle";
    } else if (nome.quante == 0 && punteggio.empty()) {
        esito.tipo = Tipo::Saltata;
    } else if (nome.quante == 0) {
        motivo = "manca il nome";
    } else if (punteggio.empty()) {
        motivo = "manca il punteggio";
    } else if (!Punteggio(punteggio, punti)) {
        motivo = "punteggio non valido";
        testo = punteggio;
    } else {
        esito.tipo = Tipo::Studente;
        esito.valutazione = Valuta(punti);
    }
    if (motivo != nullptr)
        esito = Messaggio(avviso, motivo, testo);
    esito.nome = nome;
    return esito;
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

// Whether a table's row sums up the class: its first non-empty name cell is a label and its other
// name cells are empty, or all of them are empty and a cell left of the score is a label. Without
// name columns, the name cells are those left of the score that are not numbers.
bool Sommario(const Riga &riga, const std::vector<std::size_t> &nomi, std::size_t punti)
{
    std::string_view nome;
    auto guarda = [&nome](std::string_view cella) {
        if (cella.empty())
            return true;
        if (!nome.empty())
            return false; // a second name cell with text: a student
        nome = cella;
        return Riassunto(cella);
    };
    const std::size_t sinistra = std::min(punti, riga.celle.size());
    if (!nomi.empty()) {
        // The name columns are in order, and a row's cells past its last are empty, so that a row
        // costs its own cells, however many name columns the header has.
        for (std::size_t i : nomi)
            if (i >= riga.celle.size())
                break;
            else if (!guarda(riga[i]))
                return false;
    } else {
        for (std::size_t i = 0; i < sinistra; ++i)
            if (!riga[i].empty() && !Numerica(riga[i]) && !guarda(riga[i]))
                return false;
    }
    if (!nome.empty())
        return true;
    for (std::size_t i = 0; i < sinistra; ++i)
        if (Riassunto(riga[i]))
            return true;
    return false;
}

// A header's columns, by what its one row, or its two, names them.
struct Colonne {
    const Riga &prima;
    const Riga *seconda = nullptr;
    std::size_t quante = 0;
    // Of two rows: the column that starts each column's group (Nessuna before any), and each
    // column's full name, the group's and the cell's under it one space apart.
    std::vector<std::size_t> gruppo;
    std::vector<std::string> pieni;
    std::vector<Nominata> generi; // what each column's name names

    std::string_view operator()(std::size_t i) const
    {
        return seconda != nullptr ? std::string_view(pieni[i]) : prima[i];
    }
    Genere GenereDi(std::size_t i) const
    {
        return i < generi.size() ? generi[i].genere : Genere::Nessuno;
    }
};

// Whether a header cell heads a column that --csv adds. Such a column counts as an empty cell
// in the groups, so that a sheet with it reads back as it was read without it.
bool Proprio(std::string_view cella)
{
    return Uguale(cella, "Risultato");
}

// Each column's group in a header's first row: the column of the cell with text that starts it
// (a merged cell is saved as its text and empty cells after it), or Nessuna before the first.
void Gruppi(const Riga &prima, std::size_t quante, std::vector<std::size_t> &gruppo)
{
    gruppo.assign(quante, Nessuna);
    std::size_t inizio = Nessuna;
    for (std::size_t i = 0; i < quante; ++i) {
        if (!prima[i].empty() && !Proprio(prima[i]))
            inizio = i;
        gruppo[i] = inizio;
    }
}

// Whether a column lies in a group of two columns or more, past the one that starts it.
bool Dentro(const Riga &prima, const std::vector<std::size_t> &gruppo, std::size_t i)
{
    return gruppo[i] != Nessuna && gruppo[i] != i && !Proprio(prima[i]);
}

// Whether the row below a header is its second row: every column of every group of two columns
// or more has text in it, and it holds no number and nothing under a name column. generi holds
// what the header's cells name.
bool Sotto(const Riga &prima, const Riga &seconda, const std::vector<Nominata> &generi)
{
    if (seconda.aperta)
        return false;
    const std::size_t quante = std::max(prima.celle.size(), seconda.celle.size());
    std::vector<std::size_t> gruppo;
    Gruppi(prima, quante, gruppo);
    std::vector<bool> largo(quante, false);
    bool gruppi = false;
    for (std::size_t i = 0; i < quante; ++i) {
        const bool nomi = i < generi.size() && generi[i].genere == Genere::Nomi;
        if (Numerica(seconda[i]) || (nomi && !seconda[i].empty()))
            return false;
        if (Dentro(prima, gruppo, i))
            gruppi = largo[gruppo[i]] = true;
    }
    for (std::size_t i = 0; i < quante; ++i)
        if (gruppo[i] != Nessuna && largo[gruppo[i]] && !Proprio(prima[i]) && seconda[i].empty())
            return false;
    return gruppi;
}

void DueRighe(Colonne &c)
{
    c.quante = std::max(c.prima.celle.size(), c.seconda->celle.size());
    Gruppi(c.prima, c.quante, c.gruppo);
    c.pieni.assign(c.quante, std::string());
    c.generi.assign(c.quante, Nominata{});
    for (std::size_t i = 0; i < c.quante; ++i) {
        std::string &pieno = c.pieni[i];
        if (Proprio(c.prima[i]))
            AggiungiTesto(pieno, c.prima[i]);
        else if (c.gruppo[i] != Nessuna)
            AggiungiTesto(pieno, c.prima[c.gruppo[i]]);
        Aggiungi(pieno, (*c.seconda)[i]);
        c.generi[i] = Nomina(pieno);
    }
}

// The column that --colonna names under a header of two rows: a full name, or else a name of a
// group or of a cell under one that only one column has. Several: an ambiguous header.
Esito Nominata2(const Colonne &c, Regola &regola, std::size_t &punti)
{
    Piano &piano = regola.piano;
    const std::string_view nome = piano.colonna;
    auto scegli = [&](auto uguale) {
        std::size_t quante = 0;
        piano.candidati.Svuota();
        for (std::size_t i = 0; i < c.quante; ++i)
            if (uguale(i)) {
                if (quante++ == 0)
                    punti = i;
                piano.candidati.Aggiungi(c(i));
            }
        return quante;
    };
    // A column headed Risultato may be the one --csv adds: such columns are the score only when no
    // other column has the name, by its full name or a part, and then the first of them, so that
    // the sheet reads back as it was read.
    std::size_t quante =
        scegli([&](std::size_t i) { return !Proprio(c.prima[i]) && Colonna(c(i), nome); });
    if (quante == 0)
        quante = scegli([&](std::size_t i) {
            const std::string_view sotto = (*c.seconda)[i];
            return (!sotto.empty() && Colonna(sotto, nome)) ||
                   (c.gruppo[i] != Nessuna && !Proprio(c.prima[i]) &&
                    Colonna(c.prima[c.gruppo[i]], nome));
        });
    if (quante == 0)
        quante = std::min<std::size_t>(
            scegli([&](std::size_t i) { return Proprio(c.prima[i]) && Colonna(c(i), nome); }), 1);
    if (quante == 0)
        return Arresto(regola.avviso, "nessuna colonna", piano.colonna);
    if (quante > 1)
        return Ambigua(regola.avviso, &piano.candidati);
    return {};
}

// The column that --colonna names under a header of one row: the first that has the name.
Esito Nominata1(const Colonne &c, Regola &regola, std::size_t &punti)
{
    const Piano &piano = regola.piano;
    for (std::size_t i = 0; i < c.quante; ++i)
        if (Colonna(c(i), piano.colonna)) {
            punti = i;
            return {};
        }
    return Arresto(regola.avviso, "nessuna colonna", piano.colonna);
}

// The cells that a header with no score column of its own could mean: those that name the score,
// when some do, or else those that name nothing.
Esito Candidate(const Colonne &c, Regola &regola, bool nominate)
{
    Piano &piano = regola.piano;
    piano.candidati.Svuota();
    for (std::size_t i = 0; i < c.quante; ++i) {
        const std::string_view nome = c(i);
        if (nome.empty())
            continue;
        const Genere genere = c.GenereDi(i);
        if (nominate ? genere == Genere::Punti : genere == Genere::Nessuno && !Proprio(nome))
            piano.candidati.Aggiungi(nome);
    }
    return Ambigua(regola.avviso, &piano.candidati);
}

// The score column of a header by its words: the one cell that names the score, or else the one
// that names nothing. A column headed Risultato is what --csv adds after the score: a candidate
// only when no other cell is, and then the first of them, so that the sheet reads back as it was
// read.
Esito DalleParole(const Colonne &c, Regola &regola, std::size_t &punti)
{
    std::size_t nominate = 0, altre = 0, altra = 0, risultati = 0, risultato = 0;
    for (std::size_t i = 0; i < c.quante; ++i) {
        const std::string_view nome = c(i);
        if (nome.empty())
            continue;
        const Genere genere = c.GenereDi(i);
        if (genere == Genere::Punti) {
            ++nominate;
            punti = i;
        } else if (genere == Genere::Nessuno && Proprio(nome)) {
            if (risultati++ == 0)
                risultato = i;
        } else if (genere == Genere::Nessuno) {
            ++altre;
            altra = i;
        }
    }
    if (nominate == 0 && altre == 1)
        punti = altra;
    else if (nominate == 0 && altre == 0 && risultati > 0)
        punti = risultato;
    else if (nominate != 1)
        return Candidate(c, regola, nominate > 0);
    return {};
}

// The plan once the score column is known: the name columns, and where the new cell goes.
void Traccia(const Colonne &c, Piano &piano, std::size_t punti)
{
    piano.colonnaPunti = punti;
    piano.dopo = punti;
    piano.ultima = 0;
    piano.nomi.clear();
    for (std::size_t i = 0; i < c.quante; ++i) {
        if (!c.prima[i].empty() || (c.seconda != nullptr && !(*c.seconda)[i].empty()))
            piano.ultima = i;
        if (i != punti && c.GenereDi(i) == Genere::Nomi)
            piano.nomi.push_back(i);
    }
    // Under a group, the new cell goes after the group's last column, so that it splits no group.
    if (c.seconda != nullptr && c.gruppo[punti] != Nessuna)
        while (piano.dopo + 1 < c.quante && c.gruppo[piano.dopo + 1] == c.gruppo[punti])
            ++piano.dopo;
    piano.trovato = true;
}

// Makes the plan of a table's columns from its header.
Esito Pianifica(const Colonne &c, Regola &regola)
{
    Piano &piano = regola.piano;
    std::size_t punti = Nessuna;
    const Esito scelta = piano.colonna == nullptr ? DalleParole(c, regola, punti)
                         : c.seconda != nullptr   ? Nominata2(c, regola, punti)
                                                  : Nominata1(c, regola, punti);
    if (scelta.tipo == Tipo::Arresto)
        return scelta;
    Traccia(c, piano, punti);
    Esito esito;
    esito.tipo = Tipo::Intestazione;
    return esito;
}

// A row above the header: its cells are kept, as the ambiguous stop of the row below may list them.
Esito Titolo(const Riga &riga, Piano &piano)
{
    piano.titolo = true;
    piano.sopra.Svuota();
    for (std::size_t i = 0; i < riga.celle.size(); ++i)
        if (!riga[i].empty())
            piano.sopra.Aggiungi(riga[i]);
    Esito esito;
    esito.tipo = Tipo::Titolo;
    return esito;
}

// What the cells of a row before the plan are: each cell's word, in generi, and how many name a
// column, whole or at their start, or are numbers.
struct Esame {
    bool nominata = false; // a cell is the column that the user named
    std::size_t esatte = 0, seconde = 0, numeri = 0;
    std::size_t numero = 0; // the first number's column
    std::size_t ultima = 0; // the last cell with text
};

Esame Esamina(const Riga &riga, const char *colonna, std::vector<Nominata> &generi)
{
    Esame esame;
    generi.assign(riga.celle.size(), Nominata{});
    for (std::size_t i = 0; i < riga.celle.size(); ++i) {
        const std::string_view cella = riga[i];
        if (cella.empty())
            continue;
        esame.ultima = i;
        const Nominata nominata = generi[i] = Nomina(cella);
        if (nominata.genere != Genere::Nessuno)
            ++(nominata.esatta ? esame.esatte : esame.seconde);
        if (colonna != nullptr && Colonna(cella, colonna))
            esame.nominata = true;
        else if (nominata.genere == Genere::Nessuno && Numerica(cella))
            esame.numero = esame.numeri++ == 0 ? i : esame.numero;
    }
    return esame;
}

// Whether a header's row has groups of two columns or more, so that the row below may be its
// second row.
bool ConGruppi(const Riga &riga)
{
    std::vector<std::size_t> gruppo;
    Gruppi(riga, riga.celle.size(), gruppo);
    for (std::size_t i = 0; i < riga.celle.size(); ++i)
        if (Dentro(riga, gruppo, i))
            return true;
    return false;
}

Esito Intestazione(const Riga &prima, const Riga *seconda, Regola &regola)
{
    Colonne colonne{prima, nullptr, prima.celle.size(), {}, {}, regola.generi};
    const bool doppia = seconda != nullptr && Sotto(prima, *seconda, regola.generi);
    if (doppia) {
        colonne.seconda = seconda;
        DueRighe(colonne);
    }
    Esito esito = Pianifica(colonne, regola);
    esito.doppia = doppia;
    return esito;
}

// A row with text before the plan: a title, the header, a summary row, a stop, or the first
// student row, which makes the plan. Returns false for that one, which is then judged as a
// student row.
bool PrimaDelPiano(const Riga &riga, Regola &regola, Esito &esito)
{
    Piano &piano = regola.piano;
    // A row before the one that decided the form, a title or a row of one field, is a title
    // whatever it names. A row of more than one cell holds a separator, so it is neither: a
    // quote that only the deciding took for one ran over it.
    if (riga.precede && riga.celle.size() < 2) {
        esito = Titolo(riga, piano);
        return true;
    }
    const Esame esame = Esamina(riga, piano.colonna, regola.generi);
    // Words that only begin a cell, as Voto: 8 in a title, make a header two at a time.
    if (esame.esatte > 0 || esame.nominata || esame.seconde > 1) {
        esito.tipo = Tipo::Intestazione;
        esito.attesa = ConGruppi(riga);
        if (!esito.attesa)
            esito = Intestazione(riga, nullptr, regola);
    } else if (esame.numeri == 0) {
        esito = Titolo(riga, piano);
    } else if (Sommario(riga, {}, esame.numero)) {
        // A summary row is no student, so it cannot stand for the header either.
        piano.titolo = false;
        esito = Saltata();
        esito.dopo = esame.numero;
    } else if (esame.numeri > 1) {
        esito = piano.titolo ? Ambigua(regola.avviso, &piano.sopra)
                             : Arresto(regola.avviso, "più di un punteggio e nessuna intestazione");
    } else if (piano.colonna != nullptr) {
        esito = Arresto(regola.avviso, "nessuna colonna", piano.colonna);
    } else {
        piano.trovato = true;
        piano.colonnaPunti = piano.dopo = esame.numero;
        piano.ultima = esame.ultima;
        piano.nomi.clear();
        return false;
    }
    return true;
}

// The name cells of a student row that have text: those of the name columns, or without them the
// cells left of the score that are not numbers. They are written in nome, which is made no
// shorter than a row can fill, and their count is returned.
std::uint32_t CelleDelNome(const Riga &riga, const Piano &piano,
                           std::vector<std::string_view> &nome)
{
    std::uint32_t quante = 0;
    if (piano.nomi.empty()) {
        const std::size_t sinistra = std::min(piano.colonnaPunti, riga.celle.size());
        if (nome.size() < sinistra)
            nome.resize(sinistra);
        for (std::size_t i = 0; i < sinistra; ++i)
            if (const std::string_view cella = riga[i]; !cella.empty() && !Numerica(cella))
                nome[quante++] = cella;
        return quante;
    }
    if (nome.size() < piano.nomi.size())
        nome.resize(piano.nomi.size());
    // The name columns are in order, and a row's cells past its last are empty.
    for (std::size_t i : piano.nomi) {
        if (i >= riga.celle.size())
            break;
        if (const std::string_view cella = riga[i]; !cella.empty())
            nome[quante++] = cella;
    }
    return quante;
}

// Whether the first name column holds text that is no label, as most rows' does, which makes the
// row no summary without the rest of Sommario's look.
bool NomeSenzaEtichetta(const Riga &riga, const std::vector<std::size_t> &nomi)
{
    if (nomi.empty() || nomi[0] >= riga.celle.size())
        return false;
    const std::string_view primo = riga[nomi[0]];
    return !primo.empty() && !Riassunto(primo);
}

// A row by the plan: a summary row, a student or a message.
Esito DelPiano(const Riga &riga, Regola &regola)
{
    const Piano &piano = regola.piano;
    bool troppe = false;
    for (std::size_t i = piano.ultima + 1; i < riga.celle.size() && !troppe; ++i)
        troppe = !riga[i].empty();
    if (!NomeSenzaEtichetta(riga, piano.nomi) && Sommario(riga, piano.nomi, piano.colonnaPunti))
        return Saltata();
    const std::uint32_t quante = CelleDelNome(riga, piano, regola.nome);
    return Giudizio(regola.avviso, {regola.nome.data(), quante, riga.virgolette},
                    ComePunteggio(riga[piano.colonnaPunti]), troppe);
}

// Whether no cell of a row holds anything. A student row's first cell mostly does, so the cells are
// looked at one by one.
bool Vuota(const Riga &riga)
{
    for (const Cella c : riga.celle)
        if (c.fine > c.inizio)
            return false;
    return true;
}

Esito GiudicaTabella(const Riga &riga, Regola &regola)
{
    if (riga.aperta)
        return Messaggio(regola.avviso, "virgolette non chiuse");
    if (Vuota(riga)) {
        regola.piano.titolo = false;
        return {};
    }
    if (!regola.piano.trovato) {
        Esito esito;
        if (PrimaDelPiano(riga, regola, esito))
            return esito;
    }
    return DelPiano(riga, regola);
}

// A line that names columns, as Nome Punti: a word of a header in any of its fields.
std::size_t Nominate(const Riga &riga)
{
    std::size_t nominate = 0;
    for (const Cella c : riga.celle)
        if (c.fine > c.inizio && Iniziale(riga.testo[c.inizio]))
            nominate +=
                Nomina(riga.testo.substr(c.inizio, c.fine - c.inizio)).genere != Genere::Nessuno;
    return nominate;
}

// A line of a list, once split into its name and its score.
Esito GiudicaCampi(const Riga &riga, Regola &regola, const Nome &nome, std::string_view punteggio)
{
    Elenco &elenco = regola.elenco;
    Esito esito;
    const bool primo = elenco.primo;
    elenco.primo = false;
    if (primo && elenco.colonna != nullptr)
        return Arresto(regola.avviso, "nessuna colonna", elenco.colonna);
    // Titles before the line that decided the form are skipped; the first that names a column, as
    // Nome Punti, is the list's header.
    const std::string_view ultimo = riga[riga.celle.size() - 1];
    if (riga.precede && riga.celle.size() > 1 &&
        std::none_of(ultimo.begin(), ultimo.end(), Cifra)) {
        esito.tipo = !elenco.intestazione && Nominate(riga) > 0 ? Tipo::Intestazione : Tipo::Titolo;
        elenco.intestazione = elenco.intestazione || esito.tipo == Tipo::Intestazione;
        return esito;
    }
    // A line with a separator that names columns, as Cognome,Nome,Punti, is a table's header under
    // a title that had none: every score after it would be read from the wrong cells.
    if (riga.separata && Nominate(riga) >= 2)
        return Arresto(regola.avviso, "intestazione fuori posto");
    const std::string_view campi = nome.celle[0];
    if (Riassunto(campi))
        return Saltata();
    return Giudizio(regola.avviso, campi.empty() ? Nome{} : nome, punteggio, false);
}

Esito GiudicaElenco(const Riga &riga, Regola &regola)
{
    const std::size_t quanti = riga.celle.size();
    if (quanti == 0)
        return {};
    // The name is all the fields before the score, one name cell; a field alone is the score
    // when it is a number, and else the name.
    const std::string_view ultimo = riga[quanti - 1];
    const bool soloNome = quanti == 1 && !CampoDiPunti(ultimo);
    std::string_view nome, punteggio = ultimo;
    if (soloNome) {
        nome = ultimo;
        punteggio = {};
    } else if (quanti > 1) {
        const std::string_view primo = riga[0], penultimo = riga[quanti - 2];
        nome = std::string_view(
            primo.data(),
            static_cast<std::size_t>(penultimo.data() + penultimo.size() - primo.data()));
    }
    if (regola.nome.empty())
        regola.nome.resize(1);
    regola.nome[0] = nome;
    Esito esito = GiudicaCampi(riga, regola, {regola.nome.data(), 1, false}, punteggio);
    esito.nome = {regola.nome.data(), 1, false};
    esito.punteggio = punteggio;
    return esito;
}

// Where the sheet's new cell goes: after the list's score, after the column of the plan, or before
// the plan where the rule said, or else after the row's last cell. A title has none.
std::size_t DopoLaColonna(const Esito &esito, const Riga &riga, bool tabella, const Piano &piano)
{
    if (!tabella)
        return riga.celle.empty() ? Nessuna : 1;
    if (esito.tipo == Tipo::Vuota || esito.tipo == Tipo::Titolo)
        return Nessuna;
    if (piano.trovato)
        return piano.dopo;
    if (esito.dopo != Nessuna)
        return esito.dopo;
    return riga.celle.empty() ? 0 : riga.celle.size() - 1;
}

// A message's new cell: its reason, and what it quotes. Out of line, as a message is rare, and its
// string work inlined would make Completa too large to be inlined for every row.
[[gnu::noinline]] std::string_view CellaDelMessaggio(const Avviso &avviso, std::string &cella)
{
    cella = avviso.motivo;
    if (!avviso.testo.empty()) {
        cella += " \"";
        AggiungiTesto(cella, avviso.testo);
        cella += '"';
    }
    return cella;
}

// The text of the sheet's new cell.
std::string_view NuovaCella(const Esito &esito, std::string &cella)
{
    switch (esito.tipo) {
    case Tipo::Intestazione:
        return "Risultato";
    case Tipo::Studente:
        return Parola(esito.valutazione);
    case Tipo::Messaggio:
        return CellaDelMessaggio(*esito.avviso, cella);
    default:
        return {};
    }
}

void Completa(Esito &esito, const Riga &riga, bool tabella, Regola &regola)
{
    esito.dopo = DopoLaColonna(esito, riga, tabella, regola.piano);
    esito.nuova = NuovaCella(esito, regola.cella);
}

} // namespace

bool CampoDiPunti(std::string_view campo)
{
    float punti;
    return Punteggio(campo, punti);
}

void Candidati::Aggiungi(std::string_view cella)
{
    if (quanti == Mostrati) {
        ++altri;
        return;
    }
    if (quanti == primi.size())
        primi.emplace_back();
    primi[quanti].clear();
    AggiungiTesto(primi[quanti++], cella);
}

Regola NuovaRegola(const char *colonna)
{
    Regola regola;
    regola.piano.colonna = colonna;
    regola.elenco.colonna = colonna;
    return regola;
}

Esito Testata(const Riga &prima, const Riga *seconda, Regola &regola)
{
    Esito esito = Intestazione(prima, seconda, regola);
    Completa(esito, prima, true, regola);
    return esito;
}

Esito Sottotitolo(const Esito &testata)
{
    Esito esito = testata;
    esito.nuova = {};
    esito.doppia = false;
    return esito;
}

Esito Giudica(const Riga &riga, const Forma &forma, Regola &regola)
{
    Esito esito = forma.tabella ? GiudicaTabella(riga, regola) : GiudicaElenco(riga, regola);
    if (!esito.attesa)
        Completa(esito, riga, forma.tabella, regola);
    return esito;
}
