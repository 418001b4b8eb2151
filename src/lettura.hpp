// The class reader: the input taken in blocks and a row at a time, so that memory stays that of
// the longest row, however many rows there are. The first row that is neither a title nor a row of
// one field says, once, whether the input is a list typed by hand (Mario 14) or a table exported
// by a spreadsheet, and which character separates a table's cells; each row is then split into its
// cells, or a list's line into its fields.

#ifndef VALUTAZIONE_LETTURA_HPP
#define VALUTAZIONE_LETTURA_HPP

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The input as text: its bytes as they are, or, when it is UTF-16, the same text in UTF-8.
struct Ingresso {
    int descrittore = 0;
    char testo[1 << 16];
    std::size_t inizio = 0, fine = 0; // what is in testo and not yet taken
    // UTF-16 comes in here and goes to testo as UTF-8. A unit cut by the end of a read, or the
    // first half of a pair, waits at the start for the rest.
    unsigned char grezzo[1 << 14];
    std::size_t attesa = 0;
    enum { Byte, Utf16LE, Utf16BE } codifica = Byte;
    bool bom = false; // the input began with a byte-order mark, or is UTF-16 without one
    // Once the form of the input is decided, what was read to decide it is given again first: a
    // stretch of text, or one row with no text that came so many times in a row. A stretch that
    // grows large is set aside in a temporary file, riserva, and its text there comes first.
    struct Tratto {
        std::string testo;
        unsigned long long volte;
        unsigned long long riposti = 0;
    };
    std::vector<Tratto> ritorno;
    std::FILE *riserva = nullptr;
    std::size_t tratto = 0, reso = 0; // the stretch being given again, and how much of it is given
    std::string *copia = nullptr;     // while the form is not decided, all that a row takes
    unsigned long long posizione = 0; // how much text rows have taken
    unsigned long long riga = 0;      // where the last row taken starts in the text
    bool saltaLF = false; // a row ended at a CR: an LF right after it belongs to that end
    bool finita = false, errore = false;
    int motivo = 0;          // errno of the failed read
    long long partenza = -1; // where a regular file was when reading began; -1 for anything else
};

// What the input is: a list, or a table with its separator.
struct Forma {
    bool tabella = false;
    char separatore = ';';
    // Where the row that decided the form starts in the text; past the end when none did, as
    // when the input holds only titles, rows of one field and rows with no text.
    unsigned long long decisa = static_cast<unsigned long long>(-1);
};

// Where a cell, or a field, stands in its row once the row is split.
struct Cella {
    std::size_t inizio, fine;
};

// A row, split. Its text stands in the reader's block, cut there in place, until the next row is
// read; a row that ran past the block's end, or came from a workbook, has its text in propria.
struct Riga {
    std::string_view testo;
    std::string propria;
    std::vector<Cella> celle;
    bool virgolette = false; // a table's row holds a quote, so a cell may hold a line end
    bool aperta = false;
    bool separata = false; // a list's line holds ;, a tab or a comma that is no decimal comma
    bool precede = false;  // the row starts before the one that decided the form
    unsigned long long numero = 0;

    std::string_view operator[](std::size_t i) const
    {
        if (i >= celle.size())
            return {};
        // The reader cuts every cell within the text, which substr would check again.
        return {testo.data() + celle[i].inizio, celle[i].fine - celle[i].inizio};
    }
};

// Reads the start of the input, enough to know whether it begins with a byte-order mark, as a
// spreadsheet's own file, or as UTF-16 without a mark: a UTF-8 mark is dropped, a UTF-16 one makes
// the rest UTF-16, and so does a first row with text whose every other byte is zero.
void Inizia(Ingresso &in, int descrittore);

// Whether the input begins as a spreadsheet's own file does, an .xlsx or .ods (a zip) or an old
// .xls, rather than as the text that the spreadsheet exports.
bool Foglio(const Ingresso &in);

// Reads up to the row that decides the form, past rows with no text, titles and rows of one
// field, and decides it; then everything read is given again, so that every row is read by the
// rule of the form. A file is read again from where it started, so Foglio is asked again after.
// Returns false on a read error.
bool Decidi(Ingresso &in, Forma &forma);

// Reads the next row, by the rule of the form, and splits it where it stands. Returns false when
// no row is left, or when the input failed: then in.errore says which.
bool LeggiRiga(Ingresso &in, const Forma &forma, Riga &riga);

// Gives a row that is kept while the next one is read a copy of its text of its own.
void Trattieni(Riga &riga);

#endif
