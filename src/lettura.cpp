#include "lettura.hpp"

#include "punteggio.hpp"
#include "sistema.hpp"

#include <algorithm>
#include <cerrno>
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

void Utf8(char *&scritto, unsigned long punto)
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

// Turns the UTF-16 read so far into UTF-8 in testo, what is held first, so that a read that fails
// loses nothing that came before it. Returns false at the end of the input.
bool Converti(Ingresso &in)
{
    char *scritto = in.testo;
    for (bool leggi = false; scritto == in.testo; leggi = true) {
        if (leggi) {
            if (in.finita)
                return false;
            in.attesa += LeggiBlocco(in, reinterpret_cast<char *>(in.grezzo) + in.attesa,
                                     sizeof in.grezzo - in.attesa);
        }
        const std::size_t n = in.attesa;
        auto unita = [&in](std::size_t i) -> unsigned long {
            const unsigned long primo = in.grezzo[i], secondo = in.grezzo[i + 1];
            return in.codifica == Ingresso::Utf16LE ? primo | secondo << 8 : primo << 8 | secondo;
        };
        std::size_t i = 0;
        while (i + 1 < n) {
            const unsigned long u = unita(i);
            if (u >= 0xD800 && u < 0xDC00) {
                if (i + 3 >= n && !in.finita)
                    break; // the pair may end in the next read
                const unsigned long basso = i + 3 < n ? unita(i + 2) : 0;
                if (basso >= 0xDC00 && basso < 0xE000) {
                    Utf8(scritto, 0x10000 + ((u - 0xD800) << 10) + (basso - 0xDC00));
                    i += 4;
                    continue;
                }
                Utf8(scritto, Sostituto);
            } else {
                Utf8(scritto, u >= 0xDC00 && u < 0xE000 ? Sostituto : u);
            }
            i += 2;
        }
        if (in.finita && i < n) {
            Utf8(scritto, Sostituto); // an odd last byte
            i = n;
        }
        in.attesa = n - i;
        std::memmove(in.grezzo, in.grezzo + i, in.attesa);
    }
    in.inizio = 0;
    in.fine = static_cast<std::size_t>(scritto - in.testo);
    return true;
}

// Fills testo with the next text. Returns false at the end of the input or on an error.
bool Riempi(Ingresso &in)
{
    if (in.tratto < in.ritorno.size()) {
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
// ends. Where a quote opens such a stretch depends on what the input is known to be.

enum class Regola {
    Decisione, // not yet known: a quote opens at the row's start or after whitespace, ; or ,
    Elenco,    // a list: a row is a line
    Tabella,   // a table: a quote opens as the first character of a cell other than whitespace
};

// Reads the next row into riga, without the line end that ends it, and says in in.riga where it
// starts. aperta says that a quote was never closed, so that the row ran to the end of the input.
// Returns false when no row is left, or when the input failed.
template <Regola regola> bool Prendi(Ingresso &in, char separatore, std::string &riga, bool &aperta)
{
    riga.clear();
    aperta = false;
    bool letta = false, virgolette = false, chiusa = false, inizioCella = true, primo = true;
    unsigned char prima = ' '; // the row's character before this one, outside quotes
    for (bool inizio = true;; inizio = false) {
        if (in.inizio == in.fine && !Riempi(in)) {
            aperta = virgolette && !chiusa;
            return letta && !in.errore;
        }
        const char *const blocco = in.testo + in.inizio;
        const char *p = blocco, *const e = in.testo + in.fine;
        if (in.saltaLF) {
            in.saltaLF = false;
            if (*p == '\n')
                ++p;
        }
        if (inizio)
            in.riga = in.posizione + static_cast<std::size_t>(p - blocco);
        const char *const da = p;
        bool finita = false;
        // Most rows hold no quote and end in this block: their end is found at memchr's pace.
        if (regola != Regola::Decisione && !virgolette) {
            const char *fine =
                static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            if (fine == nullptr)
                fine = e;
            if (const void *cr = std::memchr(p, '\r', static_cast<std::size_t>(fine - p)))
                fine = static_cast<const char *>(cr);
            if (fine < e && (regola == Regola::Elenco ||
                             std::memchr(p, '"', static_cast<std::size_t>(fine - p)) == nullptr)) {
                p = fine;
                in.saltaLF = *p == '\r';
                finita = true;
            }
        }
        for (; !finita && p < e; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (virgolette) {
                if (!chiusa) {
                    chiusa = c == '"';
                    continue;
                }
                chiusa = false;
                if (c == '"')
                    continue; // "" is one quote
                virgolette = false;
            }
            if (c == '\n' || c == '\r') {
                in.saltaLF = c == '\r';
                finita = true;
                break;
            }
            if (regola == Regola::Tabella) {
                if (c == static_cast<unsigned char>(separatore)) {
                    inizioCella = true;
                } else if (inizioCella && !Spazio(c)) {
                    inizioCella = false;
                    virgolette = c == '"';
                }
            } else if (regola == Regola::Decisione) {
                // The row's start is a place, not a byte: a NUL before a quote opens nothing.
                if (c == '"' && (primo || Spazio(prima) || prima == ';' || prima == ','))
                    virgolette = true;
                prima = c;
                primo = false;
            }
        }
        letta = letta || p > da || finita;
        riga.append(da, static_cast<std::size_t>(p - da));
        const char *const preso = finita ? p + 1 : p;
        if (in.copia != nullptr)
            in.copia->append(blocco, static_cast<std::size_t>(preso - blocco));
        in.inizio += static_cast<std::size_t>(preso - blocco);
        in.posizione += static_cast<std::size_t>(preso - blocco);
        if (finita)
            return true;
    }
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

// Splits a table's row at each separator, so that every cell keeps its column. A cell whose first
// character other than whitespace is a quote is quoted up to the closing quote, with "" for one
// quote; what follows the closing quote belongs to the cell too. Whitespace at the start and the
// end of each cell is dropped.
void Celle(Riga &riga, char separatore)
{
    char *const testo = riga.testo.data();
    const std::size_t lunghezza = riga.testo.size();
    riga.virgolette = std::memchr(testo, '"', lunghezza) != nullptr;
    if (!riga.virgolette) {
        // Without quotes, each cell is what lies between two separators, and stays in place.
        // The cells of the row before are written over.
        std::size_t quante = 0;
        for (std::size_t i = 0;; ++i) {
            std::size_t da = i;
            while (i < lunghezza && testo[i] != separatore)
                ++i;
            std::size_t a = i;
            while (da < a && Spazio(static_cast<unsigned char>(testo[da])))
                ++da;
            while (a > da && Spazio(static_cast<unsigned char>(testo[a - 1])))
                --a;
            if (quante < riga.celle.size())
                riga.celle[quante] = {da, a};
            else
                riga.celle.push_back({da, a});
            ++quante;
            if (i == lunghezza)
                break;
        }
        riga.celle.resize(quante);
        return;
    }
    riga.celle.clear();
    std::size_t i = 0, scritti = 0;
    for (;;) {
        while (i < lunghezza && Spazio(static_cast<unsigned char>(testo[i])) &&
               testo[i] != separatore)
            ++i;
        const std::size_t inizio = scritti;
        if (i < lunghezza && testo[i] == '"') {
            Virgolette(testo, lunghezza, i, scritti);
        }
        for (; i < lunghezza && testo[i] != separatore; ++i)
            testo[scritti++] = testo[i];
        std::size_t da = inizio, a = scritti;
        while (da < a && Spazio(static_cast<unsigned char>(testo[da])))
            ++da;
        while (a > da && Spazio(static_cast<unsigned char>(testo[a - 1])))
            --a;
        riga.celle.push_back({da, a});
        if (i == lunghezza)
            break;
        ++i; // the separator
    }
    riga.testo.resize(scritti);
}

// Splits a line of a list into its fields, as a person types them: separated by whitespace,
// semicolons and commas, except a comma between two digits, which is a decimal comma. A field that
// starts with a quote takes everything up to the closing quote as it is, with "" for one quote.
// Empty fields vanish. The fields are written one space apart, so that those before the last, the
// name, stand together. Whether the line holds a separator other than whitespace, outside quotes,
// is said too.
void Campi(Riga &riga)
{
    riga.celle.clear();
    bool separata = false;
    char *const testo = riga.testo.data();
    const std::size_t lunghezza = riga.testo.size();
    // Where the fields have caught up with the line, they hold its own bytes, or a space for a
    // separator, so the byte before a comma is still a digit exactly when it was one in the line.
    auto separa = [testo, lunghezza](std::size_t i) {
        const char c = testo[i];
        if (c == ',')
            return i == 0 || i + 1 == lunghezza || !Cifra(testo[i - 1]) || !Cifra(testo[i + 1]);
        return c == ';' || Spazio(static_cast<unsigned char>(c));
    };
    std::size_t i = 0, scritti = 0;
    for (;;) {
        for (; i < lunghezza && separa(i); ++i)
            separata =
                separata || !Spazio(static_cast<unsigned char>(testo[i])) || testo[i] == '\t';
        if (i == lunghezza)
            break;
        const std::size_t prima = scritti;
        if (!riga.celle.empty())
            testo[scritti++] = ' ';
        const std::size_t inizio = scritti;
        if (testo[i] == '"') {
            Virgolette(testo, lunghezza, i, scritti);
        }
        for (; i < lunghezza && !separa(i); ++i)
            testo[scritti++] = testo[i];
        if (scritti > inizio)
            riga.celle.push_back({inizio, scritti});
        else
            scritti = prima;
    }
    riga.testo.resize(scritti);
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
    campi.testo.assign(riga.data(), riga.size());
    Campi(campi);
    if (campi.celle.size() < 2)
        return false;
    const std::string_view ultimo = campi[campi.celle.size() - 1];
    return std::any_of(ultimo.begin(), ultimo.end(), [](char c) { return Cifra(c); });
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

// How much of what is given again is held before the rest goes to a temporary file.
constexpr std::size_t Riservabile = 1 << 20;

bool Decidi(Ingresso &in, Forma &forma)
{
    // What is read to decide is read again: from a file, by going back to where it started, and
    // from anything else from a copy of what the rows took, in which a row with no text that
    // repeats the one before it is counted rather than held again.
    std::string crudo, riga;
    Riga campi;
    const bool indietro = in.partenza >= 0;
    in.copia = indietro ? nullptr : &crudo;
    std::vector<Ingresso::Tratto> copia;
    std::size_t ultima = 0;   // the size of the last row at the end of the last stretch
    bool ultimaVuota = false; // and whether it held no text
    auto conserva = [&](bool vuota) {
        if (crudo.empty())
            return;
        if (vuota && !copia.empty()) {
            Ingresso::Tratto &tratto = copia.back();
            if (tratto.volte > 1 && tratto.testo == crudo) {
                ++tratto.volte;
                crudo.clear();
                return;
            }
            if (tratto.volte == 1 && ultimaVuota && ultima == crudo.size() &&
                tratto.testo.size() >= ultima &&
                tratto.testo.compare(tratto.testo.size() - ultima, ultima, crudo) == 0) {
                tratto.testo.resize(tratto.testo.size() - ultima);
                if (tratto.testo.empty() && tratto.riposti == 0)
                    tratto = {crudo, 2};
                else
                    copia.push_back({crudo, 2});
                crudo.clear();
                return;
            }
        }
        if (copia.empty() || copia.back().volte > 1)
            copia.push_back({std::string(), 1});
        Ingresso::Tratto &tratto = copia.back();
        tratto.testo += crudo;
        ultima = crudo.size();
        ultimaVuota = vuota;
        crudo.clear();
        // Rows with no text that differ from one another, before the first with text, are set
        // aside in a file rather than held, however many there are.
        if (tratto.testo.size() >= Riservabile && !in.errore) {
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
            ultimaVuota = false;
        }
    };
    bool aperta;
    while (Prendi<Regola::Decisione>(in, 0, riga, aperta)) {
        if (aperta) {
            // A quote that is never closed hides nothing: what it ran over is lines like any
            // other, and the first of them that decides the form decides it.
            for (std::size_t da = 0; da < riga.size();) {
                const std::size_t fine = std::min(riga.find_first_of("\r\n", da), riga.size());
                const std::string_view linea(riga.data() + da, fine - da);
                if (HaTesto(linea) && Decide(linea, false, forma, campi)) {
                    forma.decisa = in.riga + da;
                    break;
                }
                da = fine + 1;
            }
            break;
        }
        const bool testo = HaTesto(riga);
        if (testo && Decide(riga, true, forma, campi)) {
            forma.decisa = in.riga;
            // A list's row is a line, so a quote that ran over line ends while deciding hides no
            // line from it: the first of those lines that decides is the deciding row.
            if (!forma.tabella && riga.find_first_of("\r\n") != riga.npos)
                for (std::size_t da = 0; da < riga.size();) {
                    const std::size_t fine = std::min(riga.find_first_of("\r\n", da), riga.size());
                    const std::string_view linea(riga.data() + da, fine - da);
                    Forma sola;
                    if (HaTesto(linea) && Decide(linea, true, sola, campi)) {
                        forma = sola;
                        forma.decisa = in.riga + da;
                        break;
                    }
                    da = fine + 1;
                }
            break;
        }
        conserva(!testo);
    }
    conserva(false);
    in.copia = nullptr;
    if (in.errore)
        return false;
    in.posizione = 0;
    if (indietro) {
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
    crudo.assign(in.testo + in.inizio, in.fine - in.inizio);
    conserva(false);
    if (in.riserva != nullptr &&
        (std::fflush(in.riserva) != 0 || std::fseek(in.riserva, 0, SEEK_SET) != 0)) {
        in.errore = true;
        in.motivo = errno;
    }
    if (in.errore)
        return false;
    in.ritorno = std::move(copia);
    in.tratto = in.reso = 0;
    in.inizio = in.fine = 0;
    in.saltaLF = false;
    return true;
}

bool LeggiRiga(Ingresso &in, const Forma &forma, Riga &riga)
{
    const bool letta = forma.tabella
                           ? Prendi<Regola::Tabella>(in, forma.separatore, riga.testo, riga.aperta)
                           : Prendi<Regola::Elenco>(in, 0, riga.testo, riga.aperta);
    if (!letta)
        return false;
    ++riga.numero;
    riga.precede = in.riga < forma.decisa;
    if (forma.tabella)
        Celle(riga, forma.separatore);
    else
        Campi(riga);
    return true;
}
