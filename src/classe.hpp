// A whole class, read from a list typed by hand or from a spreadsheet's export.

#ifndef VALUTAZIONE_CLASSE_HPP
#define VALUTAZIONE_CLASSE_HPP

// What the command line asks of the class.
struct Richiesta {
    const char *file = nullptr;      // the class file; standard input without one
    const char *colonna = nullptr;   // the header of the score column, if the user names it
    const char *risultati = nullptr; // the file for the results; standard output without one
    const char *foglio = nullptr;    // the sheet of a workbook, if the user names it
    bool csv = false;                // the sheet back with its results, instead of sentences
};

int Classe(const Richiesta &richiesta);

// Ends a class that has run out of memory: what is written so far goes out, or a results file
// not yet complete is removed. Asks for no memory.
void InterrompiClasse();

#endif
