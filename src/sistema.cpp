#include "sistema.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#endif

// The new file of --risultati is named .NAME.valutazione-XXXXXX in FILE's folder: hidden where the
// system hides files, and one that a killed run leaves behind says what it is. The part taken
// from NAME is cut, at the start of a character, so that the whole fits the 255 units that a
// name may have, however long NAME is.
template <typename Carattere>
static std::basic_string<Carattere> NomeNuovo(std::basic_string_view<Carattere> nome,
                                              unsigned long long seme)
{
    constexpr std::size_t Limite = 255, Aggiunte = 20; // ".", ".valutazione-", six letters
    std::size_t taglio = std::min(nome.size(), Limite - Aggiunte);
    if constexpr (sizeof(Carattere) == 1) {
        while (taglio > 0 && taglio < nome.size() &&
               (static_cast<unsigned char>(nome[taglio]) & 0xC0) == 0x80)
            --taglio;
    } else {
        if (taglio > 0 && taglio < nome.size() && nome[taglio - 1] >= 0xD800 &&
            nome[taglio - 1] < 0xDC00)
            --taglio;
    }
    std::basic_string<Carattere> nuovo(1, Carattere('.'));
    nuovo.append(nome.substr(0, taglio));
    for (char c : std::string_view(".valutazione-"))
        nuovo += Carattere(c);
    // Letters that no system takes for others: Windows' names ignore case.
    constexpr std::string_view Lettere = "abcdefghijklmnopqrstuvwxyz0123456789";
    seme += 0x9E3779B97F4A7C15ull;
    seme = (seme ^ (seme >> 30)) * 0xBF58476D1CE4E5B9ull;
    seme = (seme ^ (seme >> 27)) * 0x94D049BB133111EBull;
    seme ^= seme >> 31;
    for (int i = 0; i < 6; ++i, seme /= Lettere.size())
        nuovo += Carattere(Lettere[seme % Lettere.size()]);
    return nuovo;
}

#ifdef _WIN32

// The C runtime's own parse of the command line, in UTF-16, which msvcrt exports.
struct _startupinfo;
extern "C" int __wgetmainargs(int *, wchar_t ***, wchar_t ***, int, _startupinfo *);

static std::wstring Largo(const char *testo)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, testo, -1, nullptr, 0);
    std::wstring largo(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, testo, -1, largo.data(), n);
    largo.resize(largo.size() - 1);
    return largo;
}

// The C runtime's own argv is in the ANSI code page, where a letter outside it becomes its
// nearest look-alike (Ł becomes L) or a question mark, so that a name could open another file or
// none. Its wide argv is the command line as Windows holds it, split by the same rules.
void PreparaArgomenti(int &argc, char **&argv)
{
    int quanti = 0;
    wchar_t **larghi = nullptr, **ambiente = nullptr;
    int nuovo = 0;
    if (__wgetmainargs(&quanti, &larghi, &ambiente, 0, reinterpret_cast<_startupinfo *>(&nuovo)) !=
            0 ||
        larghi == nullptr || quanti < 0)
        return;
    char **stretti = new char *[static_cast<std::size_t>(quanti) + 1];
    for (int i = 0; i < quanti; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, larghi[i], -1, nullptr, 0, nullptr, nullptr);
        const std::size_t lunghezza = n > 0 ? static_cast<std::size_t>(n) : std::size_t{1};
        stretti[i] = new char[lunghezza]();
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, larghi[i], -1, stretti[i], n, nullptr, nullptr);
    }
    stretti[quanti] = nullptr;
    argc = quanti;
    argv = stretti;
}

static bool Dispositivo(const std::wstring &nome);

// Opened by the system itself, so that errno says why a name cannot be opened: the C runtime
// gives EINVAL for a name that ends in a separator, and for a drive or a share that is not
// there, where the file simply does not exist. The file is shared for writing and deleting, as
// a spreadsheet that has it open asks. A device, as CON, NUL or COM1, is no file (ENODEV): its
// console would be read, or nothing, or a port that never ends.
int ApriFile(const char *percorso)
{
    const std::wstring nome = Largo(percorso);
    if (Dispositivo(nome)) {
        errno = ENODEV;
        return -1;
    }
    const HANDLE file = CreateFileW(nome.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENOENT;
            break;
        default:
            errno = EIO;
        }
        return -1;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        errno = ENODEV;
        return -1;
    }
    const int descrittore =
        _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descrittore < 0)
        CloseHandle(file);
    return descrittore;
}

void ChiudiFile(int descrittore)
{
    _close(descrittore);
}

// At a console Ctrl+C ends a read with nothing read, where Ctrl+Z comes as a byte; Windows then
// ends the process on another thread, or, under Wine, not at all. So the run ends here, as Ctrl+C
// ends it, with the new results file removed, rather than taking the class as complete. The rest
// is what the C runtime's text mode does at a console: CR LF becomes LF, and Ctrl+Z ends the
// input.
long Leggi(int descrittore, char *blocco, std::size_t quanti)
{
    const HANDLE ingresso = reinterpret_cast<HANDLE>(_get_osfhandle(descrittore));
    DWORD modo;
    if (GetFileType(ingresso) != FILE_TYPE_CHAR || !GetConsoleMode(ingresso, &modo))
        return _read(descrittore, blocco, static_cast<unsigned>(quanti));
    // The console has no end of its own: once Ctrl+Z has come, every read is the end, so the
    // run remembers it from one read to the next.
    static bool finito = false;
    if (finito)
        return 0;
    DWORD letti = 0;
    if (!ReadFile(ingresso, blocco, static_cast<DWORD>(std::min<std::size_t>(quanti, 4096)), &letti,
                  nullptr)) {
        errno = EIO;
        return -1;
    }
    if (letti == 0) {
        ScartaRisultati();
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    std::size_t usati = 0;
    for (DWORD i = 0; i < letti && !finito; ++i) {
        if (blocco[i] == '\x1A')
            finito = true;
        else if (blocco[i] != '\r' || i + 1 == letti || blocco[i + 1] != '\n')
            blocco[usati++] = blocco[i];
    }
    return static_cast<long>(usati);
}

long long Posizione(int descrittore)
{
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descrittore))) != FILE_TYPE_DISK)
        return -1;
    return _lseeki64(descrittore, 0, SEEK_CUR);
}

bool Riposiziona(int descrittore, long long posizione)
{
    return _lseeki64(descrittore, posizione, SEEK_SET) >= 0;
}

bool Terminale(int descrittore)
{
    return _isatty(descrittore) != 0;
}

bool Cartella(const char *percorso)
{
    const DWORD attributi = GetFileAttributesW(Largo(percorso).c_str());
    return attributi != INVALID_FILE_ATTRIBUTES && (attributi & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file is known by its volume and its index on it; the C runtime's stat has no inode.
static bool Identita(HANDLE file, BY_HANDLE_FILE_INFORMATION &identita)
{
    return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(file, &identita) &&
           (identita.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

static bool Stessa(HANDLE uno, HANDLE altro)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    return Identita(uno, a) && Identita(altro, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool StessoFile(int uno, int altro)
{
    return Stessa(reinterpret_cast<HANDLE>(_get_osfhandle(uno)),
                  reinterpret_cast<HANDLE>(_get_osfhandle(altro)));
}

bool StessoFile(int descrittore, const char *percorso)
{
    HANDLE file = CreateFileW(Largo(percorso).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool stesso = Stessa(reinterpret_cast<HANDLE>(_get_osfhandle(descrittore)), file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return stesso;
}

// The results file while it is written. Ctrl+C at the console runs a handler on a thread of its
// own, which must remove the new file and can reach only what is global, so the whole
// transaction is this one object; stato says which of the two, the run or the handler, has the
// new file, so that the handler never removes a file that has taken FILE's name.
static struct {
    std::FILE *file = nullptr; // the results, while they are written
    HANDLE nuovo = INVALID_HANDLE_VALUE;
    std::wstring finale, nome; // FILE, and the new file's full name beside it
    bool sulPosto = false;     // a link, written through as it stands
    enum : LONG { Nessuno, Scrive, Consegna, Interrotto };
    volatile LONG stato = Nessuno;
} Risultati;

// The default handler ends the process once this returns, which closes the file; marked first,
// it goes with its last handle.
static BOOL WINAPI Interrotto(DWORD)
{
    if (InterlockedCompareExchange(&Risultati.stato, Risultati.Interrotto, Risultati.Scrive) ==
        Risultati.Scrive) {
        FILE_DISPOSITION_INFO via{TRUE};
        SetFileInformationByHandle(Risultati.nuovo, FileDispositionInfo, &via, sizeof via);
    }
    return FALSE;
}

// Whether the name is a device's, as CON, NUL, COM1 or AUX.txt: Windows gives it a full name in
// \\.\ , the device space.
static bool Dispositivo(const std::wstring &nome)
{
    wchar_t pieno[16];
    const DWORD n = GetFullPathNameW(nome.c_str(), 16, pieno, nullptr);
    return (n > 0 && n < 16 && std::wcsncmp(pieno, L"\\\\.\\", 4) == 0) ||
           nome.compare(0, 4, L"\\\\.\\") == 0;
}

// Why a results file cannot be opened or replaced, as errno says it: a file that another program
// holds open, as a spreadsheet holds the file it shows, is EBUSY.
static int Motivo(DWORD errore)
{
    switch (errore) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return EBUSY;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    default:
        return EIO;
    }
}

// Whether FILE may be replaced: opened as its replacement will need it, for writing and for
// deletion, it says whether it is a file on disk and whether another program holds it.
static bool Sostituibile(const std::wstring &finale)
{
    const HANDLE vecchio = CreateFileW(finale.c_str(), GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (vecchio == INVALID_HANDLE_VALUE) {
        const DWORD errore = GetLastError();
        if (errore == ERROR_FILE_NOT_FOUND)
            return true;
        errno = Motivo(errore);
        return false;
    }
    const bool suDisco = GetFileType(vecchio) == FILE_TYPE_DISK;
    CloseHandle(vecchio);
    errno = ENODEV;
    return suDisco;
}

static std::FILE *Flusso(HANDLE file)
{
    const int descrittore = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
    if (descrittore < 0) {
        CloseHandle(file);
        errno = EIO;
        return nullptr;
    }
    std::FILE *flusso = _fdopen(descrittore, "w");
    if (flusso == nullptr)
        _close(descrittore);
    return flusso;
}

std::FILE *ApriRisultati(const char *percorso)
{
    Risultati.finale = Largo(percorso);
    const std::wstring &finale = Risultati.finale;
    if (Dispositivo(finale)) {
        errno = ENODEV;
        return nullptr;
    }
    // A link is written through, in place, as the Command Prompt's > writes it.
    const DWORD attributi = GetFileAttributesW(finale.c_str());
    if (attributi != INVALID_FILE_ATTRIBUTES && (attributi & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const HANDLE file = CreateFileW(finale.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            errno = Motivo(GetLastError());
            return nullptr;
        }
        if (GetFileType(file) != FILE_TYPE_DISK) {
            CloseHandle(file);
            errno = ENODEV;
            return nullptr;
        }
        Risultati.sulPosto = true;
        return Risultati.file = Flusso(file);
    }
    if (!Sostituibile(finale))
        return nullptr;
    const std::size_t barra = finale.find_last_of(L"\\/");
    const std::size_t inizio = barra != std::wstring::npos               ? barra + 1
                               : finale.size() >= 2 && finale[1] == L':' ? 2
                                                                         : 0;
    // The handler is added once, however many times the results are opened, so the run
    // remembers that it was.
    static bool gestito = false;
    if (!gestito)
        gestito = SetConsoleCtrlHandler(Interrotto, TRUE) != 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD errore = ERROR_FILE_EXISTS;
    for (unsigned prova = 0; prova < 100 && errore == ERROR_FILE_EXISTS; ++prova) {
        LARGE_INTEGER ora;
        QueryPerformanceCounter(&ora);
        Risultati.nome =
            finale.substr(0, inizio) +
            NomeNuovo<wchar_t>(std::wstring_view(finale).substr(inizio),
                               static_cast<unsigned long long>(ora.QuadPart) ^
                                   static_cast<unsigned long long>(GetCurrentProcessId()) << 32 ^
                                   prova);
        file = CreateFileW(Risultati.nome.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        errore = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (errore == ERROR_ALREADY_EXISTS)
            errore = ERROR_FILE_EXISTS;
    }
    if (file == INVALID_HANDLE_VALUE) {
        errno = Motivo(errore);
        return nullptr;
    }
    Risultati.nuovo = file;
    Risultati.stato = Risultati.Scrive;
    Risultati.file = Flusso(file);
    if (Risultati.file == nullptr) {
        const int motivo = errno;
        ScartaRisultati();
        errno = motivo;
    }
    return Risultati.file;
}

// The results reach the disk before they take FILE's name, and the new file shows once it has
// it; from here on it is the run's to rename, and Ctrl+C no longer removes it.
static bool Sincronizza(std::FILE *file)
{
    if (Risultati.sulPosto)
        return true;
    FILE_BASIC_INFO base{};
    base.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    const bool scritto =
        FlushFileBuffers(Risultati.nuovo) &&
        SetFileInformationByHandle(Risultati.nuovo, FileBasicInfo, &base, sizeof base);
    (void)file;
    if (InterlockedCompareExchange(&Risultati.stato, Risultati.Consegna, Risultati.Scrive) !=
        Risultati.Scrive)
        for (;;)
            Sleep(INFINITE);
    return scritto;
}

static bool DaiNome()
{
    if (Risultati.sulPosto)
        return true;
    if (MoveFileExW(Risultati.nome.c_str(), Risultati.finale.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Risultati.stato = Risultati.Nessuno;
        return true;
    }
    // Windows may say that access is denied where another program holds the file: asked again,
    // the file itself says which.
    DWORD errore = GetLastError();
    if (errore == ERROR_ACCESS_DENIED) {
        const HANDLE vecchio = CreateFileW(Risultati.finale.c_str(), DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (vecchio == INVALID_HANDLE_VALUE)
            errore = GetLastError();
        else
            CloseHandle(vecchio);
    }
    errno = Motivo(errore);
    return false;
}

// Forgets the new file, or removes it, without asking for memory.
static void Rimuovi()
{
    const LONG stato = InterlockedExchange(&Risultati.stato, Risultati.Nessuno);
    if (stato == Risultati.Scrive || stato == Risultati.Consegna)
        DeleteFileW(Risultati.nome.c_str());
    Risultati.nuovo = INVALID_HANDLE_VALUE;
}

long long FineFile(int descrittore)
{
    return _lseeki64(descrittore, 0, SEEK_END);
}

// msvcrt's tmpfile() makes its file in the root of the drive, where a user may not write.
std::FILE *FileTemporaneo()
{
    wchar_t cartella[MAX_PATH + 1], nome[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, cartella);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(cartella, L"val", 0, nome) == 0)
        return nullptr;
    const HANDLE file = CreateFileW(
        nome, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(nome);
        return nullptr;
    }
    const int descrittore = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (descrittore < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE *flusso = _fdopen(descrittore, "w+b");
    if (flusso == nullptr)
        _close(descrittore);
    return flusso;
}

#else

long long FineFile(int descrittore)
{
    return static_cast<long long>(lseek(descrittore, 0, SEEK_END));
}

std::FILE *FileTemporaneo()
{
    return std::tmpfile();
}

void PreparaArgomenti(int &, char **&)
{
}

// Moves a new descriptor above the standard three, so that a file opened while one of them is
// closed is never taken for standard input, output or error.
static int Sopra(int descrittore)
{
    if (descrittore < 0 || descrittore > 2)
        return descrittore;
    const int altro = fcntl(descrittore, F_DUPFD_CLOEXEC, 3);
    const int errore = errno;
    close(descrittore);
    errno = errore;
    return altro;
}

int ApriFile(const char *percorso)
{
    return Sopra(open(percorso, O_RDONLY | O_CLOEXEC));
}

void ChiudiFile(int descrittore)
{
    close(descrittore);
}

long Leggi(int descrittore, char *blocco, std::size_t quanti)
{
    for (;;) {
        const ssize_t letti = read(descrittore, blocco, quanti);
        if (letti >= 0 || errno != EINTR)
            return static_cast<long>(letti);
    }
}

long long Posizione(int descrittore)
{
    struct stat stato;
    if (fstat(descrittore, &stato) != 0 || !S_ISREG(stato.st_mode))
        return -1;
    return static_cast<long long>(lseek(descrittore, 0, SEEK_CUR));
}

bool Riposiziona(int descrittore, long long posizione)
{
    return lseek(descrittore, static_cast<off_t>(posizione), SEEK_SET) >= 0;
}

bool Terminale(int descrittore)
{
    return isatty(descrittore) != 0;
}

bool Cartella(const char *percorso)
{
    struct stat stato;
    return stat(percorso, &stato) == 0 && S_ISDIR(stato.st_mode);
}

static bool Stessi(const struct stat &a, const struct stat &b)
{
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool StessoFile(int uno, int altro)
{
    struct stat a, b;
    return fstat(uno, &a) == 0 && fstat(altro, &b) == 0 && Stessi(a, b);
}

bool StessoFile(int descrittore, const char *percorso)
{
    struct stat a, b;
    return fstat(descrittore, &a) == 0 && stat(percorso, &b) == 0 && Stessi(a, b);
}

// The results file while it is written. A signal that ends the run must remove the new file, and
// a signal handler reaches only what is global, so the whole transaction is this one object: the
// handler reads the folder and the name once scartare says that they are set.
static struct {
    std::FILE *file = nullptr;           // the results, while they are written
    enum { Sostituisce, SulPosto } modo; // a new file renamed over FILE, or FILE written as it is
    int cartella = -1;                   // FILE's folder, where the new file is made and renamed
    const char *finale = nullptr;        // FILE's own name in that folder
    char nuovo[NAME_MAX + 1] = {};       // the new file's name there
    volatile std::sig_atomic_t scartare = 0;
} Risultati;

// Removes the new file and ends the run as the signal would have; unlinkat is safe in a handler.
static void Interrotto(int segnale)
{
    if (Risultati.scartare)
        unlinkat(Risultati.cartella, Risultati.nuovo, 0);
    std::signal(segnale, SIG_DFL);
    std::raise(segnale);
}

// The descriptor that a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// name one of the program's own descriptors rather than a file; -1 for any other name.
static int DescrittoreDi(const char *percorso)
{
    const std::string_view nome = percorso;
    if (nome == "/dev/stdin")
        return 0;
    if (nome == "/dev/stdout")
        return 1;
    if (nome == "/dev/stderr")
        return 2;
    const std::string proprio = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (std::string_view prima :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(proprio)}) {
        if (nome.substr(0, prima.size()) != prima || nome.size() == prima.size() ||
            nome.size() - prima.size() > 9)
            continue;
        int numero = 0;
        for (char c : nome.substr(prima.size())) {
            if (c < '0' || c > '9')
                return -1;
            numero = numero * 10 + (c - '0');
        }
        return numero;
    }
    return -1;
}

// The descriptor of the program's own, open for writing, that a symbolic link leads to, as a link
// to /dev/stdout does: the file where the link leads is that of the descriptor. Only a link is
// asked, so that a plain name opens nothing more than it did.
static int DescrittoreRaggiunto(const char *percorso)
{
    struct stat collegamento;
    if (lstat(percorso, &collegamento) != 0 || !S_ISLNK(collegamento.st_mode))
        return -1;
    const int dove = open(percorso, O_PATH | O_CLOEXEC);
    struct stat meta;
    const bool visto = dove >= 0 && fstat(dove, &meta) == 0;
    if (dove >= 0)
        close(dove);
    for (int numero = 0; visto && numero < 1024; ++numero) {
        struct stat stato;
        const int modo = fcntl(numero, F_GETFL);
        if (modo >= 0 && (modo & O_ACCMODE) != O_RDONLY && fstat(numero, &stato) == 0 &&
            stato.st_dev == meta.st_dev && stato.st_ino == meta.st_ino)
            return numero;
    }
    return -1;
}

// Opens the results where they are written as they stand: a link, a device or a pipe, as the
// shell's > opens them, or a copy of one of the program's descriptors, which then goes on where
// that one is, appending where it appends.
static std::FILE *SulPosto(int descrittore)
{
    Risultati.modo = Risultati.SulPosto;
    Risultati.file = descrittore < 0 ? nullptr : fdopen(descrittore, "w");
    if (Risultati.file == nullptr && descrittore >= 0) {
        const int errore = errno;
        close(descrittore);
        errno = errore;
    }
    return Risultati.file;
}

static std::FILE *AlDescrittore(int numero)
{
    const int stato = fcntl(numero, F_GETFL);
    if (stato < 0 || (stato & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return nullptr;
    }
    return SulPosto(fcntl(numero, F_DUPFD_CLOEXEC, 3));
}

// FILE's folder, opened, with FILE's own name in it noted; -1 with errno set.
static int CartellaDeiRisultati(const char *percorso)
{
    const char *barra = std::strrchr(percorso, '/');
    Risultati.finale = barra == nullptr ? percorso : barra + 1;
    const std::string cartella = barra == nullptr    ? std::string(".")
                                 : barra == percorso ? std::string("/")
                                                     : std::string(percorso, barra);
    int dove = Sopra(open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be written but not listed can still take the file; it is only not
    // synchronised.
    if (dove < 0 && errno == EACCES)
        dove = Sopra(open(cartella.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dove >= 0 && *Risultati.finale == '\0') {
        close(dove);
        errno = EISDIR;
        return -1;
    }
    return dove;
}

// Makes the new file in the folder, under a name of its own, with the handlers that remove it
// on a signal set first, so that no signal can come between the two; -1 with errno set.
static int CreaNuovo(int dove)
{
    for (int segnale : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ}) {
        struct sigaction prima;
        if (sigaction(segnale, nullptr, &prima) == 0 && prima.sa_handler != SIG_IGN)
            std::signal(segnale, Interrotto);
    }
    // The signals wait while the file is made, so that one that comes finds its name set.
    sigset_t segnali, prima;
    sigemptyset(&segnali);
    for (int segnale : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ})
        sigaddset(&segnali, segnale);
    sigprocmask(SIG_BLOCK, &segnali, &prima);
    int descrittore = -1;
    for (unsigned prova = 0; prova < 100 && descrittore < 0; ++prova) {
        timespec ora{};
        clock_gettime(CLOCK_REALTIME, &ora);
        const std::string nome = NomeNuovo<char>(
            Risultati.finale, static_cast<unsigned long long>(ora.tv_nsec) ^
                                  static_cast<unsigned long long>(ora.tv_sec) << 30 ^
                                  static_cast<unsigned long long>(getpid()) << 20 ^ prova);
        std::memcpy(Risultati.nuovo, nome.c_str(), nome.size() + 1);
        descrittore = Sopra(openat(dove, Risultati.nuovo,
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (descrittore < 0 && errno != EEXIST)
            break;
    }
    const int motivo = errno;
    Risultati.scartare = descrittore >= 0;
    sigprocmask(SIG_SETMASK, &prima, nullptr);
    errno = motivo;
    return descrittore;
}

// The file gets the permissions that the shell's > would give it: those of the file it
// replaces, or those of a new file under the umask; and the old file's group where the system
// allows it (its owner too, for root). The mode comes after, as a change of owner clears it.
static bool DaiPermessi(int descrittore, const struct stat *vecchio)
{
    mode_t modo;
    if (vecchio != nullptr) {
        modo = vecchio->st_mode & 07777;
        const uid_t proprietario = geteuid() == 0 ? vecchio->st_uid : static_cast<uid_t>(-1);
        if (fchown(descrittore, proprietario, vecchio->st_gid) != 0)
            (void)!fchown(descrittore, static_cast<uid_t>(-1), vecchio->st_gid);
    } else {
        const mode_t maschera = umask(0);
        umask(maschera);
        modo = 0666 & ~maschera;
    }
    return fchmod(descrittore, modo) == 0;
}

// Nothing is followed by hand: a link is written through by one open, which the kernel checks as
// it checks the shell's > (fs.protected_symlinks refuses a link that another user planted in a
// shared folder), and no new file is made beside where it leads. A regular file, or a name not
// there yet, gets a new file in its folder, renamed over it once it is complete.
std::FILE *ApriRisultati(const char *percorso)
{
    int numero = DescrittoreDi(percorso);
    if (numero < 0)
        numero = DescrittoreRaggiunto(percorso);
    if (numero >= 0)
        return AlDescrittore(numero);
    const int dove = CartellaDeiRisultati(percorso);
    if (dove < 0)
        return nullptr;
    struct stat vecchio;
    const bool esiste = fstatat(dove, Risultati.finale, &vecchio, AT_SYMLINK_NOFOLLOW) == 0;
    if (esiste && !S_ISREG(vecchio.st_mode)) {
        close(dove);
        return SulPosto(
            Sopra(open(percorso, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666)));
    }
    // Nor is a file replaced that the shell's > could not write.
    if (esiste && faccessat(dove, Risultati.finale, W_OK, 0) != 0) {
        const int errore = errno;
        close(dove);
        errno = errore;
        return nullptr;
    }
    Risultati.modo = Risultati.Sostituisce;
    Risultati.cartella = dove;
    const int descrittore = CreaNuovo(dove);
    if (descrittore < 0) {
        const int motivo = errno;
        close(dove);
        Risultati.cartella = -1;
        errno = motivo;
        return nullptr;
    }
    Risultati.file =
        DaiPermessi(descrittore, esiste ? &vecchio : nullptr) ? fdopen(descrittore, "w") : nullptr;
    if (Risultati.file == nullptr) {
        const int errore = errno;
        close(descrittore);
        ScartaRisultati();
        errno = errore;
    }
    return Risultati.file;
}

// The results reach the disk before they take FILE's name, and the name before the run says that
// they are there, so that a power cut leaves the old file or the new one, never an empty one.
static bool Sincronizza(std::FILE *file)
{
    struct stat stato;
    return fstat(fileno(file), &stato) != 0 || !S_ISREG(stato.st_mode) ||
           fsync(fileno(file)) == 0 || errno == EINVAL;
}

static bool DaiNome()
{
    if (Risultati.modo == Risultati.SulPosto)
        return true;
    if (renameat(Risultati.cartella, Risultati.nuovo, Risultati.cartella, Risultati.finale) != 0)
        return false;
    Risultati.scartare = 0;
    fsync(Risultati.cartella);
    return true;
}

// Forgets the new file, or removes it, without asking for memory.
static void Rimuovi()
{
    if (Risultati.scartare)
        unlinkat(Risultati.cartella, Risultati.nuovo, 0);
    Risultati.scartare = 0;
    if (Risultati.cartella >= 0)
        close(Risultati.cartella);
    Risultati.cartella = -1;
}

#endif

bool ConsegnaRisultati(std::FILE *file, const char *)
{
    const bool scritto = std::fflush(file) == 0 && !std::ferror(file) && Sincronizza(file);
    Risultati.file = nullptr;
    if (std::fclose(file) != 0 || !scritto) {
        Rimuovi();
        errno = EIO;
        return false;
    }
    if (!DaiNome()) {
        const int errore = errno;
        Rimuovi();
        errno = errore;
        return false;
    }
    Rimuovi();
    return true;
}

void ScartaRisultati()
{
    if (Risultati.file != nullptr)
        std::fclose(Risultati.file);
    Risultati.file = nullptr;
    Rimuovi();
}
