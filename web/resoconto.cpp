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

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// The records gather in a block of their own, which goes out when full and at exit: a class has
// as many records as rows, and a call of stdio for each piece of each would cost the run more than
// its rows.
std::FILE *File = nullptr;
char Blocco[1 << 16];
std::size_t Usati = 0;
unsigned long long Prossima = 0; // the row of the next line on standard error
unsigned long long Righe = 0, Esiti[3] = {0, 0, 0}, Messaggi = 0;

void Svuota()
{
    std::fwrite(Blocco, 1, Usati, File);
    Usati = 0;
}

void Registra(std::string_view testo)
{
    if (testo.size() > sizeof Blocco - Usati)
        Svuota();
    std::memcpy(Blocco + Usati, testo.data(), testo.size());
    Usati += testo.size();
}

void RegistraNumero(unsigned long long n)
{
    char cifre[24];
    char *p = cifre + sizeof cifre;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    Registra(std::string_view(p, static_cast<std::size_t>(cifre + sizeof cifre - p)));
}

void Conclude()
{
    Registra("fine ");
    RegistraNumero(Righe);
    for (unsigned long long n : Esiti) {
        Registra(" ");
        RegistraNumero(n);
    }
    Registra(" ");
    RegistraNumero(Messaggi);
    Registra("\n");
    Svuota();
    std::fclose(File);
}

// The file is made at the first record, so that a run with nothing to say leaves none.
bool Aperto()
{
    if (File == nullptr) {
        File = std::fopen("/resoconto", "w");
        if (File == nullptr)
            return false;
        std::setvbuf(File, nullptr, _IONBF, 0);
        std::atexit(Conclude);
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

// Copies text to p, a byte at a time: the pieces of a record are a few bytes each.
char *Metti(char *p, std::string_view testo)
{
    for (char c : testo)
        *p++ = c;
    return p;
}

// In 32 bits where the number fits: WebAssembly divides 64 bits by 10 with a division, and 32
// bits by a multiplication.
char *MettiNumero(char *p, unsigned long long n)
{
    char cifre[24];
    char *q = cifre + sizeof cifre;
    for (; n > 0xFFFFFFFFu; n /= 10)
        *--q = static_cast<char>('0' + n % 10);
    auto corto = static_cast<std::uint32_t>(n);
    do {
        *--q = static_cast<char>('0' + corto % 10);
        corto /= 10;
    } while (corto > 0);
    while (q < cifre + sizeof cifre)
        *p++ = *q++;
    return p;
}

// The end of a record, after the row's number: made once for each kind and result, and again
// when the column changes.
struct Fine {
    std::size_t colonna = Nessuna, n = 0;
    char testo[64];
};
Fine Fini[7][3];
char CifreUltima[24];
std::size_t QuanteCifre = 0;
unsigned long long Ultima = 0;

} // namespace

void ResocontoForma(const Forma &forma, std::size_t inizio)
{
    if (!Aperto())
        return;
    Registra("separatore ");
    RegistraNumero(static_cast<unsigned char>(forma.tabella ? forma.separatore : ';'));
    Registra("\ninizio ");
    RegistraNumero(inizio);
    Registra("\n");
}

namespace
{

// The end of the record of a row of this kind and result, its new cell in colonna or none.
const Fine &FineDi(const Esito &esito, bool nuova, std::size_t colonna)
{
    const bool studente = esito.tipo == Tipo::Studente;
    Fine &fine = Fini[static_cast<int>(esito.tipo)][studente ? esito.valutazione : 0];
    const std::size_t chiave = nuova ? colonna : Nessuna;
    if (fine.n > 0 && fine.colonna == chiave)
        return fine;
    char *q = fine.testo;
    *q++ = ' ';
    q = Metti(q, Nome(esito.tipo));
    *q++ = ' ';
    if (nuova)
        q = MettiNumero(q, colonna);
    else
        *q++ = '-';
    *q++ = ' ';
    q = Metti(q, studente ? Parola(esito.valutazione) : "-");
    *q++ = '\n';
    fine.n = static_cast<std::size_t>(q - fine.testo);
    fine.colonna = chiave;
    return fine;
}

// The row's number in CifreUltima: one more than the last one, as rows come, counted up in its
// digits.
void Conta(unsigned long long numero)
{
    if (numero == Ultima + 1 && QuanteCifre > 0) {
        std::size_t i = QuanteCifre;
        while (i > 0 && CifreUltima[i - 1] == '9')
            CifreUltima[--i] = '0';
        if (i > 0) {
            ++CifreUltima[i - 1];
        } else {
            std::memmove(CifreUltima + 1, CifreUltima, QuanteCifre++);
            CifreUltima[0] = '1';
        }
    } else {
        QuanteCifre = static_cast<std::size_t>(MettiNumero(CifreUltima, numero) - CifreUltima);
    }
    Ultima = numero;
}

} // namespace

void ResocontoRiga(const Riga &riga, const Esito &esito, std::size_t dopo)
{
    if (!Aperto())
        return;
    ++Righe;
    if (esito.tipo == Tipo::Studente)
        ++Esiti[esito.valutazione == Positivo ? 0 : esito.valutazione == Incerto ? 1 : 2];
    if (esito.tipo == Tipo::Messaggio)
        ++Messaggi;

    // A class has a record for each row, most of them alike, so the end of a record, after the
    // row's number, is made once for each kind, result and column. A stop's row is not written
    // back, so it has no new cell.
    const bool nuova = esito.tipo != Tipo::Arresto && dopo != Nessuna;
    const Fine &fine = FineDi(esito, nuova, nuova ? dopo + 1 : 0);
    Conta(riga.numero);

    if (sizeof Blocco - Usati < 5 + QuanteCifre + fine.n)
        Svuota();
    char *p = Blocco + Usati;
    std::memcpy(p, "riga ", 5);
    std::memcpy(p + 5, CifreUltima, QuanteCifre);
    std::memcpy(p + 5 + QuanteCifre, fine.testo, fine.n);
    Usati += 5 + QuanteCifre + fine.n;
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
        Registra("messaggio ");
        RegistraNumero(Prossima);
        Registra("\n");
        Prossima = 0;
    }
}
