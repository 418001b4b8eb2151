// The class rule: what each row gives, a sentence, a message or nothing, by the columns of the
// table or the fields of the list. It reads nothing and writes nothing.

#ifndef VALUTAZIONE_REGOLA_HPP
#define VALUTAZIONE_REGOLA_HPP

#include "lettura.hpp"
#include "punteggio.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// No column: where a row has no score column of its own.
constexpr std::size_t Nessuna = static_cast<std::size_t>(-1);

// The cells that a stop at an ambiguous header lists: the first ones, each line end in them made
// one space, and how many more there are.
struct Candidati {
    static constexpr std::size_t Mostrati = 20;
    std::vector<std::string> primi; // the first quanti of them hold the cells
    std::size_t quanti = 0;
    std::size_t altri = 0;

    void Aggiungi(std::string_view cella);
    void Svuota()
    {
        quanti = altri = 0;
    }
};

// The columns of a table, from its header or its first student row.
struct Piano {
    bool trovato = false; // the header or the first student row has come
    std::size_t colonnaPunti = 0;
    std::size_t dopo = 0;          // the column after which the sheet gets its new cell
    std::size_t ultima = 0;        // the last column that the header fills
    std::vector<std::size_t> nomi; // the name columns; none: the cells left of the score
    const char *colonna = nullptr; // the score column's header, as the user names it
    Candidati candidati;           // those of a stop at an ambiguous header
    bool titolo = false;           // the row above, before the header, is a title
    Candidati sopra;               // that title's non-empty cells
};

// A list has one field a line. Titles before the line that decided the form are skipped, and the
// first of them that names a column is the list's header, such as Nome Punti.
struct Elenco {
    bool primo = true;
    bool intestazione = false;     // the header has come
    const char *colonna = nullptr; // a score column named by the user, which a list has not
};

// What a header cell names: a name column, the score column or neither, and whether it is the
// column's word alone.
enum class Genere : unsigned char { Nessuno, Nomi, Punti };
struct Nominata {
    Genere genere = Genere::Nessuno;
    bool esatta = false;
};

// What a message, or a stop, says of a row: why, the cells a stop at an ambiguous header could
// take, what the user can do, and what the message quotes after them.
struct Avviso {
    const char *motivo = nullptr;
    const Candidati *candidati = nullptr;
    const char *consiglio = nullptr;
    std::string_view testo;
};

// What the rule keeps from row to row, and the room that the last row's Esito points into.
struct Regola {
    Piano piano;
    Elenco elenco;
    std::vector<std::string_view> nome; // room for the name's cells: an Esito's nome counts them
    std::string cella;                  // a message's new cell
    Avviso avviso;                      // what the message says
    std::vector<Nominata> generi;       // what each cell of a row that may be a header names
};

// The rule of a class whose score column the user names, or nullptr.
Regola NuovaRegola(const char *colonna);

enum class Tipo : unsigned char {
    Vuota,        // no cell holds anything
    Titolo,       // a row before the header or the first student row
    Intestazione, // the header
    Saltata,      // a summary row, or a row with no name and no score
    Studente,     // the sentence
    Messaggio,    // a student row that cannot be evaluated
    Arresto,      // the score column cannot be told: the run stops
};

// A student's name: its cells, one space apart.
struct Nome {
    const std::string_view *celle = nullptr;
    std::uint32_t quante = 0;
    bool righe = false; // a cell may hold a line end, which is written as one space
};

// What a row gives: all that the sentence, the sheet and the messages write of it. What it points
// to is the row's, or the rule's until the next row is judged. It is kept within 80 bytes, which
// GCC clears with a few stores where a larger value takes a slow string instruction, once a row.
struct Esito {
    Tipo tipo = Tipo::Vuota;
    bool attesa = false; // a header whose plan waits for the row below it: see Testata
    bool doppia = false; // the row below this header is its second row: see Sottotitolo
    Valutazione valutazione = Negativo;
    const Avviso *avviso = nullptr; // of a message, or of a stop
    Nome nome;                      // of a student, and of any row of a list
    std::string_view punteggio;     // of a row of a list: its score field
    std::size_t dopo = Nessuna;     // the column after which the sheet gets its new cell
    std::string_view nuova;         // and that cell: Risultato, the result or the message
};

// What a row gives. A table's plan of columns, and a list's header, are made on the way.
Esito Giudica(const Riga &riga, const Forma &forma, Regola &regola);

// The plan of a header that Giudica left waiting, once the row below it is known (none: the input
// ended). Gives what the header gives; its doppia then says whether that row below is the
// header's second row.
Esito Testata(const Riga &prima, const Riga *seconda, Regola &regola);

// What the second row of a header of two rows gives.
Esito Sottotitolo(const Esito &testata);

// Whether a list's field is a score.
bool CampoDiPunti(std::string_view campo);

// Gives text to scrivi with each line end in it, CR LF included, made one space, as a sentence or
// a message shows it: the stretches between line ends as they are, and " " for each line end.
template <class Scrivi> void InUnaRiga(std::string_view testo, Scrivi scrivi)
{
    for (;;) {
        const std::size_t a_capo = std::min(testo.find_first_of("\r\n"), testo.size());
        if (a_capo > 0)
            scrivi(testo.substr(0, a_capo));
        if (a_capo == testo.size())
            return;
        scrivi(std::string_view(" "));
        testo.remove_prefix(a_capo + (testo.substr(a_capo, 2) == "\r\n" ? 2 : 1));
    }
}

// Appends text with each line end in it made one space.
inline void AggiungiTesto(std::string &testo, std::string_view cella)
{
    InUnaRiga(cella, [&testo](std::string_view pezzo) { testo.append(pezzo); });
}

#endif
