#include "sistema.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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
int Chiudi()
{
    const bool scritto =
        !std::cout.flush().fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    std::cout.rdbuf(nullptr);
    std::wcout.rdbuf(nullptr);
    if (std::fclose(stdout) != 0 || !scritto)
        return Errore(ErroreScrittura);
    return 0;
}

// The results' new file while it is written, and its name, for ScartaRisultati: Windows removes
// no file that is open, so it is closed first.
static std::FILE *Aperto = nullptr;
// The name of the results' new file while it is written, for ScartaRisultati.
#ifdef _WIN32
static std::wstring Nuovo;
#else
static std::string Nuovo;
#endif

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

// Opened by the system itself, so that errno says why a name cannot be opened: the C runtime
// gives EINVAL for a name that ends in a separator, and for a drive or a share that is not
// there, where the file simply does not exist. The file is shared for writing and deleting, as
// a spreadsheet that has it open asks.
int ApriFile(const char *percorso)
{
    const HANDLE file = CreateFileW(Largo(percorso).c_str(), GENERIC_READ,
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

long Leggi(int descrittore, char *blocco, std::size_t quanti)
{
    return _read(descrittore, blocco, static_cast<unsigned>(quanti));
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

std::FILE *ApriRisultati(const char *percorso)
{
    const std::wstring finale = Largo(percorso);
    for (unsigned prova = 0; prova < 100; ++prova) {
        wchar_t coda[32];
        swprintf(coda, 32, L".%lu-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                 prova);
        Nuovo = finale + coda;
        const int descrittore =
            _wopen(Nuovo.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (descrittore >= 0) {
            Aperto = _fdopen(descrittore, "w");
            if (Aperto == nullptr) {
                _close(descrittore);
                ScartaRisultati();
            }
            return Aperto;
        }
        if (errno != EEXIST)
            break;
    }
    Nuovo.clear();
    return nullptr;
}

// Gives the new file its name, or forgets or removes it: what differs between the systems in
// ConsegnaRisultati and ScartaRisultati.
static bool DaiNome(const char *percorso)
{
    return MoveFileExW(Nuovo.c_str(), Largo(percorso).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

static void Dimentica()
{
    Nuovo.clear();
}

static void Rimuovi()
{
    if (!Nuovo.empty())
        _wremove(Nuovo.c_str());
    Dimentica();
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

// Where the results go in the end: the file itself, or where a link leads, even a link to a file
// that is not there yet; or, for a device or a pipe that the user names, straight there, as the
// shell's > would write to it.
static std::string Finale;
static bool Diretto = false;

// The new file's name, for a signal that ends the run while it is written.
static const char *volatile Scartare = nullptr;

// Removes the new file and ends the run as the signal would have; unlink is safe in a handler.
static void Interrotto(int segnale)
{
    if (Scartare != nullptr)
        unlink(Scartare);
    std::signal(segnale, SIG_DFL);
    std::raise(segnale);
}

static void Segui(std::string &percorso)
{
    for (int salti = 0; salti < 40; ++salti) {
        struct stat collegamento;
        char meta[4096];
        if (lstat(percorso.c_str(), &collegamento) != 0 || !S_ISLNK(collegamento.st_mode))
            return;
        const ssize_t n = readlink(percorso.c_str(), meta, sizeof meta);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof meta)
            return;
        const std::size_t barra = percorso.rfind('/');
        if (meta[0] == '/' || barra == std::string::npos)
            percorso.assign(meta, static_cast<std::size_t>(n));
        else
            percorso.replace(barra + 1, std::string::npos, meta, static_cast<std::size_t>(n));
    }
}

std::FILE *ApriRisultati(const char *percorso)
{
    Finale = percorso;
    Segui(Finale);
    struct stat vecchio;
    const bool esiste = stat(Finale.c_str(), &vecchio) == 0;
    if (esiste && !S_ISREG(vecchio.st_mode)) {
        Diretto = true;
        const int descrittore = Sopra(open(Finale.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        return descrittore < 0 ? nullptr : fdopen(descrittore, "w");
    }
    // Nor is a file replaced that the shell's > could not write.
    if (esiste && access(Finale.c_str(), W_OK) != 0)
        return nullptr;
    // The handlers come before the file, so that no signal can come between the two; mkstemp
    // writes the file's name over the pattern that Scartare already points at.
    Nuovo = Finale + ".XXXXXX";
    Scartare = Nuovo.c_str();
    for (int segnale : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ}) {
        struct sigaction prima;
        if (sigaction(segnale, nullptr, &prima) == 0 && prima.sa_handler != SIG_IGN)
            std::signal(segnale, Interrotto);
    }
    const int descrittore = Sopra(mkstemp(Nuovo.data()));
    if (descrittore < 0) {
        Scartare = nullptr;
        Nuovo.clear();
        return nullptr;
    }
    // The file gets the permissions that the shell's > would give it: those of the file it
    // replaces, or those of a new file under the umask.
    mode_t modo;
    if (esiste) {
        modo = vecchio.st_mode & 07777;
    } else {
        const mode_t maschera = umask(0);
        umask(maschera);
        modo = 0666 & ~maschera;
    }
    std::FILE *file = fchmod(descrittore, modo) == 0 ? fdopen(descrittore, "w") : nullptr;
    Aperto = file;
    if (file == nullptr) {
        const int errore = errno;
        close(descrittore);
        ScartaRisultati();
        errno = errore;
    }
    return file;
}

static bool DaiNome(const char *)
{
    return Diretto || std::rename(Nuovo.c_str(), Finale.c_str()) == 0;
}

static void Dimentica()
{
    Scartare = nullptr;
    Nuovo.clear();
}

static void Rimuovi()
{
    if (!Nuovo.empty())
        unlink(Nuovo.c_str());
    Dimentica();
}

#endif

bool ConsegnaRisultati(std::FILE *file, const char *percorso)
{
    const bool scritto = std::fflush(file) == 0 && !std::ferror(file);
    Aperto = nullptr;
    if (std::fclose(file) != 0 || !scritto || !DaiNome(percorso)) {
        Rimuovi();
        return false;
    }
    Dimentica();
    return true;
}

void ScartaRisultati()
{
    if (Aperto != nullptr)
        std::fclose(Aperto);
    Aperto = nullptr;
    Rimuovi();
}
