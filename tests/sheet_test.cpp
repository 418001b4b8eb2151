// What --csv gives back: the sheet with its results.

#include "harness.hpp"

namespace
{

// --csv gives the sheet back: every row of the input, in its place, with a Risultato cell after
// the score column.
class Sheet : public Class
{
};

// The byte at which the reader's first two blocks meet in a file.
constexpr std::size_t Block = 16 << 10;

// A header of two rows under a title, its first row in the reader's first block and its second
// across the next, with students enough that the next block is written over the first row.
std::string TwoRowHeaderAcrossBlocks(bool sheet)
{
    // Block is 16384, so the title is 16367 bytes; its line end makes 16368 and the first header
    // row, 11 bytes with its line end, makes 16379. The second row therefore has 5 bytes, ";Scri",
    // before the boundary and 10 after it. The 17 is 1 + 11 + 5: rows that grow by 5 bytes ahead
    // of the second one would leave it whole in the next block, and the case would no longer test
    // the split.
    const std::string title(Block - 17, 'x');
    // The score is under Orale, the third column, so the new column is the fourth, and the second
    // header row gets an empty cell there to keep both rows equally long. The title comes back
    // quoted and gets no cell. When the sheet form is itself read back, its longer rows move the
    // boundary to 14 bytes into the first header row, after "Nome;Voti;;Ris".
    std::string text = sheet ? "\"" + title + "\"\nNome;Voti;;Risultato\n;Scritto;Orale;\n"
                             : title + "\nNome;Voti;\n;Scritto;Orale\n";
    // The input rows are 11 bytes each, 22000 in all, which takes the text to 38394 bytes, past
    // the end of the second block at 32768. Both forms must have the same number of rows, since
    // the sheet answers the input row for row.
    for (int i = 0; i < 2000; ++i)
        text += sheet ? "Rossi;7;14;positivo\n" : "Rossi;7;14\n";
    return text;
}

// Builds the command line that both tests share: the file, then --csv if asked for, then the
// options of the case. The same case can so be run for its sheet or for its sentences with nothing
// else changed.
std::vector<std::string> arguments(const std::string &path, const ClassFile &c, bool csv)
{
    std::vector<std::string> named{path};
    if (csv)
        named.push_back("--csv");
    // Appended as one run and in order, because --colonna must stay directly before the column
    // name that is its value.
    named.insert(named.end(), c.options.begin(), c.options.end());
    return named;
}

// Holds the program to the exact bytes of the expected sheet, so separators, quoting, line ends
// and the byte-order mark count as much as the results do.
TEST_P(Sheet, GivesTheSheetBackWithItsResults)
{
    const ClassFile &c = GetParam();
    TempFile file(c.file);
    // The second argument is input given beside the named file. No expected sheet has a row for
    // this "Mario 14" alone, so a run that read it instead of the file, or added it to the class,
    // would fail.
    Result r = run_class(arguments(file.path(), c, true), "Mario 14\n");
    // EXPECT rather than ASSERT lets a failing case report its sheet, messages and exit code
    // together.
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
}

// The sheet of a table read without a stop reads back as the table did: the same sentences and
// the same messages on the same rows. A list's sheet is a table, and a quote never closed takes
// the rest of the sheet, so neither need read back the same.
TEST_P(Sheet, ReadsBackAsTheTableDid)
{
    const ClassFile &c = GetParam();
    // Looks in the messages the case expects, not in what a run printed. After a stop the sheet
    // has only the earlier rows, so the question about the columns cannot come up again. A quote
    // never closed comes back closed: "Mario;14;virgolette non chiuse" has a plain 14 as its
    // score, and reading it gives no such message. The return makes these cases count as passed,
    // not as skipped.
    for (const char *apart :
         {"virgolette non chiuse", "quale colonna", "nessuna colonna", "più di un punteggio"})
        if (c.err.find(apart) != std::string::npos)
            return;
    // The description decides here: a case whose text starts with "a list" is left out, so
    // rewording one changes what is tested. A new case for a list needs the same start.
    if (std::string_view(c.what).substr(0, 6) == "a list")
        return;
    // The sheet read back is the expected one, not one printed by a run, so this test does not
    // depend on what --csv writes now. RoundTrip feeds the program its real output instead.
    TempFile file(c.file), sheet(c.out);
    Result first = run_class(arguments(file.path(), c, false));
    // The options are those of the first run, so a column name must still find the score once the
    // new column is there. With --colonna Risultato the sheet can have two columns headed
    // Risultato, and the run must still take the one with 14, not the one with "positivo".
    Result back = run_class(arguments(sheet.path(), c, false));
    EXPECT_EQ(back.out, first.out) << c.what;
    // Messages agree only if each row keeps its number. Rows are counted, not line ends: where
    // Rossi's score is "1", a line end and "2", Bianchi starts on the fourth line of the text but
    // is reported at row 3.
    EXPECT_EQ(back.err, first.err) << c.what;
    EXPECT_EQ(back.exit_code, first.exit_code) << c.what;
}

// Two terms over their tests, as a spreadsheet saves merged cells, and a column of one cell.
const std::string TwoRowHeader =
    "Cognome;Nome;Primo quadrimestre;;Secondo quadrimestre;;Condotta\n"
    ";;Scritto;Orale;Scritto;Pratico;\nRossi;Mario;7;8;14;12;9\nMedia;;6;7;9;7,5;9,5\n"
    "Bianchi;Anna;5;6;4;3;10\n";

// Each case runs through both tests above, so its sheet must also read back unless it is one of
// those set apart. In order it gives description, input, sheet, messages, exit code and options; a
// case with messages expects exit code 1. In TwoRowHeader the score is column 5 and its group
// covers 5 and 6, so Risultato becomes column 7 and Condotta moves to 8. A decimal comma makes
// "13,5" quoted even between semicolons. In the UTF-16 case the s suffix keeps the zero byte of EB
// 00, which comes back as C3 AB.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sheet,
    testing::Values(
        ClassFile{"a register with titles, absences, messages and a summary row",
                  "Classe 3B;;;\n;;;\nCognome;Nome;Punti;Assenze\nRossi;Mario;14;2\n"
                  "Lombardi;Riccardo;;\nBianchi;Anna;assente;1\n\"De\r\nLuca\";Pia;13,5;\n"
                  "Media;;13,75;\n",
                  "\"Classe 3B\";;;\n;;;\nCognome;Nome;Punti;Risultato;Assenze\n"
                  "Rossi;Mario;14;positivo;2\nLombardi;Riccardo;;manca il punteggio;\n"
                  "Bianchi;Anna;assente;\"punteggio non valido \"\"assente\"\"\";1\n"
                  "\"De\nLuca\";Pia;\"13,5\";positivo;\nMedia;;\"13,75\";;\n",
                  line_error(5, "manca il punteggio") +
                      line_error(6, "punteggio non valido \"assente\""),
                  1},
        ClassFile{"whitespace around unquoted cells is dropped",
                  "Nome; Punti\n  Rossi ;\t14 \nDe Luca;\f6\n",
                  "Nome;Punti;Risultato\nRossi;14;positivo\nDe Luca;6;negativo\n"},
        ClassFile{"a list", "Nome Punti\nMaria Grazia 14\nZoe\n15\n\nO\"Neil 9\nMedia 10\n",
                  "Nome;Punti;Risultato\nMaria Grazia;14;positivo\nZoe;;manca il punteggio\n"
                  ";15;manca il nome\n\n\"O\"\"Neil\";9;incerto\nMedia;10;\n",
                  line_error(3, "manca il punteggio") + line_error(4, "manca il nome"), 1},
        ClassFile{"a byte-order mark, and rows short of the score column",
                  "\xEF\xBB\xBFNome,Voto,Note\nMario\nAnna,5\n \"Rossi, Pia\" , 9 ,  \n",
                  "\xEF\xBB\xBFNome,Voto,Risultato,Note\nMario,,manca il punteggio\n"
                  "Anna,5,negativo\n\"Rossi, Pia\",9,incerto,\n",
                  line_error(2, "manca il punteggio"), 1},
        ClassFile{"a stop leaves the rows before it", "Titolo;;\nCognome;Nome;Punti;Voto\n",
                  "\"Titolo\";;\n",
                  line_error(2, "quale colonna ha i punti? \"Punti\", \"Voto\": sceglierne una con "
                                "--colonna"),
                  1},
        ClassFile{"no student", "Titolo;;\n\n", "\"Titolo\";;\n\n",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"a quote never closed, with a score column", "Nome;Punti\nMario;\"14\n",
                  "Nome;Punti;Risultato\nMario;14;virgolette non chiuse\n",
                  line_error(2, "virgolette non chiuse"), 1},
        ClassFile{"a quote never closed, before any header and with no line end", "\"Mario;14",
                  "\"Mario;14\";virgolette non chiuse\n", line_error(1, "virgolette non chiuse"),
                  1},
        ClassFile{"a quote never closed, before any header", "\"Mario;14\n",
                  "\"Mario;14\";virgolette non chiuse\n", line_error(1, "virgolette non chiuse"),
                  1},
        ClassFile{"a header of two rows gets its new column after the group of the score's",
                  TwoRowHeader,
                  "Cognome;Nome;Primo quadrimestre;;Secondo quadrimestre;;Risultato;Condotta\n"
                  ";;Scritto;Orale;Scritto;Pratico;;\nRossi;Mario;7;8;14;12;positivo;9\n"
                  "Media;;6;7;9;\"7,5\";;\"9,5\"\nBianchi;Anna;5;6;4;3;negativo;10\n",
                  "",
                  0,
                  {"--colonna", "Secondo quadrimestre Scritto"}},
        ClassFile{"a header of two rows whose score column ends its group",
                  "Nome;Voti;\n;Scritto;Orale\nRossi;7;14\n",
                  "Nome;Voti;;Risultato\n;Scritto;Orale;\nRossi;7;14;positivo\n",
                  "",
                  0,
                  {"--colonna", "Voti Orale"}},
        ClassFile{"a header of two rows whose second row stands across two blocks",
                  TwoRowHeaderAcrossBlocks(false),
                  TwoRowHeaderAcrossBlocks(true),
                  "",
                  0,
                  {"--colonna", "Voti Orale"}},
        ClassFile{"a header of two rows whose score column, named, is headed Risultato",
                  "Nome;Prove;;Risultato\n;Scritto;Orale;\nRossi;7;8;14\n",
                  "Nome;Prove;;Risultato;Risultato\n;Scritto;Orale;;\nRossi;7;8;14;positivo\n",
                  "",
                  0,
                  {"--colonna", "Risultato"}},
        ClassFile{"a header of two rows whose score column, named, is under Risultato",
                  "Nome;Voti;\n;Risultato;Orale\nRossi;14;7\n",
                  "Nome;Voti;;Risultato\n;Risultato;Orale;\nRossi;14;7;positivo\n",
                  "",
                  0,
                  {"--colonna", "Risultato"}},
        ClassFile{"a stop at a header of two rows writes neither row",
                  "Registro;;;;;;\n" + TwoRowHeader, "\"Registro\";;;;;;\n",
                  line_error(2, "quale colonna ha i punti? \"Primo quadrimestre Scritto\", "
                                "\"Primo quadrimestre Orale\", \"Secondo quadrimestre Scritto\", "
                                "\"Secondo quadrimestre Pratico\", \"Condotta\": sceglierne una "
                                "con --colonna"),
                  1},
        ClassFile{
            "cells with any separator are quoted",
            "\"Nome; cognome\",Punti,Note\n\"Rossi; Mario\",14,\"a\tb\"\n",
            "\"Nome; cognome\",Punti,Risultato,Note\n\"Rossi; Mario\",14,positivo,\"a\tb\"\n"},
        ClassFile{"cells that start or end with another separator are quoted",
                  "Nome;Punti;Note\n,Rossi;14;a,\nBianchi;5;,\n",
                  "Nome;Punti;Risultato;Note\n\",Rossi\";14;positivo;\"a,\"\n"
                  "Bianchi;5;negativo;\",\"\n"},
        ClassFile{"a summary row before the first student row", "Media;13\nRossi;14\nBianchi;5\n",
                  "Media;13;\nRossi;14;positivo\nBianchi;5;negativo\n"},
        ClassFile{"a header whose one word is a score's of two words is a header",
                  "Classe;Voto finale\nRossi;14\n",
                  "Classe;Voto finale;Risultato\nRossi;14;positivo\n"},
        ClassFile{"a summary row before the first student row gets its cell after its score",
                  "Media;14;x\nRossi;12;x\n", "Media;14;;x\nRossi;12;incerto;x\n"},
        ClassFile{"a column of results read back is the program's own",
                  "Nome;Esito\nRossi;14\nBianchi;x\n",
                  "Nome;Esito;Risultato\nRossi;14;positivo\n"
                  "Bianchi;x;\"punteggio non valido \"\"x\"\"\"\n",
                  line_error(3, "punteggio non valido \"x\""), 1},
        ClassFile{"the sheet's own sheet", "Nome;Esito;Risultato\nRossi;14;positivo\n",
                  "Nome;Esito;Risultato;Risultato\nRossi;14;positivo;positivo\n"},
        ClassFile{"the new column in a header's group splits it in no two rows",
                  "Nome;Voto;\n;;Orale\nRossi;14\n",
                  "Nome;Voto;Risultato;\n;;troppe celle;Orale\nRossi;14;positivo\n",
                  line_error(2, "troppe celle"), 1},
        ClassFile{"the minus sign U+2212 is kept as written",
                  "Nome;Punti\nRossi;\xE2\x88\x92"
                  "2\n",
                  "Nome;Punti;Risultato\nRossi;\xE2\x88\x92"
                  "2;negativo\n"},
        ClassFile{"only a header", "Nome;Punti\n", "Nome;Punti;Risultato\n",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"a list's name with whitespace at an edge is quoted", "\"  Pia \" 14\nLuca 9\n",
                  "\"  Pia \";14;positivo\nLuca;9;incerto\n"},
        ClassFile{"a class separated by commas is given back with commas", "Mario,14\nAnna,5\n",
                  "Mario,14,positivo\nAnna,5,negativo\n"},
        ClassFile{"spaces around the cells are not given back", "Nome; Punti \nRossi; 14\n",
                  "Nome;Punti;Risultato\nRossi;14;positivo\n"},
        ClassFile{"a header cell with a doubled quote and a separator is given back as it was",
                  "Nome,\"a\"\";b\",Punti\nRossi,1,14\n",
                  "Nome,\"a\"\";b\",Punti,Risultato\nRossi,1,14,positivo\n"},
        ClassFile{"titles with quotes and a line end are given back quoted", "x,\"a\nb\";c\n",
                  "\"x,\"\"a\"\n\"b\"\"\";\"c\"\n", "valutazione: nessuno studente trovato\n", 1},
        // The reader ends a line at a lone CR too, so inside quotes it is a line end as well.
        ClassFile{"a quoted CR comes back as a line end", "\"A\rB\";14\n",
                  "\"A\nB\";14;positivo\n"},
        ClassFile{"line ends inside a score cell that gets a message",
                  "Nome;Punti\nRossi;\"1\n2\"\nBianchi;\"1\r\n2\"\n",
                  "Nome;Punti;Risultato\nRossi;\"1\n2\";\"punteggio non valido \"\"1 2\"\"\"\n"
                  "Bianchi;\"1\n2\";\"punteggio non valido \"\"1 2\"\"\"\n",
                  line_error(2, "punteggio non valido \"1 2\"") +
                      line_error(3, "punteggio non valido \"1 2\""),
                  1},
        ClassFile{"a list's name with whitespace at one edge is quoted",
                  "\"  Pia\" 14\n\"Anna \" 9\n", "\"  Pia\";14;positivo\n\"Anna \";9;incerto\n"},
        ClassFile{"UTF-16 comes back as UTF-8 with a byte-order mark",
                  utf16("Nome\tPunti\nZo") + "\xEB\x00"s + utf16("\t14\n").substr(2),
                  "\xEF\xBB\xBFNome\tPunti\tRisultato\nZo\xC3\xAB\t14\tpositivo\n"}),
    name_of<ClassFile>);

// The options of a class may come in any order after --classe, and FILE among them.

} // namespace
