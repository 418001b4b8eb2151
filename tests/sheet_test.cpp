// What --csv gives back: the sheet with its results.

#include "harness.hpp"

namespace
{

// --csv gives the sheet back: every row of the input, in its place, with a Risultato cell after
// the score column.
class Sheet : public Class
{
};

TEST_P(Sheet, GivesTheSheetBackWithItsResults)
{
    const ClassFile &c = GetParam();
    TempFile file(c.file);
    Result r = run_class({file.path(), "--csv"}, "Mario 14\n");
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
}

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
        ClassFile{"UTF-16 comes back as UTF-8 with a byte-order mark",
                  utf16("Nome\tPunti\nZo") + "\xEB\x00"s + utf16("\t14\n").substr(2),
                  "\xEF\xBB\xBFNome\tPunti\tRisultato\nZo\xC3\xAB\t14\tpositivo\n"}),
    name_of<ClassFile>);

// The options of a class may come in any order after --classe, and FILE among them.

} // namespace
