// The page's account of a run (see src/resoconto.hpp), written to /resoconto in the instance's
// file system, which the worker reads once the run is over. One ASCII record a line, its fields
// one space apart:
//
//   separatore B            the byte that separates the sheet's cells, in decimal
//   inizio N                the byte of standard output where the sheet's first row starts
//   riga N TIPO COLONNA PAROLA
//                           a row of the class, in order: its number, as messages give it; what
//                           it is (vuota, titolo, intestazione, saltata, studente, messaggio,
//                           arresto); the column, from 0, of the cell that --csv adds to it, or -;
//                           and the result of a student row (positivo, incerto, negativo), or -
//   messaggio N             a line written on standard error, in order, and the row it is about,
//                           0 for a line about no row
//   fine R P I N M          written last, at exit: rows read, the results positivo, incerto and
//                           negativo, and the rows that got a message
//
// Every row that --csv writes back has its record; a stop's row is not written back.

#include "../src/resoconto.hpp"

#include "../src/lettura.hpp"
#include "../src/punteggio.hpp"
#include "../src/regola.hpp"

#include <cstdlib>
#include <cstring>

namespace
{

std::FILE *File = nullptr;
char Blocco[1 << 16];
unsigned long long Prossima = 0; // the row of the next line on standard error
unsigned long long Righe = 0, Esiti[3] = {0, 0, 0}, Messaggi = 0;

void Scrivi(std::string_view testo)
{
    std::fwrite(testo.data(), 1, testo.size(), File);
}

void Numero(unsigned long long n)
{
    char cifre[24];
    char *p = cifre + sizeof cifre;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    Scrivi(std::string_view(p, static_cast<std::size_t>(cifre + sizeof cifre - p)));
}

void Fine()
{
    Scrivi("fine ");
    Numero(Righe);
    for (unsigned long long n : Esiti) {
        Scrivi(" ");
        Numero(n);
    }
    Scrivi(" ");
    Numero(Messaggi);
    Scrivi("\n");
    std::fclose(File);
}

// The file is made at the first record, so that a run with nothing to say leaves none.
bool Aperto()
{
    if (File == nullptr) {
        File = std::fopen("/resoconto", "w");
        if (File == nullptr)
            return false;
        std::setvbuf(File, Blocco, _IOFBF, sizeof Blocco);
        std::atexit(Fine);
    }
    return true;
}

std::string_view Nome(Tipo tipo)
{
    switch (tipo) {
    case Tipo::Vuota:
        return "vuota";
    case Tipo::Titolo:
        return "titolo";
    case Tipo::Intestazione:
        return "intestazione";
    case Tipo::Saltata:
        return "saltata";
    case Tipo::Studente:
        return "studente";
    case Tipo::Messaggio:
        return "messaggio";
    case Tipo::Arresto:
        return "arresto";
    }
    return "?";
}

} // namespace

void ResocontoForma(const Forma &forma, std::size_t inizio)
{
    if (!Aperto())
        return;
    Scrivi("separatore ");
    Numero(static_cast<unsigned char>(forma.tabella ? forma.separatore : ';'));
    Scrivi("\ninizio ");
    Numero(inizio);
    Scrivi("\n");
}

void ResocontoRiga(const Riga &riga, const Esito &esito, const Forma &forma, const Piano &piano)
{
    if (!Aperto())
        return;
    ++Righe;
    // The new cell goes after the score column, as classe.cpp writes it: a table's, or with no
    // plan yet the row's last cell; a list's line is written as its name, its score and the cell.
    bool nuova = esito.tipo != Tipo::Arresto;
    std::size_t colonna = 2;
    if (forma.tabella) {
        nuova = nuova && esito.tipo != Tipo::Vuota && esito.tipo != Tipo::Titolo;
        colonna =
            (piano.trovato ? piano.punti : (riga.celle.empty() ? 0 : riga.celle.size() - 1)) + 1;
    } else {
        nuova = nuova && !riga.celle.empty();
    }
    Scrivi("riga ");
    Numero(riga.numero);
    Scrivi(" ");
    Scrivi(Nome(esito.tipo));
    Scrivi(" ");
    if (nuova)
        Numero(colonna);
    else
        Scrivi("-");
    Scrivi(" ");
    if (esito.tipo == Tipo::Studente) {
        Scrivi(Parola(esito.valutazione));
        ++Esiti[esito.valutazione == Positivo ? 0 : esito.valutazione == Incerto ? 1 : 2];
    } else {
        Scrivi("-");
    }
    Scrivi("\n");
    if (esito.tipo == Tipo::Messaggio)
        ++Messaggi;
}

void ResocontoMessaggio(unsigned long long riga)
{
    Prossima = riga;
}

void ResocontoScritto(std::FILE *flusso, std::string_view testo)
{
    if (flusso != stderr || testo.empty())
        return;
    for (const char *a = static_cast<const char *>(std::memchr(testo.data(), '\n', testo.size()));
         a != nullptr; a = static_cast<const char *>(
                           std::memchr(a + 1, '\n', testo.data() + testo.size() - a - 1))) {
        if (!Aperto())
            return;
        Scrivi("messaggio ");
        Numero(Prossima);
        Scrivi("\n");
        Prossima = 0;
    }
}
