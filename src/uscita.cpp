#include "uscita.hpp"

#include "console.hpp"
#include "resoconto.hpp"

#include <iostream>

bool Emetti(std::FILE *flusso, std::string_view testo)
{
    ResocontoScritto(flusso, testo);
    bool scritto = false;
    if (AllaConsole(flusso, testo, scritto))
        return scritto;
    return std::fwrite(testo.data(), 1, testo.size(), flusso) == testo.size();
}

int Errore(const char *messaggio)
{
    Emetti(stderr, messaggio);
    return 1;
}

// A failed flush is not always reported again by the close, so each is checked, and so is the
// error indicator that a failed write to stdout leaves; and some file systems report a failed
// write only at the close. The runtime flushes the standard streams once
// more at exit, so cout and wcout, the two that write to stdout, are detached first and nothing
// reaches the closed FILE.
int Concludi()
{
    const bool scritto =
        !std::cout.flush().fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    std::cout.rdbuf(nullptr);
    std::wcout.rdbuf(nullptr);
    if (std::fclose(stdout) != 0 || !scritto)
        return Errore(ErroreScrittura);
    return 0;
}
