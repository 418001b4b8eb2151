// The Windows console, where Windows differs from every other system: text written to it as
// characters, and a console window of the program's own. Elsewhere there is no such console.

#ifndef VALUTAZIONE_CONSOLE_HPP
#define VALUTAZIONE_CONSOLE_HPP

#include <cstdio>
#include <string_view>

// Writes text on the stream as characters when the stream is a Windows console, and says in
// scritto whether it was written; returns false, having written nothing, for any other stream.
// Asks for no memory.
bool AllaConsole(std::FILE *flusso, std::string_view testo, bool &scritto);

// Whether the program has a console window of its own, which closes when it ends: on Windows,
// when it is the only process on its console, as Explorer starts it with a double-click or a
// file dropped on it, and both its standard input and output are that console.
bool FinestraPropria();
// Asks for Enter on the console and waits for it, so that the window stays until the user has
// read it.
void AttendiInvio();

#endif
