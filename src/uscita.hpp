// What the program writes: every message and every class output goes through Emetti, and the run
// ends through Concludi, so that a failed write is never lost.

#ifndef VALUTAZIONE_USCITA_HPP
#define VALUTAZIONE_USCITA_HPP

#include <cstdio>
#include <string_view>

// Writes text on a stream, and says whether it was written: to a file or a pipe the bytes as
// they stand; to a Windows console the characters, each piece read as UTF-8 when it is UTF-8 and
// otherwise in the ANSI code page. Asks for no memory.
bool Emetti(std::FILE *flusso, std::string_view testo);

const char *const ErroreLettura = "valutazione: errore di lettura\n";
const char *const ErroreScrittura = "valutazione: errore di scrittura\n";
const char *const MemoriaEsaurita = "valutazione: memoria esaurita\n";

// Writes a message on standard error, which needs no memory, and returns the exit status of a
// failure.
int Errore(const char *messaggio);

// Closes standard output and returns the exit status: 0, or that of a write error when anything
// written there was lost.
int Concludi();

#endif
