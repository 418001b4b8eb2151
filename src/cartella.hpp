// The teacher's own workbook, .ods or .xlsx, read as it is: the zip it is, its XML parts inflated
// and parsed as streams, and one sheet given to the class rule as the rows of a table, with cells
// as a spreadsheet in Italian exports them. Memory does not grow with the rows; only the shared
// strings of an .xlsx are held.

#ifndef VALUTAZIONE_CARTELLA_HPP
#define VALUTAZIONE_CARTELLA_HPP

#include "lettura.hpp"

#include <expat.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// An entry of the zip, as its central directory describes it.
struct Voce {
    std::string nome;
    unsigned metodo = 0, bandiere = 0;
    unsigned long crc = 0;
    unsigned long long compressi = 0, dimensione = 0, locale = 0;
};

// A relationship of an .xlsx part: its id, the last word of its type, and the part it names.
struct Relazione {
    std::string id, tipo, parte;
};

struct Scheda {
    std::string nome;
    std::string parte;  // of an .xlsx: the sheet's part
    bool testo = false; // a cell holds text
    // Columns up to the last that holds a value anywhere in the sheet: every row is given as
    // wide, as the sheet's CSV export writes it.
    unsigned long long larghezza = 0;
};

enum Ns { NsOffice, NsTable, NsText, NsStyle, NsNumber, NsDraw, NsManifest, NsQuanti };

// A part being inflated and parsed. Parsing stops after each row that is ready, and goes on
// from there when the next row is asked for.
struct Parte {
    Voce voce;
    z_stream z{};
    bool inflate = false;
    long long posizione = 0; // of the next packed byte, from the zip's start
    unsigned long long restano = 0, prodotti = 0;
    unsigned long crc = 0;
    XML_Parser xml = nullptr;
    bool sospesa = false, ultimo = false, conclusa = false;
    unsigned long long immessi = 0, evento = 0; // bytes given to the parser, and where it last was
    unsigned profondita = 0;
    std::string prefissi[NsQuanti]; // what the root binds each namespace to
    bool legati[NsQuanti] = {};
    bool guasta = false, fermata = false;
    unsigned char ingresso[1 << 15];
    char uscita[1 << 16];
};

enum class Formato { Ods, Xlsx };

enum class Stile : unsigned char { Numero, Percentuale, Data, Ora, DataOra, OraSecondi };

struct CartellaDiLavoro {
    Ingresso *ingresso = nullptr; // where a read error is told, as for any class file
    int descrittore = -1;
    std::FILE *copia = nullptr; // a pipe's workbook, copied to be read at any place
    unsigned long long base = 0, dimensione = 0, inizioDirectory = 0;
    std::string directory; // the zip's central directory, held whole (it is small)
    unsigned long voci = 0;
    std::string messaggio; // why the workbook cannot be read, once it cannot

    Formato formato = Formato::Ods;
    std::vector<Scheda> fogli;
    std::size_t scelto = 0;
    const char *cercato = nullptr; // the sheet the user names: an .ods is looked through up to it
    Parte parte;

    // What the parts said, as they are parsed one after the other.
    enum class Fase {
        Manifesto,
        Tipi,
        Relazioni,
        Libro,
        Stili,
        Stringhe,
        Scansione,
        Larghezza,
        Righe,
        StiliOds
    } fase = Fase::Tipi;
    std::string *raccolta = nullptr; // where character data goes, when anywhere
    std::string principale;          // .xlsx: the workbook part
    std::vector<Relazione> relazioni;
    bool data1904 = false, cifrata = false;
    std::string stringhe; // .xlsx: the shared strings, one after the other
    std::vector<std::size_t> inizi;
    std::vector<std::pair<unsigned long, Stile>> formati; // .xlsx: numFmtId and what it shows
    std::vector<Stile> stili;                             // .xlsx: by cell style index
    std::vector<std::string> percentuali;                 // .ods: percentage data styles
    std::vector<std::pair<std::string, std::string>> stiliCella; // .ods: cell style, data style
    std::vector<std::string> colonne; // .ods: each column's default cell style, as run
    std::vector<unsigned long long> ripetizioniColonne;

    // Where the parse stands inside the sheet.
    std::size_t tabella = 0; // tables begun, of an .ods
    bool dentro = false, fatto = false;
    unsigned salta = 0; // depth of an element whose content is no cell's (a note, a drawing)
    unsigned profonditaCella = 0;
    bool inCella = false, inTesto = false, paragrafi = false, fonetica = false;
    bool coperta = false;
    std::string cella, valore, tipo, stileCella, ultimoStile;
    bool ultimoPercento = false;
    Stile stile = Stile::Numero;
    unsigned long long ripetiCella = 1, ripetiRiga = 1, colonna = 0, numeroRiga = 0;
    unsigned long long celleVuote = 0;
    unsigned long long limite = 0; // .xlsx: the last column of the sheet's dimension, when said
    Riga costruita;

    // Rows ready to be given: empty rows held back until a row with text follows them, then a
    // row with text, repeated as many times as the sheet repeats it.
    unsigned long long vuoteInAttesa = 0, primaVuota = 0;
    unsigned long long vuoteDaDare = 0, prossimaVuota = 0;
    Riga modello;
    unsigned long long ripetute = 0, prossimaRipetuta = 0;
    bool finita = false;
};

// Reads a workbook whose first bytes are in the input (Foglio said it starts as one): finds its
// format and the sheet to read, by name when foglio is not null. Returns false with the reason in
// messaggio, or with the input's read error set.
bool ApriCartella(CartellaDiLavoro &cartella, Ingresso &in, const char *foglio);

// Gives the sheet's next row as a table's row with ; between its cells. Returns false when no
// row is left, or when the workbook turned out damaged (messaggio) or could not be read (the
// input's read error).
bool LeggiCartella(CartellaDiLavoro &cartella, Riga &riga);

#endif
