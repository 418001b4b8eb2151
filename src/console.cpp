// The console, where Windows differs from every other system. Bytes written to a Windows console
// are read in the console's code page, which is neither UTF-8, the program's own texts, nor
// always the code page of a class file's names; so at a console the program writes characters,
// each piece of text decoded from what its bytes are. And a program started from Explorer has a
// console window of its own, which closes with it.

#include "console.hpp"

#include <cstdio>
#include <initializer_list>

#ifdef _WIN32

#include <io.h>
#include <windows.h>

namespace
{

// The console that a stream writes to, or nullptr when it is a file, a pipe or nothing.
// Standard output and standard error are asked once, as they stay what they are; the answers
// are kept for the run, as otherwise every piece of text written would ask again.
HANDLE ConsoleDi(std::FILE *flusso)
{
    const int descrittore = _fileno(flusso);
    auto chiedi = [descrittore]() -> HANDLE {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descrittore));
        DWORD modo;
        if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR ||
            !GetConsoleMode(handle, &modo))
            return nullptr;
        return handle;
    };
    if (descrittore != 1 && descrittore != 2)
        return descrittore < 0 ? nullptr : chiedi();
    static bool chiesto[3];
    static HANDLE console[3];
    if (!chiesto[descrittore]) {
        console[descrittore] = chiedi();
        chiesto[descrittore] = true;
    }
    return console[descrittore];
}

// The code point of the UTF-8 character at the start of testo, and how many bytes it takes; 0
// when the bytes there are not UTF-8 (an overlong form, a surrogate, a code point past
// U+10FFFF or a sequence cut short).
std::size_t Carattere(std::string_view testo, unsigned long &punto)
{
    const unsigned char primo = static_cast<unsigned char>(testo[0]);
    std::size_t lunghezza;
    unsigned long minimo;
    if (primo < 0x80) {
        punto = primo;
        return 1;
    } else if (primo >= 0xC2 && primo <= 0xDF) {
        lunghezza = 2;
        minimo = 0x80;
        punto = primo & 0x1F;
    } else if (primo >= 0xE0 && primo <= 0xEF) {
        lunghezza = 3;
        minimo = 0x800;
        punto = primo & 0x0F;
    } else if (primo >= 0xF0 && primo <= 0xF4) {
        lunghezza = 4;
        minimo = 0x10000;
        punto = primo & 0x07;
    } else {
        return 0;
    }
    if (testo.size() < lunghezza)
        return 0;
    for (std::size_t i = 1; i < lunghezza; ++i) {
        const unsigned char seguito = static_cast<unsigned char>(testo[i]);
        if ((seguito & 0xC0) != 0x80)
            return 0;
        punto = punto << 6 | (seguito & 0x3F);
    }
    if (punto < minimo || punto > 0x10FFFF || (punto >= 0xD800 && punto < 0xE000))
        return 0;
    return lunghezza;
}

// Whether the whole text is UTF-8.
bool ValidoUtf8(std::string_view testo)
{
    unsigned long punto;
    for (std::size_t i = 0; i < testo.size();) {
        const std::size_t n = Carattere(testo.substr(i), punto);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Gathers characters for WriteConsoleW, a few thousand at a time, so that writing needs no
// memory: the message that memory has run out comes this way too.
struct Schermo {
    explicit Schermo(HANDLE uscita) : console(uscita)
    {
    }

    HANDLE console;
    wchar_t blocco[2048];
    std::size_t usati = 0;
    bool scritto = true;

    void Svuota()
    {
        const wchar_t *da = blocco;
        while (scritto && usati > 0) {
            DWORD n = 0;
            scritto = WriteConsoleW(console, da, static_cast<DWORD>(usati), &n, nullptr) && n > 0;
            da += n;
            usati -= n;
        }
        usati = 0;
    }

    // A line end goes out as CR LF, as the C runtime writes it to a console in text mode.
    void Metti(unsigned long punto)
    {
        if (usati + 3 > sizeof blocco / sizeof blocco[0])
            Svuota();
        if (punto == '\n') {
            blocco[usati++] = L'\r';
            blocco[usati++] = L'\n';
        } else if (punto >= 0x10000) {
            blocco[usati++] = static_cast<wchar_t>(0xD800 + ((punto - 0x10000) >> 10));
            blocco[usati++] = static_cast<wchar_t>(0xDC00 + ((punto - 0x10000) & 0x3FF));
        } else {
            blocco[usati++] = static_cast<wchar_t>(punto);
        }
    }
};

} // namespace

// At a console each piece of text is UTF-8 when its bytes are, and otherwise in the ANSI code
// page, Windows-1252 on an Italian system: the program's own texts are UTF-8, and a name from a
// class file is in either, as a spreadsheet saves it as "CSV UTF-8" or as plain "CSV". The
// program's own sentence text is ASCII, the same in both, so a class row, which goes out as one
// piece, reads right whatever its names are. Files and pipes are left to Emetti, which writes
// their bytes as they are.
bool AllaConsole(std::FILE *flusso, std::string_view testo, bool &scritto)
{
    const HANDLE console = ConsoleDi(flusso);
    if (console == nullptr)
        return false;
    // Whatever the C runtime holds for the stream goes out first, in its order.
    std::fflush(flusso);
    Schermo schermo(console);
    if (ValidoUtf8(testo)) {
        unsigned long punto;
        for (std::size_t i = 0; i < testo.size();) {
            i += Carattere(testo.substr(i), punto);
            schermo.Metti(punto);
        }
    } else {
        for (std::size_t i = 0; i < testo.size();) {
            const int n =
                IsDBCSLeadByte(static_cast<BYTE>(testo[i])) && i + 1 < testo.size() ? 2 : 1;
            wchar_t largo[2];
            const int quanti = MultiByteToWideChar(CP_ACP, 0, testo.data() + i, n, largo, 2);
            if (quanti <= 0)
                schermo.Metti(0xFFFD);
            for (int k = 0; k < quanti; ++k)
                schermo.Metti(largo[k]);
            i += static_cast<std::size_t>(n);
        }
    }
    schermo.Svuota();
    scritto = schermo.scritto;
    return true;
}

// Explorer starts a console program in a console of its own, which no other process shares;
// cmd and PowerShell share theirs with the programs they start. A run whose input or output is
// redirected is driven by something else, which waits for nobody.
bool FinestraPropria()
{
    DWORD processi[2];
    DWORD modo;
    return GetConsoleProcessList(processi, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &modo) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &modo);
}

// The console is opened again by its own names: by now standard output may be closed. What was
// typed ahead is dropped first, so that only an Enter pressed once the line is out closes the
// window.
void AttendiInvio()
{
    const HANDLE uscita =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE ingresso =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (uscita != INVALID_HANDLE_VALUE && ingresso != INVALID_HANDLE_VALUE) {
        FlushConsoleInputBuffer(ingresso);
        Schermo schermo(uscita);
        for (char c : std::string_view("Premere Invio per chiudere la finestra.\n"))
            schermo.Metti(static_cast<unsigned char>(c));
        schermo.Svuota();
        wchar_t letti[64];
        DWORD n;
        bool invio = false;
        while (!invio && ReadConsoleW(ingresso, letti, 64, &n, nullptr) && n > 0)
            for (DWORD i = 0; i < n; ++i)
                invio = invio || letti[i] == L'\r' || letti[i] == L'\n';
    }
    for (HANDLE handle : {uscita, ingresso})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
}

#else

bool AllaConsole(std::FILE *, std::string_view, bool &)
{
    return false;
}

bool FinestraPropria()
{
    return false;
}

void AttendiInvio()
{
}

#endif
