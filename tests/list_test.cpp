// A class typed by hand, one student a line.

#include "harness.hpp"

namespace
{

// The same bytes give the same result whether the class comes on standard input or as a file.
TEST_P(Class, EvaluatesEachLineFromStandardInputAndFromAFile)
{
    expect_from_input_and_file(GetParam());
}

// The parentheses matter: they ask for 70000 copies of 'x', while braces would ask for a list of
// characters, and 70000 does not fit in a char. The same constant builds both the input and the
// expected name of its case, so the two cannot drift apart; with " 14" and the line end the input
// is 70004 bytes. The length has to stay above the reader's block size, or the case would still
// pass without a name ever crossing from one block into the next. The definition must stand above
// the list of cases that uses it.
const std::string Long70000(70000, 'x');

// Scores up to 6 give negativo, above 6 up to 13 incerto, above 13 positivo, compared as floats.
// Near 6 floats lie about 0.00000048 apart, so 6.0000002 rounds to 6 and is negativo, while
// 6,0000003 rounds up and is incerto; near 13 the gap doubles, so 13.0000001 is still incerto.
// Blank lines count in error numbers. A bad line leaves later ones evaluated, but a misplaced
// header ends the list. Inputs holding \0 need the s suffix, or the text would end at the first
// NUL; "\x1A" is split from "ca" because c and a would extend the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Class,
    testing::Values(
        ClassFile{"plain lines", "Mario 14\nAnna 5.5\nLuca 9\n", Threes},
        ClassFile{"CR LF, blank lines and no final line end",
                  "\r\nMario 14\r\n\r\n  \t\r\nAnna 5.5\r\n\r\nLuca 9", Threes},
        ClassFile{"carriage returns alone", "Mario 14\rAnna 5.5\r\rLuca 9\r", Threes},
        ClassFile{"empty input", "", "", "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"blank lines only", "\n\r\n \t\v\f\r;,;\n", "",
                  "valutazione: nessuno studente trovato\n", 1},
        ClassFile{"a name of two words", "Maria Grazia 14\nMaria Grazia\t5\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("Maria Grazia", "negativo")},
        ClassFile{"decimal commas with spaces", "Chiara 13,5\nLuca 6,5\nAnna 6,0\n",
                  evaluated("Chiara", "positivo") + evaluated("Luca", "incerto") +
                      evaluated("Anna", "negativo")},
        ClassFile{"Italian spreadsheet export",
                  "\xEF\xBB\xBFNome;Punti\r\nMario;14\r\nChiara;13,5\r\nLuca;6\r\n;\r\n",
                  evaluated("Mario", "positivo") + evaluated("Chiara", "positivo") +
                      evaluated("Luca", "negativo")},
        ClassFile{"surname, name and points", "Cognome;Nome;Punti\nRossi;Mario;14\n",
                  evaluated("Rossi Mario", "positivo")},
        ClassFile{"tab-separated export with a header",
                  "Nome\tPunti\nMaria Grazia\t14\nLuca\t6,5\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("Luca", "incerto")},
        ClassFile{"comma-separated export",
                  "Nome,Punti\nMario,14\nChiara,\"13,5\"\n\"Rossi, Anna\",7\n",
                  evaluated("Mario", "positivo") + evaluated("Chiara", "positivo") +
                      evaluated("Rossi, Anna", "incerto")},
        ClassFile{"separators in a list", "Mario 14\nAnna;5;;\n,Luca,,9,\n",
                  evaluated("Mario", "positivo") + evaluated("Anna", "negativo") +
                      evaluated("Luca", "incerto")},
        // Fields that the line does not have one space apart are written so, over the line:
        // past runs of separators, quotes and empty fields, and before a decimal comma.
        ClassFile{"fields moved over runs of separators and quotes",
                  "Mario 14\n  Rossi  \t Anna ;; 6,5 ,\n,,Bianchi,,Luca,,14,,\n"
                  "Verdi ; \"Maria Pia\" ;7,25\nNeri   \"\"   Ugo  5\n\"\" ;Gialli   9\n"
                  "Bruno,6,5\nSara 5,\nLeo ,7\nAda  1,5,5\nEva\v\f 8\nIvo\t;\t12\n"
                  "  Ma\0ria  14\n ; \"Pia;\" , Neri ,, 13,5\n  Nome   Punti\n"s,
                  evaluated("Mario", "positivo") + evaluated("Rossi Anna", "incerto") +
                      evaluated("Bianchi Luca", "positivo") +
                      evaluated("Verdi Maria Pia", "incerto") + evaluated("Neri Ugo", "negativo") +
                      evaluated("Gialli", "incerto") + evaluated("Bruno", "incerto") +
                      evaluated("Sara", "negativo") + evaluated("Leo", "incerto") +
                      evaluated("Eva", "incerto") + evaluated("Ivo", "incerto") +
                      evaluated("Ma\0ria"s, "positivo") + evaluated("Pia; Neri", "positivo"),
                  line_error(10, "punteggio non valido \"1,5,5\"") +
                      line_error(15, "punteggio non valido \"Punti\""),
                  1},
        // A ; or a tab that starts a run of separators makes a line a misplaced header.
        ClassFile{"a separator that starts a run makes a header",
                  "Mario 14\n  Nome;  Punti\nLuca 9\n", evaluated("Mario", "positivo"),
                  line_error(2, "intestazione fuori posto"), 1},
        ClassFile{"a tab before a quoted field makes a header",
                  "Mario 14\n\t\"Nome\";Punti\nLuca 9\n", evaluated("Mario", "positivo"),
                  line_error(2, "intestazione fuori posto"), 1},
        ClassFile{"quoted fields",
                  "\"Maria Grazia\" 14\n\"O\"\"Neil\",9\n\"Anna\"bella 5\n\"\" Pia \"\" 14\n",
                  evaluated("Maria Grazia", "positivo") + evaluated("O\"Neil", "incerto") +
                      evaluated("Annabella", "negativo") + evaluated("Pia", "positivo")},
        ClassFile{"a quote inside a field is a character", "O\"Neil 9\nAnna\"; 5\n",
                  evaluated("O\"Neil", "incerto") + evaluated("Anna\"", "negativo")},
        ClassFile{"lines that cannot be evaluated",
                  "Mario 14\nZoe\nLuca assente\n\nAnna 13,5,6\n15\n\"Pia 9\nEva 9\n",
                  evaluated("Mario", "positivo") + evaluated("Eva", "incerto"),
                  line_error(2, "manca il punteggio") +
                      line_error(3, "punteggio non valido \"assente\"") +
                      line_error(5, "punteggio non valido \"13,5,6\"") +
                      line_error(6, "manca il nome") + line_error(7, "manca il punteggio"),
                  1},
        ClassFile{"a header below the first line stops a list", "Mario 14\nNome;Punti\nLuca 9\n",
                  evaluated("Mario", "positivo"), line_error(2, "intestazione fuori posto"), 1},
        ClassFile{"one column word below the first line is a name", "Mario 14\nNome Rossi 9\n",
                  evaluated("Mario", "positivo") + evaluated("Nome Rossi", "incerto")},
        ClassFile{"a first line with a digit is a student", "Classe 3\nMario 14\n",
                  evaluated("Classe", "negativo") + evaluated("Mario", "positivo")},
        ClassFile{"a byte-order mark only at the start",
                  "\xEF\xBB\xBFMario 14\n\xEF\xBB\xBFLuca 9\n",
                  evaluated("Mario", "positivo") + evaluated("\xEF\xBB\xBFLuca", "incerto")},
        ClassFile{"names in UTF-8 and in Windows-1252", "Nicol\xC3\xB2 14\nNicol\xF2 5\n",
                  evaluated("Nicol\xC3\xB2", "positivo") + evaluated("Nicol\xF2", "negativo")},
        ClassFile{"characters that shells and cmd treat apart", "Anna)&%PATH%=! 14\n<Luca>|^ 9\n",
                  evaluated("Anna)&%PATH%=!", "positivo") + evaluated("<Luca>|^", "incerto")},
        ClassFile{"NUL and Ctrl-Z bytes",
                  "Ma\0rio 14\nLu\x1A"
                  "ca 1\0\n"s,
                  evaluated("Ma\0rio"s, "positivo"), line_error(2, "punteggio non valido \"1\0\""s),
                  1},
        ClassFile{"scores with a sign, a point or a comma", "B +7\nE .5\nF 5.\nH -0,5\nI 13,50\n",
                  evaluated("B", "incerto") + evaluated("E", "negativo") +
                      evaluated("F", "negativo") + evaluated("H", "negativo") +
                      evaluated("I", "positivo")},
        // A display format turns 14 into 1E+01, so an exponent is no score in a class.
        ClassFile{"an exponent is no score", "A 1.4e1\nB 1E+01\nC -1e40\nD 1,4E1\n", "",
                  line_error(1, "punteggio non valido \"1.4e1\"") +
                      line_error(2, "punteggio non valido \"1E+01\"") +
                      line_error(3, "punteggio non valido \"-1e40\"") +
                      line_error(4, "punteggio non valido \"1,4E1\""),
                  1},
        ClassFile{"the floats next to the thresholds",
                  "A 6.0000002\nB 6.0000005\nC 13.0000001\nD 13.000001\nE 6,0000005\n"
                  "F 6,0000003\n",
                  evaluated("A", "negativo") + evaluated("B", "incerto") +
                      evaluated("C", "incerto") + evaluated("D", "positivo") +
                      evaluated("E", "incerto") + evaluated("F", "incerto")},
        ClassFile{"scores that are no number as a whole",
                  "A 14e\nB 1.234,5\nC -\nD 7abc\nE inf\nF 0x10\nG 1e+\nH \" 14\"\nI 14.\"\"\n", "",
                  line_error(1, "punteggio non valido \"14e\"") +
                      line_error(2, "punteggio non valido \"1.234,5\"") +
                      line_error(3, "punteggio non valido \"-\"") +
                      line_error(4, "punteggio non valido \"7abc\"") +
                      line_error(5, "punteggio non valido \"inf\"") +
                      line_error(6, "punteggio non valido \"0x10\"") +
                      line_error(7, "punteggio non valido \"1e+\"") +
                      line_error(8, "punteggio non valido \" 14\"") +
                      line_error(9, "punteggio non valido \"14.\"\"\""),
                  1},
        ClassFile{"CR LF line ends name each line by its own number", "Mario 14\r\nZoe\r\n",
                  evaluated("Mario", "positivo"), line_error(2, "manca il punteggio"), 1},
        ClassFile{"a name longer than a block of the reader", Long70000 + " 14\n",
                  evaluated(Long70000, "positivo")},
        ClassFile{"bytes like a byte-order mark that are not one", "\xEF\xBB\xBEMario 14\n",
                  evaluated("\xEF\xBB\xBEMario", "positivo")},
        ClassFile{"a line that begins with a comma, past a short string's own buffer",
                  "Luca 9\n,Mario Rossi Bianchi Verdi 14\n",
                  evaluated("Luca", "incerto") +
                      evaluated("Mario Rossi Bianchi Verdi", "positivo")},
        ClassFile{"a comma that ends a score", "Luca 9\nMario 14,x\n", evaluated("Luca", "incerto"),
                  line_error(2, "punteggio non valido \"x\""), 1},
        ClassFile{"a byte 0xFF after the score is no end of the input", "Mario 14\xFF", "",
                  line_error(1, "punteggio non valido \"14\xFF\""), 1},
        ClassFile{"a first line of one field is a student", "Nome\nMario 14\n",
                  evaluated("Mario", "positivo"), line_error(1, "manca il punteggio"), 1},
        ClassFile{"a header after a blank first line", "\nNome;Punti\nMario;14\n",
                  evaluated("Mario", "positivo")},
        ClassFile{"a quote never closed, and no line end", "Mario \"Bubi 14", "",
                  line_error(1, "punteggio non valido \"Bubi 14\""), 1},
        ClassFile{"a quote never closed on a line with no text decides nothing", "\";\nMario 14\n",
                  evaluated("Mario", "positivo"), line_error(1, "manca il punteggio"), 1},
        ClassFile{"--colonna in a list",
                  "Nome Scritto Orale\nMario 14 3\n",
                  "",
                  line_error(1, "nessuna colonna \"Scritto\""),
                  1,
                  {"--colonna", "Scritto"}},
        ClassFile{"summary rows in a list",
                  "Mario 14\nMedia 9,5\nTOTALE 23\nMediana 9\nMedia della classe 11\nMediani 9\n"
                  "Legenda: A = assente\nVoto massimo 14\n",
                  evaluated("Mario", "positivo") + evaluated("Mediani", "incerto")}),
    name_of<ClassFile>);

// A table, as a spreadsheet exports one: its cells keep their columns, a header names them, and
// rows around the students are skipped.

} // namespace
