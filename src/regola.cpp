#include "regola.hpp"

#include "testi.hpp"

#include <algorithm>
#include <initializer_list>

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
    if (nome.empty() || (Minuscola(nome[0]) != 'm' && Minuscola(nome[0]) != 't'))
        return false;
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

bool Numerica(std::string_view cella)
{
    return Numero(ComePunteggio(cella));
}

Esito Messaggio(const char *motivo, std::string_view testo = {})
{
    Esito esito;
    esito.tipo = Tipo::Messaggio;
    esito.motivo = motivo;
    esito.testo = testo;
    return esito;
}

Esito Arresto(const char *motivo, std::string_view testo = {})
{
    Esito esito = Messaggio(motivo, testo);
    esito.tipo = Tipo::Arresto;
    return esito;
}

// A header that leaves the score column to be told, with the cells it could be or none.
Esito Ambigua(bool candidati)
{
    Esito esito = Arresto("quale colonna ha i punti?");
    esito.candidati = candidati;
    esito.consiglio = SceltaColonna;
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
            if (punti == quante && Colonna(cella, piano.colonna))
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
            return Ambigua(nominate + altre > 0);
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
                (piano.colonna != nullptr && Colonna(cella, piano.colonna)))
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

    bool troppe = false;
    for (std::size_t i = piano.ultima + 1; i < quante; ++i)
        troppe = troppe || !riga[i].empty();
    if (!piano.nomi.empty() && !riga.virgolette) {
        // No cell holds a line end, so the sentence writes the name cells as they stand, and what
        // the row gives depends only on the first of them that holds anything.
        std::string_view primo;
        for (std::size_t i : piano.nomi)
            if (!riga[i].empty()) {
                primo = riga[i];
                break;
            }
        esito = Studente(primo, ComePunteggio(riga[piano.punti]), troppe);
        esito.celle = true;
        return esito;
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
    return Studente(nome, ComePunteggio(riga[piano.punti]), troppe);
}

Esito GiudicaElenco(const Riga &riga, Elenco &elenco)
{
    Esito esito;
    const std::size_t quanti = riga.celle.size();
    if (quanti == 0)
        return esito;
    const std::string_view ultimo = riga[quanti - 1];
    const bool primo = elenco.primo;
    elenco.primo = false;
    if (primo && elenco.colonna != nullptr)
        return Arresto("nessuna colonna", elenco.colonna);
    if (primo && quanti > 1 && std::none_of(ultimo.begin(), ultimo.end(), Cifra)) {
        esito.tipo = Tipo::Intestazione;
        return esito;
    }
    // A row further down that names columns, as Cognome,Nome,Punti, and ends in no score, is a
    // table's header: the first row was a title with no separator, and every score after it would
    // be read from the wrong cells.
    if (!primo && !Numero(ultimo) &&
        std::count_if(riga.celle.begin(), riga.celle.end(), [&riga](Cella c) {
            const std::string_view campo =
                std::string_view(riga.testo).substr(c.inizio, c.fine - c.inizio);
            return ColonnaNomi(campo) || ColonnaPunti(campo);
        }) >= 2)
        return Arresto("intestazione fuori posto");
    if (quanti == 1)
        return Numero(ultimo) ? Studente({}, ultimo, false) : Studente(ultimo, {}, false);
    const std::string_view nome =
        std::string_view(riga.testo).substr(0, riga.celle[quanti - 2].fine);
    return Studente(nome, ultimo, false);
}

} // namespace

bool Numero(std::string_view campo)
{
    float punti;
    return Punteggio(campo, punti);
}

// Appends text with each line end in it made one space, as a sentence or a message shows it.
void AggiungiTesto(std::string &testo, std::string_view cella)
{
    std::size_t da = 0; // the start of what is not yet appended
    for (std::size_t i = 0; i < cella.size(); ++i) {
        const char c = cella[i];
        if (c != '\r' && c != '\n')
            continue;
        testo.append(cella.data() + da, i - da);
        if (!(c == '\r' && i + 1 < cella.size() && cella[i + 1] == '\n'))
            testo += ' ';
        da = i + 1;
    }
    testo.append(cella.data() + da, cella.size() - da);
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

Esito Giudica(const Riga &riga, const Forma &forma, Piano &piano, Elenco &elenco, std::string &nome)
{
    return forma.tabella ? GiudicaTabella(riga, piano, nome) : GiudicaElenco(riga, elenco);
}
