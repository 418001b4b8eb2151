#include "lettura.hpp"

#include "punteggio.hpp"
#include "sistema.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace
{

// Reads from the descriptor; at the end or on an error, says so in the input and returns 0.
std::size_t LeggiBlocco(Ingresso &in, char *blocco, std::size_t quanti)
{
    if (in.finita)
        return 0;
    const long letti = Leggi(in.descrittore, blocco, quanti);
    if (letti > 0)
        return static_cast<std::size_t>(letti);
    in.finita = true;
    if (letti < 0) {
        in.errore = true;
        in.motivo = errno;
    }
    return 0;
}

// Writes a code point in UTF-8.
void ScriviUtf8(char *&scritto, unsigned long punto)
{
    auto byte = [&scritto](unsigned long b) { *scritto++ = static_cast<char>(b); };
    if (punto < 0x80) {
        byte(punto);
    } else if (punto < 0x800) {
        byte(0xC0 | punto >> 6);
        byte(0x80 | (punto & 0x3F));
    } else if (punto < 0x10000) {
        byte(0xE0 | punto >> 12);
        byte(0x80 | (punto >> 6 & 0x3F));
        byte(0x80 | (punto & 0x3F));
    } else {
        byte(0xF0 | punto >> 18);
        byte(0x80 | (punto >> 12 & 0x3F));
        byte(0x80 | (punto >> 6 & 0x3F));
        byte(0x80 | (punto & 0x3F));
    }
}

constexpr unsigned long Sostituto = 0xFFFD;

unsigned long Unita(const Ingresso &in, std::size_t i)
{
    const unsigned long primo = in.grezzo[i], secondo = in.grezzo[i + 1];
    return in.codifica == Ingresso::Utf16LE ? primo | secondo << 8 : primo << 8 | secondo;
}

// The bits of eight raw bytes at p, as the machine reads them.
inline std::uint64_t OttoGrezzi(const unsigned char *p)
{
    std::uint64_t otto;
    std::memcpy(&otto, p, sizeof otto);
    return otto;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Sixteen ASCII units at a time from i, while sixteen are, on a machine that puts the first byte
// lowest; Basso is where a unit's low byte is. Four units read as one number, their high bytes
// zero, joined with themselves a byte lower, hold their low bytes in two pairs: one at the bottom,
// one half way up.
template <std::size_t Basso>
std::size_t Sedici(const unsigned char *grezzo, std::size_t i, std::size_t n,
                   std::uint64_t maschera, char *&q)
{
    auto quattro = [](std::uint64_t unita, char *scritto) {
        const std::uint64_t coppie = unita >> (8 * Basso) | unita >> (8 * Basso + 8);
        const auto prima = static_cast<std::uint16_t>(coppie),
                   seconda = static_cast<std::uint16_t>(coppie >> 32);
        std::memcpy(scritto, &prima, sizeof prima);
        std::memcpy(scritto + 2, &seconda, sizeof seconda);
    };
    for (; i + 32 <= n; i += 32, q += 16) {
        const std::uint64_t a = OttoGrezzi(grezzo + i), b = OttoGrezzi(grezzo + i + 8),
                            c = OttoGrezzi(grezzo + i + 16), d = OttoGrezzi(grezzo + i + 24);
        if (((a | b | c | d) & maschera) != 0)
            break;
        quattro(a, q);
        quattro(b, q + 4);
        quattro(c, q + 8);
        quattro(d, q + 12);
    }
    return i;
}
#endif

// Most of a class is ASCII: its units go over a byte each, from i on, many at a time while they
// are ASCII, each step looked at whole before any of it is written. Returns where they stop.
std::size_t Ascii(const Ingresso &in, std::size_t i, char *&scritto)
{
    const std::size_t alto = in.codifica == Ingresso::Utf16LE ? 1 : 0, basso = 1 - alto;
    const unsigned char *const grezzo = in.grezzo;
    const std::size_t n = in.attesa;
    // In each unit, the bits that are zero when it is ASCII, in the order of its bytes: the high
    // byte first, or the low byte first.
    static constexpr unsigned char bit[2][8] = {{0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80},
                                                {0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF}};
    const std::uint64_t maschera = OttoGrezzi(bit[alto]);
    char *q = scritto;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    i = basso == 0 ? Sedici<0>(grezzo, i, n, maschera, q) : Sedici<1>(grezzo, i, n, maschera, q);
#endif
    for (; i + 8 <= n && (OttoGrezzi(grezzo + i) & maschera) == 0; i += 8, q += 4)
        for (std::size_t k = 0; k < 4; ++k)
            q[k] = static_cast<char>(grezzo[i + 2 * k + basso]);
    for (; i + 1 < n && grezzo[i + alto] == 0 && grezzo[i + basso] < 0x80; i += 2)
        *q++ = static_cast<char>(grezzo[i + basso]);
    scritto = q;
    return i;
}

// Writes the unit at i, or the pair that starts there, and returns how many bytes it took: 0 when
// the pair may end in the next read.
std::size_t UnitaInUtf8(const Ingresso &in, std::size_t i, char *&scritto)
{
    const std::size_t n = in.attesa;
    const unsigned long u = Unita(in, i);
    if (u < 0xD800 || u >= 0xE000) {
        ScriviUtf8(scritto, u);
        return 2;
    }
    if (u >= 0xDC00) {
        ScriviUtf8(scritto, Sostituto);
        return 2;
    }
    if (i + 3 >= n && !in.finita)
        return 0;
    const unsigned long basso = i + 3 < n ? Unita(in, i + 2) : 0;
    if (basso >= 0xDC00 && basso < 0xE000) {
        ScriviUtf8(scritto, 0x10000 + ((u - 0xD800) << 10) + (basso - 0xDC00));
        return 4;
    }
    ScriviUtf8(scritto, Sostituto);
    return 2;
}

// Turns what UTF-16 is held into UTF-8 at scritto, all but a unit or a pair that the next read
// may end, and keeps that at the start.
void Utf16InUtf8(Ingresso &in, char *&scritto)
{
    const std::size_t n = in.attesa;
    std::size_t i = Ascii(in, 0, scritto);
    while (i + 1 < n) {
        const std::size_t presi = UnitaInUtf8(in, i, scritto);
        if (presi == 0)
            break;
        i = Ascii(in, i + presi, scritto);
    }
    if (in.finita && i < n) {
        ScriviUtf8(scritto, Sostituto); // an odd last byte
        i = n;
    }
    in.attesa = n - i;
    std::memmove(in.grezzo, in.grezzo + i, in.attesa);
}

// Turns the UTF-16 read so far into UTF-8 in testo, what is held first, so that a read that fails
// loses nothing that came before it. Returns false at the end of the input.
bool Converti(Ingresso &in)
{
    char *scritto = in.testo;
    Utf16InUtf8(in, scritto);
    while (scritto == in.testo) {
        if (in.finita)
            return false;
        in.attesa += LeggiBlocco(in, reinterpret_cast<char *>(in.grezzo) + in.attesa,
                                 sizeof in.grezzo - in.attesa);
        Utf16InUtf8(in, scritto);
    }
    in.inizio = 0;
    in.fine = static_cast<std::size_t>(scritto - in.testo);
    return true;
}

// Fills testo with what was read to decide the form, given again: from the stretches held, and
// from those set aside in riserva. Returns false on an error of riserva.
bool Ridai(Ingresso &in)
{
    std::size_t n = 0;
    while (n < sizeof in.testo && in.tratto < in.ritorno.size()) {
        Ingresso::Tratto &tratto = in.ritorno[in.tratto];
        if (tratto.riposti > 0) {
            const std::size_t chiesti = static_cast<std::size_t>(
                std::min<unsigned long long>(sizeof in.testo - n, tratto.riposti));
            const std::size_t letti = std::fread(in.testo + n, 1, chiesti, in.riserva);
            if (letti == 0) {
                in.errore = true;
                in.motivo = EIO;
                return false;
            }
            n += letti;
            tratto.riposti -= letti;
            continue;
        }
        const std::size_t quanti = std::min(sizeof in.testo - n, tratto.testo.size() - in.reso);
        std::memcpy(in.testo + n, tratto.testo.data() + in.reso, quanti);
        n += quanti;
        in.reso += quanti;
        if (in.reso == tratto.testo.size()) {
            in.reso = 0;
            if (--tratto.volte == 0)
                ++in.tratto;
        }
    }
    in.inizio = 0;
    in.fine = n;
    return true;
}

// Fills testo with the next text. Returns false at the end of the input or on an error.
bool Riempi(Ingresso &in)
{
    if (in.tratto < in.ritorno.size())
        return Ridai(in);
    if (!in.ritorno.empty()) {
        std::vector<Ingresso::Tratto>().swap(in.ritorno);
        in.tratto = in.reso = 0;
        if (in.riserva != nullptr)
            std::fclose(in.riserva);
        in.riserva = nullptr;
    }
    if (in.codifica != Ingresso::Byte)
        return Converti(in);
    in.inizio = 0;
    in.fine = LeggiBlocco(in, in.testo, sizeof in.testo);
    return in.fine > 0;
}

// ---------------------------------------------------------------------------------------------
// Rows. A row ends at LF, CR LF or a CR alone, except inside a quoted stretch, which may hold line
// ends. A list's row is a line; in a table, and while the form is not known, a row is framed by
// its quotes too, which open a stretch where the rule of each says. A row is cut from the block
// where it stands, and copied only when it runs past the block's end.

// The row being cut: where its text stands, in the block or, once it ran past the block's end, in
// propria.
struct Taglio {
    std::string &propria;
    char *testo = nullptr;
    std::size_t lunghezza = 0;
    bool fuori = false; // its text is in propria
    bool letta = false; // it took a byte, or ended
    bool aperta = false;
};

// Takes n bytes of the block into the row, and, while the form is not decided, into the copy.
inline void Avanza(Ingresso &in, std::size_t n)
{
    if (in.copia != nullptr)
        in.copia->append(in.testo + in.inizio, n);
    in.inizio += n;
    in.posizione += n;
}

// Takes the LF of a CR LF that ended the row before, when the block holds the byte after the CR.
inline void SaltaLF(Ingresso &in)
{
    if (in.saltaLF) {
        in.saltaLF = false;
        if (in.testo[in.inizio] == '\n')
            Avanza(in, 1);
    }
}

// Starts a row: takes the LF of a CR LF that ended the row before, and says where the row starts.
// Returns false when no text is left.
inline bool IniziaRiga(Ingresso &in)
{
    while (in.inizio == in.fine)
        if (!Riempi(in))
            return false;
    SaltaLF(in);
    in.riga = in.posizione;
    return true;
}

// The row ends at fine, a line end in the block; its text there runs from where the block is
// taken up to.
inline void Termina(Ingresso &in, Taglio &taglio, char *fine)
{
    char *const da = in.testo + in.inizio;
    const std::size_t n = static_cast<std::size_t>(fine - da);
    if (taglio.fuori) {
        taglio.propria.append(da, n);
        taglio.testo = taglio.propria.data();
        taglio.lunghezza = taglio.propria.size();
    } else {
        taglio.testo = da;
        taglio.lunghezza = n;
    }
    taglio.letta = true;
    in.saltaLF = *fine == '\r';
    Avanza(in, n + 1);
}

// The row runs to the block's end: what it has there goes to propria, before the block is filled
// again. Returns false when no text is left: then the row, if it took anything, ends there.
bool Trabocca(Ingresso &in, Taglio &taglio)
{
    if (!taglio.fuori) {
        taglio.propria.clear();
        taglio.fuori = true;
    }
    const std::size_t n = in.fine - in.inizio;
    taglio.propria.append(in.testo + in.inizio, n);
    taglio.letta = taglio.letta || n > 0;
    Avanza(in, n);
    if (Riempi(in))
        return true;
    taglio.testo = taglio.propria.data();
    taglio.lunghezza = taglio.propria.size();
    return false;
}

// The first byte from p below limite, or e. Most of a row is letters and digits, above it, so
// eight bytes are looked at together: a byte below limite borrows into its high bit.
char *PrimoSotto(char *p, char *e, unsigned char limite)
{
    constexpr std::uint64_t uno = 0x0101010101010101, alti = 0x8080808080808080;
    const std::uint64_t sotto = uno * limite;
    for (; e - p >= 8; p += 8) {
        std::uint64_t otto;
        std::memcpy(&otto, p, sizeof otto);
        if (((otto - sotto) & ~otto & alti) != 0)
            break;
    }
    while (p < e && static_cast<unsigned char>(*p) >= limite)
        ++p;
    return p;
}

// The first LF or CR from p, or e.
char *FineLinea(char *p, char *e)
{
    for (;; ++p) {
        p = PrimoSotto(p, e, '\r' + 1);
        if (p == e || *p == '\n' || *p == '\r')
            return p;
    }
}

// Eight bytes from p, the first in the lowest, on any machine.
inline std::uint64_t Otto(const char *p)
{
    std::uint64_t otto;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&otto, p, sizeof otto);
#else
    otto = 0;
    for (int i = 7; i >= 0; --i)
        otto = otto << 8 | static_cast<unsigned char>(p[i]);
#endif
    return otto;
}

// Which of eight bytes, the first in the lowest, is the first whose high bit is set in m.
inline std::size_t PrimoSegnato(std::uint64_t m)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(m)) / 8;
#else
    std::size_t i = 0;
    for (; (m & 0x80) == 0; m >>= 8)
        ++i;
    return i;
#endif
}

// The high bit of each of eight bytes that stops the search through a table's row: a LF, CR,
// quote or whitespace, all of them below the quote, or the separator, of which separatori holds
// eight. Each byte is tested on its own, with no borrow from the one before, so that all the stops
// of a word can be taken in turn.
inline std::uint64_t Arresti(std::uint64_t otto, std::uint64_t separatori)
{
    constexpr std::uint64_t bassi = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t sotto = 0x0101010101010101 * (0x80 - ('"' + 1));
    const std::uint64_t altro = otto ^ separatori;
    const std::uint64_t sopra = ((otto & bassi) + sotto) | otto;
    const std::uint64_t diverso = ((altro & bassi) + bassi) | altro;
    return ~(sopra & diverso) & ~bassi;
}

// The search through a table's row, which ends at the first LF, CR or quote, and splits the row
// at each separator on the way, all but the last cell.
struct Divisione {
    char *riga;
    char separatore;
    std::vector<Cella> &celle;
    std::size_t cella = 0; // where the cell that goes on starts
    // Whether a cell may start or end with whitespace: some came first in a cell, or right before
    // another stop.
    bool spazi = false;
};

// The bytes that end the search through a table's row: LF, CR and the quote.
struct Chiusure {
    bool byte[256];

    constexpr Chiusure() : byte()
    {
        for (int c = 0; c < 256; ++c)
            byte[c] = c == '\n' || c == '\r' || c == '"';
    }
};
constexpr Chiusure Chiude;

// Takes the stop at p, before e. Returns whether the row ends there.
inline bool Ferma(Divisione &d, const char *p, const char *e)
{
    const std::size_t i = static_cast<std::size_t>(p - d.riga);
    if (*p == d.separatore) {
        d.celle.push_back({d.cella, i});
        d.cella = i + 1;
        return false;
    }
    if (Chiude.byte[static_cast<unsigned char>(*p)])
        return true;
    d.spazi = d.spazi || i == d.cella || p + 1 == e || static_cast<unsigned char>(p[1]) <= '"' ||
              p[1] == d.separatore;
    return false;
}

// The first LF, CR or quote from the row's start to e, or e; the cells up to there go to celle,
// all but the last, which goes on there.
char *FineDivisa(Divisione &d, char *e)
{
    const std::uint64_t separatori =
        std::uint64_t{0x0101010101010101} * static_cast<unsigned char>(d.separatore);
    char *p = d.riga;
    d.celle.clear();
    for (; e - p >= 8; p += 8)
        for (std::uint64_t m = Arresti(Otto(p), separatori); m != 0; m &= m - 1)
            if (Ferma(d, p + PrimoSegnato(m), e))
                return p + PrimoSegnato(m);
    for (; p < e; ++p)
        if ((static_cast<unsigned char>(*p) <= '"' || *p == d.separatore) && Ferma(d, p, e))
            return p;
    return e;
}

// Cuts a list's row: a line.
bool TagliaLinea(Ingresso &in, Taglio &taglio)
{
    if (!IniziaRiga(in))
        return false;
    do {
        char *const fine = FineLinea(in.testo + in.inizio, in.testo + in.fine);
        if (fine < in.testo + in.fine) {
            Termina(in, taglio, fine);
            return true;
        }
    } while (Trabocca(in, taglio));
    return taglio.letta && !in.errore;
}

// Where a row's quoted stretches stand, as its bytes come: whether one is open, and whether the
// last byte in it was a quote, which closes it unless another quote follows.
struct Virgolettato {
    bool dentro = false, chiusa = false;
};

// The first line end from p that stands outside quotes, or e. apre says, of each byte outside
// quotes, whether it opens a quoted stretch.
template <class Apre> char *FineVirgolettata(char *p, char *e, Virgolettato &stato, Apre &apre)
{
    for (; p < e; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (stato.dentro) {
            if (!stato.chiusa) {
                stato.chiusa = c == '"';
                continue;
            }
            stato.chiusa = false;
            if (c == '"')
                continue; // "" is one quote
            stato.dentro = false;
        }
        if (c == '\n' || c == '\r')
            return p;
        stato.dentro = apre(c);
    }
    return e;
}

// Cuts a row framed by its quotes, from the block's start: apre says where a quote opens a
// stretch. aperta says that a quote was never closed, so that the row ran to the end of the input.
template <class Apre> bool TagliaVirgolettata(Ingresso &in, Taglio &taglio, Apre apre)
{
    Virgolettato stato;
    do {
        char *const fine = FineVirgolettata(in.testo + in.inizio, in.testo + in.fine, stato, apre);
        if (fine < in.testo + in.fine) {
            Termina(in, taglio, fine);
            return true;
        }
    } while (Trabocca(in, taglio));
    taglio.aperta = stato.dentro && !stato.chiusa;
    return taglio.letta && !in.errore;
}

// In a table, a quote opens a stretch as the first character of a cell other than whitespace.
struct InizioCella {
    unsigned char separatore;
    bool inizio = true;

    bool operator()(unsigned char c)
    {
        if (c == separatore) {
            inizio = true;
            return false;
        }
        if (!inizio || Spazio(c))
            return false;
        inizio = false;
        return c == '"';
    }
};

// While the form is not known, a quote opens a stretch at the row's start or after whitespace, ;
// or ,. The row's start is a place, not a byte: a NUL before a quote opens nothing.
struct DopoSpazio {
    bool primo = true;
    unsigned char prima = ' '; // the row's character before this one, outside quotes

    bool operator()(unsigned char c)
    {
        const bool apre = c == '"' && (primo || Spazio(prima) || prima == ';' || prima == ',');
        prima = c;
        primo = false;
        return apre;
    }
};

// Whitespace at the start and the end of a cell is dropped.
Cella Spoglia(const char *testo, std::size_t da, std::size_t a)
{
    while (da < a && Spazio(static_cast<unsigned char>(testo[da])))
        ++da;
    while (a > da && Spazio(static_cast<unsigned char>(testo[a - 1])))
        --a;
    return {da, a};
}

// Ends the split of a row that holds no quote, whose cells but the last were found with its end.
void CelleDivise(Riga &riga, const Divisione &divisione, std::size_t lunghezza)
{
    riga.virgolette = false;
    riga.aperta = false;
    riga.celle.push_back({divisione.cella, lunghezza});
    if (divisione.spazi)
        for (Cella &cella : riga.celle)
            cella = Spoglia(divisione.riga, cella.inizio, cella.fine);
    riga.testo = std::string_view(divisione.riga, lunghezza);
}

// Cuts a table's row framed by its quotes.
bool TagliaTabella(Ingresso &in, char separatore, Taglio &taglio)
{
    return IniziaRiga(in) &&
           TagliaVirgolettata(in, taglio, InizioCella{static_cast<unsigned char>(separatore)});
}

// Cuts a table's row as most are: it starts in the block, holds no quote and ends there, and no
// copy of it is kept; its cells are found with its end. Returns false, having taken no byte of
// the row, for any other row, which TagliaTabella cuts.
bool TagliaComune(Ingresso &in, char separatore, Riga &riga)
{
    if (in.inizio == in.fine || in.copia != nullptr)
        return false;
    SaltaLF(in);
    char *const e = in.testo + in.fine;
    Divisione divisione{in.testo + in.inizio, separatore, riga.celle};
    char *const fine = FineDivisa(divisione, e);
    if (fine == e || *fine == '"')
        return false;
    const std::size_t lunghezza = static_cast<std::size_t>(fine - divisione.riga);
    in.saltaLF = *fine == '\r';
    in.riga = in.posizione;
    in.inizio += lunghezza + 1;
    in.posizione += lunghezza + 1;
    CelleDivise(riga, divisione, lunghezza);
    return true;
}

// Cuts a row while the form is not known.
bool TagliaIndecisa(Ingresso &in, Taglio &taglio)
{
    return IniziaRiga(in) && TagliaVirgolettata(in, taglio, DopoSpazio{});
}

// Whether a row holds anything but whitespace, separators and quotes.
bool HaTesto(std::string_view riga)
{
    return std::any_of(riga.begin(), riga.end(), [](char c) {
        return !Spazio(static_cast<unsigned char>(c)) && c != ';' && c != ',' && c != '"';
    });
}

// The form that a row gives, looking only outside its quoted stretches, unless a quote was never
// closed: then it hides nothing.
Forma FormaDi(std::string_view riga, bool virgolette)
{
    bool punto_e_virgola = false, tabulazione = false, virgola = false, dentro = false;
    for (std::size_t i = 0; i < riga.size(); ++i) {
        const char c = riga[i];
        if (dentro) {
            if (c == '"' && i + 1 < riga.size() && riga[i + 1] == '"')
                ++i; // "" is one quote
            else if (c == '"')
                dentro = false;
            continue;
        }
        const char prima = i > 0 ? riga[i - 1] : ' ';
        if (virgolette && c == '"' && (Spazio(prima) || prima == ';' || prima == ','))
            dentro = true;
        punto_e_virgola = punto_e_virgola || c == ';';
        tabulazione = tabulazione || c == '\t';
        if (c == ',' && !(i > 0 && Cifra(riga[i - 1]) && i + 1 < riga.size() && Cifra(riga[i + 1])))
            virgola = true;
    }
    if (punto_e_virgola)
        return {true, ';'};
    if (tabulazione)
        return {true, '\t'};
    if (virgola)
        return {true, ','};
    return {};
}

// Copies the quoted stretch that starts at testo[i] back to testo[scritti], without its quotes and
// with "" as one quote, and leaves i after the closing quote, or at the end.
void Virgolette(char *testo, std::size_t lunghezza, std::size_t &i, std::size_t &scritti)
{
    for (++i; i < lunghezza; ++i) {
        if (testo[i] == '"') {
            if (i + 1 == lunghezza || testo[i + 1] != '"') {
                ++i;
                return;
            }
            ++i;
        }
        testo[scritti++] = testo[i];
    }
}

// A cell whose first character other than whitespace, from i, is a quote is quoted: its stretch
// is written back at scritti without its quotes.
void CellaVirgolettata(char *testo, std::size_t lunghezza, char separatore, std::size_t &i,
                       std::size_t &scritti)
{
    std::size_t j = i;
    while (j < lunghezza && Spazio(static_cast<unsigned char>(testo[j])) && testo[j] != separatore)
        ++j;
    if (j < lunghezza && testo[j] == '"') {
        i = j;
        Virgolette(testo, lunghezza, i, scritti);
    }
}

// Splits a table's row at each separator, so that every cell keeps its column. A cell whose first
// character other than whitespace is a quote is quoted up to the closing quote, with "" for one
// quote; what follows the closing quote belongs to the cell too. Until a quoted cell, the cells
// stay where they are; after one, they are written back over its quotes.
void Celle(Riga &riga, char *testo, std::size_t lunghezza, char separatore)
{
    riga.virgolette = std::memchr(testo, '"', lunghezza) != nullptr;
    riga.celle.clear();
    std::size_t i = 0, scritti = 0;
    for (;;) {
        const std::size_t inizio = scritti;
        if (riga.virgolette)
            CellaVirgolettata(testo, lunghezza, separatore, i, scritti);
        std::size_t fine = i;
        while (fine < lunghezza && testo[fine] != separatore)
            ++fine;
        if (scritti != i)
            std::memmove(testo + scritti, testo + i, fine - i);
        scritti += fine - i;
        i = fine;
        riga.celle.push_back(Spoglia(testo, inizio, scritti));
        if (i == lunghezza)
            break;
        testo[scritti++] = testo[i++]; // the separator
    }
    riga.testo = std::string_view(testo, scritti);
}

// What a byte is to a list's line: part of a field; whitespace, which separates; ; or a tab, which
// separate and make the line separated; a comma, which separates unless it stands between two
// digits; or a NUL, part of a field unless it is the byte after the line.
enum Ruolo : unsigned char { Parte, Bianco, Segno, Virgola, Nullo };

struct Ruoli {
    Ruolo byte[256];

    constexpr Ruoli() : byte()
    {
        for (int c = 0; c < 256; ++c)
            byte[c] = c == 0                                 ? Nullo
                      : c == ','                             ? Virgola
                      : c == ';' || c == '\t'                ? Segno
                      : c == ' ' || (c >= '\t' && c <= '\r') ? Bianco
                                                             : Parte;
    }
};
constexpr Ruoli RuoloDi;

inline Ruolo Di(const char *p)
{
    return RuoloDi.byte[static_cast<unsigned char>(*p)];
}

// Whether the comma at p, in the line from testo to e, stands between two digits. The fields are
// written back over the line only behind the byte looked at, so its neighbours are the line's own.
inline bool Decimale(const char *testo, const char *e, const char *p)
{
    return p != testo && p + 1 != e && Cifra(p[-1]) && Cifra(p[1]);
}

// Whether the byte at p, in the line from testo to e, separates the fields around it.
inline bool Separa(const char *testo, const char *e, const char *p)
{
    const Ruolo ruolo = Di(p);
    return ruolo != Parte && ruolo != Nullo && (ruolo != Virgola || !Decimale(testo, e, p));
}

// The end of a list's field that goes on at p: the first byte that separates, or e. The byte after
// the line is a line end in the block or the NUL after a row's own text, so it stops the search
// without a test of the end at each byte.
const char *FineCampo(const char *testo, const char *e, const char *p)
{
    for (;; ++p) {
        while (Di(p) == Parte)
            ++p;
        if (p >= e)
            return e;
        if (Separa(testo, e, p))
            return p;
    }
}

// Past the bytes that separate a list's fields from p, where one does or the line ends: the next
// field's start, or e. separata says whether one of them was more than whitespace.
const char *Separatori(const char *testo, const char *e, const char *p, bool &separata)
{
    if (p == e)
        return e;
    do
        separata = separata || Di(p) != Bianco;
    while (++p < e && Separa(testo, e, p));
    return p;
}

// Splits a line of a list into its fields, as a person types them: separated by whitespace,
// semicolons and commas, except a comma between two digits, which is a decimal comma. A field that
// starts with a quote takes everything up to the closing quote as it is, with "" for one quote.
// Empty fields vanish. The fields are written one space apart, so that those before the last, the
// name, stand together; most lines have them so already, and are only read. Whether the line holds
// a separator other than whitespace, outside quotes, is said too.
void Campi(Riga &riga, char *testo, std::size_t lunghezza)
{
    std::vector<Cella> &celle = riga.celle;
    celle.clear();
    bool separata = false;
    const char *const e = testo + lunghezza;
    const char *p =
        testo < e && Separa(testo, e, testo) ? Separatori(testo, e, testo, separata) : testo;
    char *q = testo; // where the field is written; past testo once one is
    while (p != e) {
        const std::size_t inizio = static_cast<std::size_t>(q - testo);
        if (*p == '"') {
            std::size_t i = static_cast<std::size_t>(p - testo), scritti = inizio;
            Virgolette(testo, lunghezza, i, scritti);
            p = testo + i;
            q = testo + scritti;
        }
        const char *const fine = FineCampo(testo, e, p);
        if (q != p)
            std::memmove(q, p, static_cast<std::size_t>(fine - p));
        q += fine - p;
        const std::size_t scritti = static_cast<std::size_t>(q - testo);
        if (scritti != inizio)
            celle.emplace_back() = {inizio, scritti};
        else
            q -= q != testo; // the space written before it
        p = Separatori(testo, e, fine, separata);
        if (p != e && q != testo)
            *q++ = ' ';
    }
    riga.testo = std::string_view(testo, static_cast<std::size_t>(q - testo));
    riga.separata = separata;
}

// Whether a row with text decides the form, and which: a separator makes a table, and a line of
// two fields or more whose last holds a digit a list. A title, whose last field holds no digit
// (Verifica di matematica, Nome Punti), and a row of one field decide nothing.
bool Decide(std::string_view riga, bool virgolette, Forma &forma, Riga &campi)
{
    const Forma trovata = FormaDi(riga, virgolette);
    if (trovata.tabella) {
        forma.tabella = true;
        forma.separatore = trovata.separatore;
        return true;
    }
    campi.propria.assign(riga.data(), riga.size());
    Campi(campi, campi.propria.data(), campi.propria.size());
    if (campi.celle.size() < 2)
        return false;
    const std::string_view ultimo = campi[campi.celle.size() - 1];
    return std::any_of(ultimo.begin(), ultimo.end(), [](char c) { return Cifra(c); });
}

// Where, in a row, the first of its lines that decides the form starts; npos when none does.
std::size_t LineaDecisiva(std::string_view riga, bool virgolette, Forma &forma, Riga &campi)
{
    for (std::size_t da = 0; da < riga.size();) {
        const std::size_t fine = std::min(riga.find_first_of("\r\n", da), riga.size());
        const std::string_view linea = riga.substr(da, fine - da);
        if (HaTesto(linea) && Decide(linea, virgolette, forma, campi))
            return da;
        da = fine + 1;
    }
    return std::string_view::npos;
}

enum class Esame { No, Si, Forse };

// Whether an input with no byte-order mark is UTF-16 in the given byte order: its first row that
// holds anything, past the units that end lines, has a zero in every unit's high byte and none in
// its low byte, over at least 4 bytes and no more than its first 64. Forse: more bytes could
// tell, and the input has not ended.
Esame Utf16Senza(std::string_view testo, bool piccolo, bool finito)
{
    auto unita = [testo, piccolo](std::size_t i) -> unsigned {
        const unsigned primo = static_cast<unsigned char>(testo[i]),
                       secondo = static_cast<unsigned char>(testo[i + 1]);
        return piccolo ? primo | secondo << 8 : primo << 8 | secondo;
    };
    auto aCapo = [](unsigned u) { return u == '\n' || u == '\r'; };
    std::size_t i = 0;
    while (i + 1 < testo.size() && aCapo(unita(i)))
        i += 2;
    const std::size_t da = i;
    for (; i + 1 < testo.size() && i - da < 64 && !aCapo(unita(i)); i += 2)
        if (unita(i) == 0 || unita(i) > 0xFF)
            return Esame::No;
    if (!finito && i - da < 64 && i + 1 >= testo.size())
        return Esame::Forse;
    return i - da >= 4 ? Esame::Si : Esame::No;
}

// Whether more bytes could change what the start of the input says: a byte-order mark, the
// signature of a spreadsheet's own file, or UTF-16 without a mark.
bool DaLeggere(std::string_view inizio)
{
    auto parte = [](std::string_view da, std::string_view segno) {
        return da.size() < segno.size() && segno.substr(0, da.size()) == da;
    };
    if (parte(inizio, "\xEF\xBB\xBF") || parte(inizio, "\xFF\xFE") || parte(inizio, "\xFE\xFF"))
        return true;
    const bool bom8 = inizio.substr(0, 3) == "\xEF\xBB\xBF";
    const std::string_view dopo = bom8 ? inizio.substr(3) : inizio;
    if (parte(dopo, "PK\x03\x04") || parte(dopo, "\xD0\xCF\x11\xE0"))
        return true;
    if (bom8 || inizio.substr(0, 2) == "\xFF\xFE" || inizio.substr(0, 2) == "\xFE\xFF")
        return false;
    return Utf16Senza(inizio, true, false) == Esame::Forse ||
           Utf16Senza(inizio, false, false) == Esame::Forse;
}

// How much of what is given again is held before the rest goes to a temporary file.
constexpr std::size_t Riservabile = 1 << 20;

// What was read to decide the form, kept to be given again from anything but a file: stretches of
// text, in which a row with no text that repeats the one before it is counted rather than held
// again.
struct DaRidare {
    std::string crudo; // what the row being read took
    std::vector<Ingresso::Tratto> tratti;
    std::size_t ultima = 0;   // the size of the last row at the end of the last stretch
    bool ultimaVuota = false; // and whether it held no text
};

// Whether the row in crudo, which holds no text, repeats the one before it; then it is counted.
bool Ripete(DaRidare &copia)
{
    if (copia.tratti.empty())
        return false;
    Ingresso::Tratto &tratto = copia.tratti.back();
    const std::string &crudo = copia.crudo;
    if (tratto.volte > 1 && tratto.testo == crudo) {
        ++tratto.volte;
        return true;
    }
    const std::size_t ultima = copia.ultima;
    if (tratto.volte > 1 || !copia.ultimaVuota || ultima != crudo.size() ||
        tratto.testo.size() < ultima ||
        tratto.testo.compare(tratto.testo.size() - ultima, ultima, crudo) != 0)
        return false;
    tratto.testo.resize(tratto.testo.size() - ultima);
    if (tratto.testo.empty() && tratto.riposti == 0)
        tratto = {crudo, 2};
    else
        copia.tratti.push_back({crudo, 2});
    return true;
}

// Rows with no text that differ from one another, before the first with text, are set aside in a
// file rather than held, however many there are.
void Riponi(Ingresso &in, DaRidare &copia)
{
    Ingresso::Tratto &tratto = copia.tratti.back();
    if (tratto.testo.size() < Riservabile || in.errore)
        return;
    if (in.riserva == nullptr)
        in.riserva = FileTemporaneo();
    if (in.riserva == nullptr)
        return;
    if (std::fwrite(tratto.testo.data(), 1, tratto.testo.size(), in.riserva) !=
        tratto.testo.size()) {
        in.errore = true;
        in.motivo = errno;
        return;
    }
    tratto.riposti += tratto.testo.size();
    tratto.testo.clear();
    copia.ultimaVuota = false;
}

// Keeps what the row just read took.
void Conserva(Ingresso &in, DaRidare &copia, bool vuota)
{
    if (copia.crudo.empty())
        return;
    if (vuota && Ripete(copia)) {
        copia.crudo.clear();
        return;
    }
    if (copia.tratti.empty() || copia.tratti.back().volte > 1)
        copia.tratti.push_back({std::string(), 1});
    copia.tratti.back().testo += copia.crudo;
    copia.ultima = copia.crudo.size();
    copia.ultimaVuota = vuota;
    copia.crudo.clear();
    Riponi(in, copia);
}

// Reads rows up to the one that decides the form, and decides it; what each row took is kept in
// copia, when there is one.
void Cerca(Ingresso &in, Forma &forma, DaRidare *copia)
{
    std::string propria;
    Riga campi;
    for (;;) {
        Taglio taglio{propria};
        if (!TagliaIndecisa(in, taglio))
            return;
        const std::string_view riga(taglio.testo, taglio.lunghezza);
        if (taglio.aperta) {
            // A quote that is never closed hides nothing: what it ran over is lines like any
            // other, and the first of them that decides the form decides it.
            const std::size_t da = LineaDecisiva(riga, false, forma, campi);
            if (da != std::string_view::npos)
                forma.decisa = in.riga + da;
            return;
        }
        const bool testo = HaTesto(riga);
        if (testo && Decide(riga, true, forma, campi)) {
            forma.decisa = in.riga;
            // A list's row is a line, so a quote that ran over line ends while deciding hides no
            // line from it: the first of those lines that decides is the deciding row.
            if (!forma.tabella) {
                const std::size_t da = LineaDecisiva(riga, true, forma, campi);
                if (da != std::string_view::npos)
                    forma.decisa = in.riga + da;
            }
            return;
        }
        if (copia != nullptr)
            Conserva(in, *copia, !testo);
    }
}

// A file is read again from where it started, its start asked again.
bool Rileggi(Ingresso &in)
{
    const long long partenza = in.partenza;
    in.inizio = in.fine = in.attesa = 0;
    in.codifica = Ingresso::Byte;
    in.bom = in.finita = in.saltaLF = false;
    if (!Riposiziona(in.descrittore, partenza)) {
        in.errore = true;
        in.motivo = errno;
        return false;
    }
    Inizia(in, in.descrittore);
    return !in.errore;
}

// Anything else is given again from the copy of what the rows took, and of the text read after
// them.
bool PreparaRitorno(Ingresso &in, DaRidare &copia)
{
    copia.crudo.assign(in.testo + in.inizio, in.fine - in.inizio);
    Conserva(in, copia, false);
    if (in.riserva != nullptr &&
        (std::fflush(in.riserva) != 0 || std::fseek(in.riserva, 0, SEEK_SET) != 0)) {
        in.errore = true;
        in.motivo = errno;
    }
    if (in.errore)
        return false;
    in.ritorno = std::move(copia.tratti);
    in.tratto = in.reso = 0;
    in.inizio = in.fine = 0;
    in.saltaLF = false;
    return true;
}

// Counts a row that was cut, and says whether it starts before the row that decided the form.
inline void Conta(const Ingresso &in, const Forma &forma, Riga &riga)
{
    ++riga.numero;
    riga.precede = in.riga < forma.decisa;
}

// Cuts the next row, by the rule of the form, and splits it.
bool Taglia(Ingresso &in, const Forma &forma, Riga &riga)
{
    Taglio taglio{riga.propria};
    const bool letta =
        forma.tabella ? TagliaTabella(in, forma.separatore, taglio) : TagliaLinea(in, taglio);
    riga.aperta = taglio.aperta;
    if (!letta)
        return false;
    Conta(in, forma, riga);
    if (!forma.tabella)
        Campi(riga, taglio.testo, taglio.lunghezza);
    else
        Celle(riga, taglio.testo, taglio.lunghezza, forma.separatore);
    return true;
}

} // namespace

void Inizia(Ingresso &in, int descrittore)
{
    in.descrittore = descrittore;
    in.partenza = Posizione(descrittore);
    // However a pipe delivers the first bytes, they are read until they tell. No more than what
    // the UTF-16 block holds, in case they say UTF-16.
    std::size_t n = 0;
    while (n < sizeof in.grezzo && DaLeggere(std::string_view(in.testo, n))) {
        const std::size_t letti = LeggiBlocco(in, in.testo + n, sizeof in.grezzo - n);
        if (letti == 0)
            break;
        n += letti;
    }
    in.fine = n;
    const std::string_view inizio(in.testo, n);
    auto utf16 = [&in, n](std::size_t da, bool piccolo) {
        in.bom = true;
        in.codifica = piccolo ? Ingresso::Utf16LE : Ingresso::Utf16BE;
        in.attesa = n - da;
        std::memcpy(in.grezzo, in.testo + da, in.attesa);
        in.inizio = in.fine = 0;
    };
    if (inizio.substr(0, 3) == "\xEF\xBB\xBF") {
        in.bom = true;
        in.inizio = 3;
    } else if (inizio.substr(0, 2) == "\xFF\xFE" || inizio.substr(0, 2) == "\xFE\xFF") {
        utf16(2, inizio[0] == '\xFF');
    } else if (Utf16Senza(inizio, true, true) == Esame::Si) {
        utf16(0, true);
    } else if (Utf16Senza(inizio, false, true) == Esame::Si) {
        utf16(0, false);
    }
}

bool Foglio(const Ingresso &in)
{
    const std::string_view inizio(in.testo + in.inizio, in.fine - in.inizio);
    return in.codifica == Ingresso::Byte &&
           (inizio.substr(0, 4) == "PK\x03\x04" || inizio.substr(0, 4) == "\xD0\xCF\x11\xE0");
}

bool Decidi(Ingresso &in, Forma &forma)
{
    // What is read to decide is read again: from a file, by going back to where it started, and
    // from anything else from a copy of what the rows took.
    DaRidare copia;
    const bool indietro = in.partenza >= 0;
    in.copia = indietro ? nullptr : &copia.crudo;
    Cerca(in, forma, indietro ? nullptr : &copia);
    Conserva(in, copia, false);
    in.copia = nullptr;
    if (in.errore)
        return false;
    in.posizione = 0;
    return indietro ? Rileggi(in) : PreparaRitorno(in, copia);
}

bool LeggiRiga(Ingresso &in, const Forma &forma, Riga &riga)
{
    if (forma.tabella && TagliaComune(in, forma.separatore, riga)) {
        Conta(in, forma, riga);
        return true;
    }
    return Taglia(in, forma, riga);
}

void Trattieni(Riga &riga)
{
    if (riga.testo.data() == riga.propria.data())
        return;
    riga.propria.assign(riga.testo.data(), riga.testo.size());
    riga.testo = riga.propria;
}
