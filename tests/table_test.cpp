// A class exported by a spreadsheet: the table rule point by point, and real exports of one
// register.

#include "harness.hpp"

namespace
{

// A table, as a spreadsheet exports one: its cells keep their columns, a header names them, and
// rows around the students are skipped.
class Table : public Class
{
};

TEST_P(Table, EvaluatesEachRowFromStandardInputAndFromAFile)
{
    expect_from_input_and_file(GetParam());
}

// The byte at which the reader's blocks meet: its first read of a file takes 16 KiB.
constexpr std::size_t Block = 16 << 10;

// A header, then one student whose name reaches the line end to the byte at, so that the line end
// stands across two blocks.
std::string line_end_across_blocks(const std::string &end)
{
    // The header ends in a plain LF even when end is CR LF, so it stays 11 bytes long in both
    // cases. LongNameAcrossBlocks counts on that length.
    const std::string header = "Nome;Punti\n";
    const std::string tail = ";14";
    // The name fills what the header and the tail leave free: 16384 - 1 - 11 - 3 = 16369 bytes.
    // Header, name and tail then take offsets 0 to 16382, and end begins at 16383, the last byte
    // of the first block. A lone LF closes that block and Anna's row opens the next; with CR LF
    // the CR is the last byte of one block and the LF the first of the other. Anna's row shows
    // that no byte is lost or read twice at the join.
    return header + std::string(Block - 1 - header.size() - tail.size(), 'x') + tail + end +
           "Anna;5" + end;
}

// Two terms over their tests, as a spreadsheet saves merged cells, and a column of one cell.
const std::string TwoRowHeader =
    "Cognome;Nome;Primo quadrimestre;;Secondo quadrimestre;;Condotta\n"
    ";;Scritto;Orale;Scritto;Pratico;\nRossi;Mario;7;8;14;12;9\nBianchi;Anna;5;6;4;3;10\n";

// A header of many cells that name no column.
std::string many_candidates(int count)
{
    // Only "Nome" is a column's word here; the cells c0, c1 and so on are told apart by their
    // number alone. For a count of 2 the result is "Nome;c0;c1", then "Rossi;14".
    std::string header = "Nome";
    for (int i = 0; i < count; ++i)
        header += ";c" + std::to_string(i);
    // The row below is shorter than the header and would be a good student row if c0 were taken
    // for the score. The case that uses it expects no output at all, so the question about the
    // column has to come before any row is evaluated.
    return header + "\nRossi;14\n";
}

// The matching half of many_candidates: the names c0, c1 and so on as the error message lists
// them, in quotes and parted by a comma and a space. The two must spell the names alike. With 25
// cells in the header the case expects the first 20, c0 to c19, and then " e altre 5" for the
// remaining 25 - 20.
std::string first_candidates(int count)
{
    std::string listed;
    // The first name takes no comma before it, so a count of 2 gives "c0", "c1" with the quotes
    // included, and a count of 0 gives an empty string.
    for (int i = 0; i < count; ++i)
        listed += (i == 0 ? "\"c" : ", \"c") + std::to_string(i) + "\"";
    return listed;
}

// The name that line_end_across_blocks builds, for the expected output: 11 is the size of its
// header line and 3 that of ";14", so a change to either string there must be made here too. The
// parentheses matter, since braces would take the two values as a list of characters. The case of
// the doubled quote does a like sum: 12 bytes stand before its x's, so Block - 13 of them put the
// first quote of the pair on the last byte of the block and the second on the next.
const std::string LongNameAcrossBlocks(Block - 1 - 11 - 3, 'x');

// A name of many emoji in UTF-16, so that some surrogate pair stands across two blocks.
std::string emoji_in_utf16(int count)
{
    // A tab separates the cells here, so the reader has to find the separator in UTF-16 input as
    // well. The later pieces drop the first two bytes of what utf16 returns, so that only this
    // first piece keeps them, at the start of the input.
    std::string bytes = utf16("Nome\tPunti\n");
    // Four bytes a turn, the little-endian units D83D and DE00, which together are U+1F600. The
    // suffix s keeps the zero byte: as a plain literal the text would end after the first two
    // bytes. With a count of 9000 the name alone takes 36000 bytes, more than twice Block.
    for (int i = 0; i < count; ++i)
        bytes += "\x3D\xD8\x00\xDE"s;
    // substr(2) removes the two leading bytes of this piece, which in the middle of the input
    // would be read as one more character of the name.
    return bytes + utf16("\t14\n").substr(2);
}

// The same name as emoji_in_utf16 writes, in the UTF-8 that the program is expected to print:
// U+1F600 is F0 9F 98 80. Both functions must be called with the same count. No byte is zero, so a
// plain literal is enough here.
std::string emoji(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xF0\x9F\x98\x80";
    return text;
}

// A student a row, each named by UTF-16 units at an edge of the conversion: U+07FF, U+0800 and
// U+FFFF, the first, a middle and the last supplementary plane, two lone low surrogates, a high
// surrogate before a character, and a lone low surrogate between two.
const std::string Utf16Edges =
    utf16("Nome;Punti\n") + "\xFF\x07"s + utf16(";14\n").substr(2) + "\x00\x08"s +
    utf16(";14\n").substr(2) + "\xFF\xFF"s + utf16(";14\n").substr(2) + "\x00\xD8\x00\xDC"s +
    utf16(";14\n").substr(2) + "\x40\xD8\x00\xDC"s + utf16(";14\n").substr(2) +
    "\xFF\xDB\xFF\xDF"s + utf16(";14\n").substr(2) + "\x00\xDC\x00\xDC"s +
    utf16(";14\n").substr(2) + "\x00\xD8"s + utf16("B;14\nA").substr(2) + "\x00\xDC"s +
    utf16("B;14\n").substr(2);

// Rows whose cells start or end with whitespace at each byte of a row's first words: before a
// separator, after one, before the line end and at the row's start; and a name with a space
// inside, which stays. A tab that separates is no whitespace of a cell.
ClassFile whitespace_at_every_byte(const char *what, char separator)
{
    // The separator becomes a string because adding a char to a literal such as "Cognome" would
    // move a pointer instead of joining text. The name tab holds whitespace that is not the
    // separator: a space in a tab-separated table, where a tab would open another cell, and a tab
    // in the other two.
    const std::string s(1, separator), tab = separator == '\t' ? " " : "\t";
    // The score column stands between the two name columns, so the last cell of a row is part of
    // the name and whitespace before the line end is tested on text. The expected name still joins
    // surname and first name, as in "Rx Pia".
    std::string rows = "Cognome" + s + "Punti" + s + "Nome\n", out;
    // The name grows from 1 to 18 bytes, one a turn. In the rows that begin with it, what follows
    // the name therefore falls in turn on offsets 1 to 18, and everything after it moves along by
    // a byte.
    for (int k = 0; k < 18; ++k) {
        const std::string name = "R" + std::string(static_cast<std::size_t>(k), 'x');
        // Six rows for one name. They have a space before the first separator, a space after it, a
        // space before a CR LF line end, whitespace at the start of the row, several kinds of
        // whitespace around all three cells, and last a space inside the surname. The first five
        // must give the same student; the sixth must keep its space. The order matters, because
        // the expected output is built in the same order below.
        rows += name + " " + s + "14" + s + "Pia\n" + name + s + " 14" + s + "Pia\n" + name + s +
                "14" + s + "Pia \r\n" + tab + name + s + "14" + s + "Pia\n" + name + "  " + s +
                "\v14\f" + s + tab + "Pia\n" + name + " Luca" + s + "14" + s + "Pia\n";
        // One result for each of the first five rows above, whose whitespace must leave no trace.
        // For k = 2 that is "Rxx Pia" five times. A row added above needs its result here, at the
        // same place in the order.
        for (int i = 0; i < 5; ++i)
            out += evaluated(name + " Pia", "positivo");
        // The space inside the cell stays: for k = 2 the name is "Rxx Luca Pia".
        out += evaluated(name + " Luca Pia", "positivo");
    }
    // Only the title, the input and the expected output are given; the other members of the case
    // keep their defaults, as in the plain cases of the list that expect no error.
    return {what, rows, out};
}

// A case gives its title, input, expected output, expected errors, exit code and options, in that
// order; trailing ones may be left out. The number given to line_error counts rows, not line ends:
// below the quoted "Maria\r\nGrazia", Luca's error is on 3 although his row begins on the fourth
// line of text. Literals are cut after an escape such as \x92 when a hexadecimal digit follows,
// since \x922 would be read as one escape. In these cases 13,5 and 14 are positivo, 6,5 to 12
// incerto, and 5 or less negativo, which shows which column was read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Table,
    testing::Values(
        ClassFile{"a title, a blank row, a header and a summary row",
                  "Classe 3B - verifica di matematica;;\n;;\nCognome;Nome;Punti\nRossi;Mario;14\n"
                  "D'Angelo;Zo\xC3\xAB;13,5\n;;\nMedia;;13,75\n",
                  evaluated("Rossi Mario", "positivo") +
                      evaluated("D'Angelo Zo\xC3\xAB", "positivo")},
        ClassFile{"whitespace of every kind around unquoted cells is dropped",
                  "Nome;Punti\n  Rossi ;\t14 \nBianchi\v;\t5\r\nVerdi;\f6\n",
                  evaluated("Rossi", "positivo") + evaluated("Bianchi", "negativo") +
                      evaluated("Verdi", "negativo")},
        whitespace_at_every_byte("whitespace at a cell's edge, at every byte, between semicolons",
                                 ';'),
        whitespace_at_every_byte("whitespace at a cell's edge, at every byte, between commas", ','),
        whitespace_at_every_byte("whitespace at a cell's edge, at every byte, between tabs", '\t'),
        ClassFile{"a header with one other cell takes it for the score",
                  "Cognome,Nome,Verifica\nRossi,Mario,14\n", evaluated("Rossi Mario", "positivo")},
        ClassFile{"a header with no name column takes the cells left of the score",
                  "Allievo;Classe;Punti\nRossi Mario;3;14\n12;;9\n",
                  evaluated("Rossi Mario", "positivo"), line_error(3, "manca il nome"), 1},
        ClassFile{"a column after the score is ignored, a cell beyond the header is not",
                  "Cognome;Nome;Punti;Assenze\nGreco;Aurora;5;13\nBianchi;Anna;7;;2\n",
                  evaluated("Greco Aurora", "negativo"), line_error(3, "troppe celle"), 1},
        ClassFile{"an unquoted decimal comma in a comma-separated file",
                  "Nome,Punti\nChiara,13,5\nLuca,\"6,5\"\n", evaluated("Luca", "incerto"),
                  line_error(2, "troppe celle"), 1},
        ClassFile{"two score columns", "Cognome;Nome;Punti;Voto\nRossi;Mario;12;14\n", "",
                  line_error(1, "quale colonna ha i punti? \"Punti\", \"Voto\": sceglierne una con "
                                "--colonna"),
                  1},
        ClassFile{"only the cells that may hold a score are candidates",
                  "Nome;Punti;Voto;Note\nRossi;12;14;x\n", "",
                  line_error(1, "quale colonna ha i punti? \"Punti\", \"Voto\": sceglierne una con "
                                "--colonna"),
                  1},
        ClassFile{"a header cell cut short of a column's word names no column",
                  "Nome;Pun;Voto\nRossi;3;14\n", evaluated("Rossi", "positivo")},
        ClassFile{"other cells and none named as the score", Ambiguous, "",
                  line_error(1, "quale colonna ha i punti? \"Prova 1\", \"Prova 2\": sceglierne "
                                "una con --colonna"),
                  1},
        ClassFile{"a header with no score column at all", "Titolo;;\nCognome;Nome\nRossi;Mario\n",
                  "", line_error(2, "quale colonna ha i punti? sceglierne una con --colonna"), 1},
        ClassFile{"--colonna names the score column",
                  Ambiguous,
                  evaluated("Rossi Mario", "positivo"),
                  "",
                  0,
                  {"--colonna", "prova 2"}},
        ClassFile{"--colonna may name a name column",
                  "Cognome;Nome;Punti\nRossi;14;9\n",
                  evaluated("Rossi", "positivo"),
                  "",
                  0,
                  {"--colonna", "NOME"}},
        ClassFile{"--colonna names no column",
                  Ambiguous,
                  "",
                  line_error(1, "nessuna colonna \"Prova 3\""),
                  1,
                  {"--colonna", "Prova 3"}},
        ClassFile{"--colonna names a header cell that holds a line end",
                  "Cognome;Nome;\"Prova\r\n1\";\"Prova\r\n2\"\r\nRossi;Mario;14;3\r\n",
                  evaluated("Rossi Mario", "negativo"),
                  "",
                  0,
                  {"--colonna", "prova 2"}},
        ClassFile{"--colonna in small letters names a header in capitals",
                  "Nome;Prova;ABCDEFGHIJKLMNOPQRSTUVWXYZ\nRossi;3;14\n",
                  evaluated("Rossi", "positivo"),
                  "",
                  0,
                  {"--colonna", "abcdefghijklmnopqrstuvwxyz"}},
        ClassFile{"--colonna in capitals names a header in small letters",
                  "Nome;Prova;abcdefghijklmnopqrstuvwxyz\nRossi;3;14\n",
                  evaluated("Rossi", "positivo"),
                  "",
                  0,
                  {"--colonna", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}},
        ClassFile{"--colonna longer than the header cell it begins",
                  "Nome;Punti\nRossi;14\n",
                  "",
                  line_error(1, "nessuna colonna \"Punti totali\""),
                  1,
                  {"--colonna", "Punti totali"}},
        ClassFile{"--colonna names the first of two columns of that name",
                  "Nome;P;P\nRossi;14;3\n",
                  evaluated("Rossi", "positivo"),
                  "",
                  0,
                  {"--colonna", "P"}},
        ClassFile{"--colonna names a header cell with a space after it",
                  "Nome ;Prova ;Voto \nRossi;14;3\n",
                  evaluated("Rossi", "positivo"),
                  "",
                  0,
                  {"--colonna", "prova"}},
        ClassFile{"--colonna with no header",
                  "Rossi;Mario;14\n",
                  "",
                  line_error(1, "nessuna colonna \"Punti\""),
                  1,
                  {"--colonna", "Punti"}},
        ClassFile{"no header: the number cell is the score, the cells left of it the name",
                  "Classe 3B;;\nRossi;Mario;14\nBianchi;Anna;5;x\n;Pia;9\n",
                  evaluated("Rossi Mario", "positivo") + evaluated("Pia", "incerto"),
                  line_error(3, "troppe celle"), 1},
        ClassFile{"no header: a label right of an empty name cell is no name", "Rossi;14\n;Media\n",
                  evaluated("Rossi", "positivo"), line_error(2, "manca il nome"), 1},
        ClassFile{"no header and two numbers", "Titolo;;\n;;\nRossi;12;14\nBianchi;5\n", "",
                  line_error(3, "più di un punteggio e nessuna intestazione"), 1},
        ClassFile{"titles and no student", "Classe 3B;;\nVerifica di matematica;;\n;;\n", "",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"a title with a number in a cell is taken for a student",
                  "Verifica n.;2\nRossi;Mario;14\n", evaluated("Verifica n.", "negativo"),
                  line_error(2, "troppe celle"), 1},
        ClassFile{"summary rows in any case",
                  "Nome;Punti\nMario;14\nMEDIA;10\nTotale classe;40\nMediana;9\nmedia aritmetica;"
                  "9\nMediani;9\n",
                  evaluated("Mario", "positivo") + evaluated("Mediani", "incerto")},
        ClassFile{"header cells that begin with a column's word",
                  "N.;Alunno/a;Punti (max 20)\n1;Rossi;14\n2;Bianchi;5\n",
                  evaluated("Rossi", "positivo") + evaluated("Bianchi", "negativo")},
        ClassFile{"a colon after a column's word, a line end, and both kinds",
                  "N.;Nome: alunno;\"Voto\nscritto\";Note\n1;Rossi;5;x\n",
                  evaluated("Rossi", "negativo")},
        ClassFile{"one cell that begins with a column's word makes no header",
                  "Nome della scuola: Liceo Galilei;;\nRossi;Mario;14\n",
                  evaluated("Rossi Mario", "positivo")},
        ClassFile{"summary labels that begin with a column's word name no column",
                  "Cognome;Nome;Voto massimo;Punteggio medio;Voto\nRossi;Mario;10;8;9\n",
                  evaluated("Rossi Mario", "incerto")},
        ClassFile{"no header: the title above the first student row gives the candidates",
                  "Registro;;\nN.;Allievo;Prova\n1;Rossi;14\n", "",
                  line_error(3, "quale colonna ha i punti? \"N.\", \"Allievo\", \"Prova\": "
                                "sceglierne una con --colonna"),
                  1},
        ClassFile{"--colonna names a cell of that title",
                  "Registro;;\nN.;Allievo;Prova\n1;Rossi;14\n",
                  evaluated("Rossi", "positivo"),
                  "",
                  0,
                  {"--colonna", "prova"}},
        ClassFile{"an ambiguous header lists its first 20 candidates", many_candidates(25), "",
                  line_error(1, "quale colonna ha i punti? " + first_candidates(20) +
                                    " e altre 5: sceglierne una con --colonna"),
                  1},
        ClassFile{"every summary label, and students named like one",
                  "Cognome;Nome;Voto\nMedia;Giulia;9\nMedia;;8\nTotali;;30\nMedia:;;8\n"
                  "Voto massimo;;10\nVOTO MINIMO;;3\nSomma;;50\nMassimo;;10\nMinimo;;3\n"
                  "Medie;;8\nNumero alunni;;2\nNumero studenti;;2\nPunteggio medio;;8\n"
                  "Voto medio;;8\nMediana;;8\nMedia.;;8\n;Totale;17\nLegenda: A = assente;;\n"
                  "Mediani;Pia;9\nTotale;Anna;5\n",
                  evaluated("Media Giulia", "incerto") + evaluated("Mediani Pia", "incerto") +
                      evaluated("Totale Anna", "negativo")},
        ClassFile{"a label left of the score, with empty name cells, is a summary",
                  "N.;Alunno;Voto\n1;Rossi;9\nMedia;;8\n;;\nLegenda;;\n",
                  evaluated("Rossi", "incerto")},
        ClassFile{"a summary row never stands for the header",
                  "Media;13,75\nSomma;40;41\nRossi;Mario;14\nBianchi;Anna;5\n",
                  evaluated("Rossi Mario", "positivo") + evaluated("Bianchi Anna", "negativo")},
        ClassFile{"a header of two rows and no column named", TwoRowHeader, "",
                  line_error(1, "quale colonna ha i punti? \"Primo quadrimestre Scritto\", "
                                "\"Primo quadrimestre Orale\", \"Secondo quadrimestre Scritto\", "
                                "\"Secondo quadrimestre Pratico\", \"Condotta\": sceglierne una "
                                "con --colonna"),
                  1},
        ClassFile{"--colonna names a column of two rows by its full name",
                  TwoRowHeader,
                  evaluated("Rossi Mario", "positivo") + evaluated("Bianchi Anna", "negativo"),
                  "",
                  0,
                  {"--colonna", "secondo quadrimestre scritto"}},
        ClassFile{"--colonna names a column by the name under its group",
                  TwoRowHeader,
                  evaluated("Rossi Mario", "incerto") + evaluated("Bianchi Anna", "negativo"),
                  "",
                  0,
                  {"--colonna", "Pratico"}},
        ClassFile{"--colonna names a column by a group of its own",
                  TwoRowHeader,
                  evaluated("Rossi Mario", "incerto") + evaluated("Bianchi Anna", "incerto"),
                  "",
                  0,
                  {"--colonna", "Condotta"}},
        ClassFile{"--colonna names a cell under two groups",
                  TwoRowHeader,
                  "",
                  line_error(1, "quale colonna ha i punti? \"Primo quadrimestre Scritto\", "
                                "\"Secondo quadrimestre Scritto\": sceglierne una con --colonna"),
                  1,
                  {"--colonna", "Scritto"}},
        ClassFile{"--colonna names a group of two columns",
                  TwoRowHeader,
                  "",
                  line_error(1, "quale colonna ha i punti? \"Primo quadrimestre Scritto\", "
                                "\"Primo quadrimestre Orale\": sceglierne una con --colonna"),
                  1,
                  {"--colonna", "Primo quadrimestre"}},
        ClassFile{"--colonna names no column of two rows",
                  TwoRowHeader,
                  "",
                  line_error(1, "nessuna colonna \"Orale scritto\""),
                  1,
                  {"--colonna", "Orale scritto"}},
        ClassFile{"a row below a group that leaves a column empty is no header",
                  "Nome;Quadrimestre;\n;;Orale\nRossi;7;14\n", "",
                  line_error(2, "troppe celle") + line_error(3, "troppe celle"), 1},
        ClassFile{"a row below a group with text under a name column is no header",
                  "Nome;Voto;\nRossi;Scritto;Orale\nBianchi;7;14\n", "",
                  line_error(2, "troppe celle") + line_error(3, "troppe celle"), 1},
        ClassFile{"a header of two rows that ends the input",
                  "Cognome;Nome;Prove;;Voto\n;;Scritto;Orale;\n", "",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"the minus sign U+2212 before a score",
                  "Nome;Punti\n\xE2\x88\x92Rossi;\xE2\x88\x92"
                  "2\nPia;\xE2\x88\x92"
                  "0,5\n"
                  "Neri;\xE2\x88\x92\xE2\x88\x92"
                  "2\nVerdi;\xE2\x88\x92-2\nLuca;14\xE2\x88\x92\n"
                  "Eva;\xE2\x88\x92\n",
                  evaluated("\xE2\x88\x92Rossi", "negativo") + evaluated("Pia", "negativo"),
                  line_error(4, "punteggio non valido \"\xE2\x88\x92\xE2\x88\x92"
                                "2\"") +
                      line_error(5, "punteggio non valido \"\xE2\x88\x92-2\"") +
                      line_error(6, "punteggio non valido \"14\xE2\x88\x92\"") +
                      line_error(7, "punteggio non valido \"\xE2\x88\x92\""),
                  1},
        ClassFile{"the minus sign U+2212 in a list",
                  "Mario \xE2\x88\x92"
                  "2\nLuca 9\n",
                  evaluated("Mario", "negativo") + evaluated("Luca", "incerto")},
        ClassFile{"only a header", "Nome;Punti\n", "", "valutazione: nessuno studente trovato\n",
                  1},
        ClassFile{"only titles, a header, blank rows and summary rows",
                  "Classe 3B;;\nCognome;Nome;Punti;Note\n;;\nMedia;;13\n;;;nota\n", "",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"a list with only a header and summary lines", "Nome Punti\nMedia 9\n", "",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"the last column headed Risultato is the program's own",
                  "Nome;Esito;Risultato\nRossi;14;positivo\nBianchi;x;\"punteggio non valido "
                  "\"\"x\"\"\"\n",
                  evaluated("Rossi", "positivo"), line_error(3, "punteggio non valido \"x\""), 1},
        ClassFile{"a column headed Risultato before the program's own",
                  "Nome;Risultato;Risultato\nRossi;14;positivo\n", evaluated("Rossi", "positivo")},
        ClassFile{"a column headed Risultato alone is the score", "Nome;Risultato\nRossi;14\n",
                  evaluated("Rossi", "positivo")},
        ClassFile{"a row's checks in their order",
                  "Cognome;Nome;Punti;Note\n;;14;\nBianchi;Anna;;\nVerdi;Pia;assente;\n;;;nota\n"
                  ";;\"\";\nMedia;;;x;y\n",
                  "",
                  line_error(2, "manca il nome") + line_error(3, "manca il punteggio") +
                      line_error(4, "punteggio non valido \"assente\""),
                  1},
        ClassFile{"quoted cells that hold line ends are one row each",
                  "Nome;Punti\n\"Maria\r\nGrazia\";14\n\"Luca\";\"1\n3\"\nAnna;5\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("Anna", "negativo"),
                  line_error(3, "punteggio non valido \"1 3\""), 1},
        ClassFile{"a score cell that holds a CR LF line end",
                  "Nome;Punti\nRossi;\"1\r\n2\"\nAnna;5\n", evaluated("Anna", "negativo"),
                  line_error(2, "punteggio non valido \"1 2\""), 1},
        ClassFile{"quotes, doubled quotes and what follows the closing quote",
                  "Nome;Punti\n\"O\"\"Neil\";9\n \"Anna\"bella ;\" 5 \"\nO\"Brien;14\n",
                  evaluated("O\"Neil", "incerto") + evaluated("Annabella", "negativo") +
                      evaluated("O\"Brien", "positivo")},
        ClassFile{"a quote never closed runs to the end",
                  "Nome;Punti\nMario;14\n\"Anna;5\nLuca;9\n", evaluated("Mario", "positivo"),
                  line_error(3, "virgolette non chiuse"), 1},
        ClassFile{"no-break spaces around a score",
                  "Nome;Punti\nMario;\xC2\xA0"
                  "14\xC2\xA0\nAnna;\xA0"
                  "5\xA0\nLuca;9\xC3\xA0\n",
                  evaluated("Mario", "positivo") + evaluated("Anna", "negativo"),
                  line_error(4, "punteggio non valido \"9\xC3\xA0\""), 1},
        ClassFile{"a no-break space at one end of a score only",
                  "Nome;Punti\nMario;14\xC2\xA0\nAnna;\xC2\xA0"
                  "5\nLuca;7\xA0\nBea;\xA0"
                  "9\nEva;\xC2\xA0\xC2\xA0"
                  "13,5\t\xC2\xA0\n",
                  evaluated("Mario", "positivo") + evaluated("Anna", "negativo") +
                      evaluated("Luca", "incerto") + evaluated("Bea", "incerto") +
                      evaluated("Eva", "positivo")},
        ClassFile{"a tab-separated table with commas in its cells",
                  "Nome\tPunti\nRossi, Mario\t6,5\n", evaluated("Rossi, Mario", "incerto")},
        ClassFile{"a semicolon outweighs tabs and commas in the first row",
                  "Nome;Punti;Note\tx,y\nRossi, Mario;6,5;\tz\n",
                  evaluated("Rossi, Mario", "incerto")},
        ClassFile{"a first row of quoted cells", "\"Nome\",\"Punti\"\n\"Mario\",\"14\"\n",
                  evaluated("Mario", "positivo")},
        ClassFile{"a separator inside quotes in the first row decides nothing",
                  "\"Rossi;Mario\" 14\n", evaluated("Rossi;Mario", "positivo")},
        ClassFile{"a point alone is no score", "Nome;Punti\nRossi;.\nAnna;5\n",
                  evaluated("Anna", "negativo"), line_error(2, "punteggio non valido \".\""), 1},
        ClassFile{"an exponent is no score", "Nome;Punti\nA;1E+01\nB;1,4e1\n", "",
                  line_error(2, "punteggio non valido \"1E+01\"") +
                      line_error(3, "punteggio non valido \"1,4e1\""),
                  1},
        ClassFile{"UTF-16, little-endian",
                  utf16("Nome;Punti\nNiccol") + "\xF2\x00"s + utf16(";14\n").substr(2) +
                      "\x3D\xD8\x00\xDE"s + utf16(";5\n").substr(2),
                  evaluated("Niccol\xC3\xB2", "positivo") +
                      evaluated("\xF0\x9F\x98\x80", "negativo")},
        ClassFile{"UTF-16, big-endian",
                  utf16("Nome;Punti\nNiccol", true) + "\x00\xF2"s + utf16(";14\n", true).substr(2),
                  evaluated("Niccol\xC3\xB2", "positivo")},
        ClassFile{"UTF-16 with a lone surrogate and an odd last byte",
                  utf16("Nome;Punti\nX") + "\x00\xD8"s + utf16(";14\n").substr(2) + "A",
                  evaluated("X\xEF\xBF\xBD", "positivo"), line_error(3, "manca il punteggio"), 1},
        ClassFile{"UTF-16 at each edge of the conversion to UTF-8", Utf16Edges,
                  evaluated("\xDF\xBF", "positivo") + evaluated("\xE0\xA0\x80", "positivo") +
                      evaluated("\xEF\xBF\xBF", "positivo") +
                      evaluated("\xF0\x90\x80\x80", "positivo") +
                      evaluated("\xF0\xA0\x80\x80", "positivo") +
                      evaluated("\xF4\x8F\xBF\xBF", "positivo") +
                      evaluated("\xEF\xBF\xBD\xEF\xBF\xBD", "positivo") +
                      evaluated("\xEF\xBF\xBD"s + "B", "positivo") +
                      evaluated("A\xEF\xBF\xBD"s + "B", "positivo")},
        ClassFile{"UTF-16 pairs across blocks", emoji_in_utf16(9000),
                  evaluated(emoji(9000), "positivo")},
        ClassFile{"LF line ends across blocks", line_end_across_blocks("\n"),
                  evaluated(LongNameAcrossBlocks, "positivo") + evaluated("Anna", "negativo")},
        ClassFile{"CR LF line ends across blocks", line_end_across_blocks("\r\n"),
                  evaluated(LongNameAcrossBlocks, "positivo") + evaluated("Anna", "negativo")},
        // A line end after it is still inside the quotes.
        ClassFile{"a doubled quote across blocks",
                  "Nome;Punti\n\"" + std::string(Block - 13, 'x') + "\"\"\ny\";14\n",
                  evaluated(std::string(Block - 13, 'x') + "\" y", "positivo")},
        // A quote in a title that a table does not open may still run to a later line while the
        // form is decided; the rows of more than one cell that it ran over are no titles.
        ClassFile{"a title's quote above a header and a quoted cell that holds a line end",
                  "Verifica \"di matematica\nNome;Punti\n\"Maria\nGrazia\";14\nRossi;5\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("Rossi", "negativo")},
        // A row of one field above the header decides nothing, so it is a title, whatever it
        // names or holds.
        ClassFile{"a row of one field that names a column above the header",
                  "Studenti\nCognome;Nome;Punti\nRossi;Mario;14\n",
                  evaluated("Rossi Mario", "positivo")},
        ClassFile{"a row of one number above the header",
                  "2024\nCognome;Nome;Punti\nRossi;Mario;14\n",
                  evaluated("Rossi Mario", "positivo")}),
    name_of<ClassFile>);

// Real exports, made by LibreOffice and Gnumeric, and what each gives: tests/fixtures/README.md
// says how they were made, cases.tsv lists them.
using Exported = testing::TestWithParam<Export>;

// Runs the program twice on one export, once with its path and once with its bytes on standard
// input, and compares both runs with the same expected files. The results must therefore not
// depend on how the input came in: a message that held the path would fail one of the two.
TEST_P(Exported, GivesWhatTheSheetHolds)
{
    const Export &c = GetParam();
    // VALUTAZIONE_FIXTURES has to be a macro for a string literal, since it is joined to "/"
    // merely by standing next to it.
    const std::string path = VALUTAZIONE_FIXTURES "/" + c.file;
    // A stem, not a file: ".out" and ".err" are added to it below. It is built from the name of
    // the export, while the path above uses the file, so the two may differ.
    const std::string expected = VALUTAZIONE_FIXTURES "/expected/" + c.name;
    // The path comes first and the options of the case after it. The run from standard input
    // passes the same options without a path.
    std::vector<std::string> named{path};
    named.insert(named.end(), c.options.begin(), c.options.end());
    // Both runs are over before the first check, since the list is built in full first. The run on
    // a file also gets "Mario 14" on standard input, a valid student: if the program read standard
    // input although a file is named, Mario would turn up in the output. The two pairs must have
    // one type for the list to be formed, and they do, as std::pair takes both labels as const
    // char pointers whatever their length.
    for (const auto &[how, result] :
         {std::pair{"a file", run_class(named, "Mario 14\n")},
          std::pair{"standard input", run_class(c.options, read_file(path))}}) {
        // The checks are EXPECT and not ASSERT, so one failure still lets the others and the
        // second run report. The label says which way of reading went wrong.
        EXPECT_EQ(result.out, read_file(expected + ".out")) << c.name << ", from " << how;
        EXPECT_EQ(result.err, read_file(expected + ".err")) << c.name << ", from " << how;
        // The exit code is kept in the list of exports, not in a file beside the expected output.
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name << ", from " << how;
    }
}

// Makes one test of each entry that exports() returns. The prefix Cases may be used again because
// the suite differs: the tests are registered under Cases/Exported, apart from Cases/Table.
INSTANTIATE_TEST_SUITE_P(Cases, Exported, testing::ValuesIn(exports()), name_of_export);

// The register saved in the old binary format, which is not read, is said to be one, from a file
// and from standard input, and nothing is written.
TEST(ClassMode, ASpreadsheetsOwnFileIsSaidToBeOne)
{
    // The format serves for the path and for the failure message only. The expected error spells
    // .xls itself, so another entry in this list would need its own text there.
    for (const char *format : {"xls"}) {
        const std::string path =
            VALUTAZIONE_FIXTURES "/libreoffice-registro." + std::string(format);
        // The first of each pair is what the error is expected to call the input: the path as it
        // was given, or "-" for standard input. It is made a std::string in the second pair so
        // that both have the same type, as the list requires.
        for (const auto &[named, result] :
             {std::pair{path, run_class({path, "--csv"})},
              std::pair{std::string("-"), run_class({"--csv"}, read_file(path))}}) {
            // The runs ask for --csv, and even so nothing may be written, not even a header line.
            EXPECT_EQ(result.out, "") << format;
            // The whole of standard error is compared, so the message has to appear once and with
            // nothing around it.
            EXPECT_EQ(result.err,
                      "valutazione: " + named +
                          ": è un foglio di calcolo .xls: salvarlo come .xlsx, .ods o CSV\n")
                << format;
            EXPECT_EQ(result.exit_code, 1) << format;
        }
    }
}

// Every word that names a column, in any case: a name column gives the name, a score column the
// score, where the other cells would give something else.
TEST(Table, KnowsEveryColumnName)
{
    // The class "3B" stands to the left of the name on purpose. With no name column known, the
    // cells left of the score are taken for the name, so a word missing from the program's list
    // would no longer give "Rossi" alone. The 13 words, in two spellings each, make 26 runs.
    for (const char *name :
         {"Cognome", "Nome", "Nominativo", "Studente", "Studentessa", "Studenti", "Alunno",
          "Alunna", "Alunni", "Cognome e nome", "Nome e cognome", "Cognome nome", "Nome cognome"}) {
        // The word as written here and in capitals. The first is turned into a std::string so that
        // both entries of the list have the same type.
        for (const std::string &header : {std::string(name), test_upper(name)}) {
            Result r = run_class({}, "Classe;" + header + ";Punti\n3B;Rossi;14\n");
            // The header is added to the message because all the words share one test, and a
            // failure would otherwise not say which of them was at fault.
            EXPECT_EQ(r.out, evaluated("Rossi", "positivo")) << header;
            EXPECT_EQ(r.exit_code, 0) << header;
        }
    }
    // The words for the score get a rival column, Assenze, to their right. "Totale" also begins
    // summary rows, which are skipped, so its place here shows that in a header it still names a
    // column. The 8 words, in two spellings each, make 16 runs.
    for (const char *score : {"Punti", "Punteggio", "Voto", "Totale", "Punti totali",
                              "Punteggio totale", "Totale punti", "Voto finale"}) {
        for (const std::string &header : {std::string(score), test_upper(score)}) {
            // Two outcomes would betray a word that is not known: the program asks which column
            // holds the score and prints no student, or it takes the 2 under Assenze, which is
            // negativo. Only the 14 gives positivo.
            Result r = run_class({}, "Nome;" + header + ";Assenze\nRossi;14;2\n");
            EXPECT_EQ(r.out, evaluated("Rossi", "positivo")) << header;
            // The exit code is checked apart from the output, since a row can be evaluated and the
            // run still end with 1 over an error elsewhere.
            EXPECT_EQ(r.exit_code, 0) << header;
        }
    }
}

} // namespace
