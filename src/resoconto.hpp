// The page's account of a run: what the page shows beside the program's own bytes (which row
// each line of standard error is about, the separator, the kind of each row and where its new
// cell is, the counts) written by the program itself, so that the page reads it rather than
// guessing it from the text. Only the page's build writes it (web/resoconto.cpp, with
// VALUTAZIONE_WEB); for the command line these calls are empty and compile to nothing.

#ifndef VALUTAZIONE_RESOCONTO_HPP
#define VALUTAZIONE_RESOCONTO_HPP

#include <cstddef>
#include <cstdio>
#include <string_view>

struct Esito;
struct Forma;
struct Riga;

#ifdef VALUTAZIONE_WEB
// The form of the class, once decided; inizio is where the sheet's first row starts in standard
// output, after its byte-order mark.
void ResocontoForma(const Forma &forma, std::size_t inizio);
// A row as the rule judged it, and the column after which the sheet gets its new cell, or none
// (std::size_t(-1)).
void ResocontoRiga(const Riga &riga, const Esito &esito, std::size_t dopo);
// The next line written on standard error is about this row.
void ResocontoMessaggio(unsigned long long riga);
// Text the program writes on one of its streams.
void ResocontoScritto(std::FILE *flusso, std::string_view testo);
#else
inline void ResocontoForma(const Forma &, std::size_t)
{
}
inline void ResocontoRiga(const Riga &, const Esito &, std::size_t)
{
}
inline void ResocontoMessaggio(unsigned long long)
{
}
inline void ResocontoScritto(std::FILE *, std::string_view)
{
}
#endif

#endif
