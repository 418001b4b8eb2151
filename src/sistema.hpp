// What the program asks of the operating system beyond the standard streams, the same on every
// platform: files named by the user, whose names come in UTF-8 everywhere, and reads and
// identities of open files.

#ifndef VALUTAZIONE_SISTEMA_HPP
#define VALUTAZIONE_SISTEMA_HPP

#include <cstddef>
#include <cstdio>

// Takes the arguments as the system holds them: on Windows they are read again in UTF-16 and
// given to the program in UTF-8, as they come everywhere else.
void PreparaArgomenti(int &argc, char **&argv);

// Opens a file for reading, in binary mode; returns its descriptor, or -1 with errno set.
int ApriFile(const char *percorso);
void ChiudiFile(int descrittore);

// Reads what is there, up to quanti bytes: 0 at the end, -1 with errno set on an error.
long Leggi(int descrittore, char *blocco, std::size_t quanti);

// Where a regular file is read from; -1 for anything else, a pipe or a terminal, that cannot be
// read again. Riposiziona goes back there.
long long Posizione(int descrittore);
bool Riposiziona(int descrittore, long long posizione);

bool Terminale(int descrittore);
bool Cartella(const char *percorso);

// Whether two descriptors, or a descriptor and a name, stand for one and the same regular file.
bool StessoFile(int uno, int altro);
bool StessoFile(int descrittore, const char *percorso);

// Results kept in a file are written to a new file beside it, which takes its name only once
// everything was written: a failed run leaves no file, or the old one as it was. A link, a device
// or a pipe is written as it stands, and a name of one of the program's descriptors, such as
// /dev/stdout, or a link to one, to that descriptor. Returns nullptr with errno set: EACCES, ENOENT
// for a folder that is not there, ELOOP, ENODEV for a Windows device, EBUSY for a file that another
// program holds open.
std::FILE *ApriRisultati(const char *percorso);
// Closes the new file and gives it its name; returns false, with the new file removed and errno
// set as ApriRisultati sets it (EIO when it could not be written in full).
bool ConsegnaRisultati(std::FILE *file, const char *percorso);
// Removes the new file, without asking for memory: it is called when memory has run out.
void ScartaRisultati();

// A workbook is a zip, read from its end: its size, and, for one that comes from a pipe, a file of
// its own to copy it to, which goes when it is closed or the program ends.
long long FineFile(int descrittore);
std::FILE *FileTemporaneo();

#endif
