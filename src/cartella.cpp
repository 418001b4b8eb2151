/*
 * Reads a spreadsheet, .xlsx or .ods, out of its zip and gives its rows one at a time, as the text
 * an Italian export would hold. ApriCartella finds the format, parses the smaller parts for
 * styles, sheets and strings, passes over the sheets for the choice and the width, and leaves the
 * chosen sheet open; LeggiCartella, called after it succeeds, draws the rows. Bytes go from
 * LeggiDa through Estrai to Expat, whose handlers share one CartellaDiLavoro and read an element
 * by its fase. A finished row suspends the parser until it is taken. Failure is told by messaggio
 * or by the input's error.
 */
#include "cartella.hpp"

#include "punteggio.hpp"
#include "sistema.hpp"
#include "testi.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace
{

// What a hostile file may cost before it is called damaged.
constexpr unsigned long long MassimoVoce = 1ULL << 30;    // bytes an entry inflates to
// Inizio counts before it compares, so the 64th level is still read and the 65th stops the part as
// damaged.
constexpr unsigned MassimaProfondita = 64;                // nested elements
// Prosegui measures this as the bytes fed so far less the place of the last event. A token that
// does not close gives no event, so the difference grows with each block until the part is
// refused.
constexpr unsigned long long MassimoSospeso = 4ULL << 20; // bytes of one token the parser holds
// Checked before the directory's buffer is sized, so a false size in the end record cannot ask for
// more than 4 MiB.
constexpr std::size_t MassimaDirectory = 4 << 20;         // the zip's central directory
// Holds for the joined text of a row and also for a single string while it is gathered. The shared
// strings are left out of it, as they belong to the whole workbook and are bounded by the size of
// their own entry.
constexpr std::size_t MassimaRiga = 16 << 20;             // the text of one row
constexpr unsigned long long MassimoCopiato = 4ULL << 30; // a workbook from a pipe
// That is 1048576 rows and 16384 columns. A row or a cell beyond them is refused when it has text;
// empty ones are merely counted, however many the sheet declares.
constexpr unsigned long long MassimeRighe = 1 << 20, MassimeColonne = 1 << 14;

constexpr const char *Protetto = "è protetto da una password";
constexpr const char *NonFoglio =
    "non è un foglio di calcolo: salvare il registro come .xlsx, .ods o CSV";
constexpr const char *Xls = "è un foglio di calcolo .xls: salvarlo come .xlsx, .ods o CSV";

// The namespaces of an .ods's elements, known by the prefixes that the part's root binds them to:
// every program that writes one binds them there.
const char *const Uri[NsQuanti] = {
    "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
};

// Reads n bytes, at most 8, with the lowest first: 0x34 0x12 gives 0x1234. The caller must have
// checked that n bytes are there, as nothing is checked here.
unsigned long long LE(const unsigned char *p, int n)
{
    unsigned long long v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// zlib and Expat ask the C library for memory, which the program's own handler does not see when
// it runs out: they hand that case to it.
[[noreturn]] void Esaurita()
{
    // The library that ran out has already given up its own request, so there is nothing to try
    // again if the handler returns: bad_alloc follows, and callers may count on not getting
    // control back.
    if (const std::new_handler gestore = std::get_new_handler())
        gestore();
    throw std::bad_alloc();
}

// Returns false in every case, so that a caller can report and leave in one statement. With a part
// the message reads, for instance, "file danneggiato (styles.xml)"; one already there is replaced.
bool Guasto(CartellaDiLavoro &c, std::string_view parte = {})
{
    c.messaggio = "file danneggiato";
    if (!parte.empty()) {
        c.messaggio += " (";
        c.messaggio += parte;
        c.messaggio += ')';
    }
    return false;
}

// Takes errno as it stands, so it must be called straight after the call that failed, before
// another can change it. The message is left alone: callers look at errore to tell a failed read
// from damage.
bool ErroreDiLettura(CartellaDiLavoro &c)
{
    c.ingresso->errore = true;
    c.ingresso->motivo = errno;
    return false;
}

// Reads n bytes at a place in the zip. Returns false when they are not all there, or on a read
// error, which the input then says.
bool LeggiDa(CartellaDiLavoro &c, unsigned long long dove, void *blocco, std::size_t n)
{
    // Compared by subtraction, since dove comes from the file and dove + n could wrap. With a size
    // of 100, 20 bytes at 90 are refused because 20 is more than the 10 that remain.
    if (dove > c.dimensione || n > c.dimensione - dove)
        return false;
    // Places in the zip count from its own first byte, which need not be the first of the file:
    // base makes up the difference.
    if (!Riposiziona(c.descrittore, static_cast<long long>(c.base + dove)))
        return ErroreDiLettura(c);
    char *p = static_cast<char *>(blocco);
    while (n > 0) {
        // A read may give fewer bytes than asked, so the loop goes on from where it stopped until
        // n is used up.
        const long letti = Leggi(c.descrittore, p, std::min<std::size_t>(n, 1 << 20));
        if (letti < 0)
            return ErroreDiLettura(c);
        // The file ended before the size measured for it. errore stays unset, so callers report
        // this as damage.
        if (letti == 0)
            return false;
        p += letti;
        n -= static_cast<std::size_t>(letti);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The zip: its end record, its central directory, and each entry's data, inflated in blocks.

bool ApriZip(CartellaDiLavoro &c)
{
    // The end record has 22 fixed bytes and a comment of up to 65535 after them, so it must begin
    // within this tail. A smaller file is read whole.
    const std::size_t coda =
        static_cast<std::size_t>(std::min<unsigned long long>(c.dimensione, 22 + 65535));
    std::string fine(coda, '\0');
    if (!LeggiDa(c, c.dimensione - coda, fine.data(), coda))
        return c.ingresso->errore ? false : Guasto(c);
    const auto *u = reinterpret_cast<const unsigned char *>(fine.data());
    // Searches from the back. The condition lowers i before its first use, so the first place
    // tried is coda - 22, the last where a whole record fits; with a tail under 22 bytes the loop
    // does not run.
    for (std::size_t i = coda >= 22 ? coda - 21 : 0; i-- > 0;) {
        // The record's comment must fit in what follows it, which discards most places where the
        // same four bytes turn up by chance.
        if (LE(u + i, 4) != 0x06054b50 || i + 22 + LE(u + i + 20, 2) > coda)
            continue;
        const unsigned long long voci = LE(u + i + 10, 2), misura = LE(u + i + 12, 4),
                                 inizio = LE(u + i + 16, 4), dove = c.dimensione - coda + i;
        // The directory must lie wholly before the end record. inizio is compared first, so that
        // dove - inizio cannot wrap when the second test uses it.
        if (inizio > dove || misura > dove - inizio || misura > MassimaDirectory)
            return Guasto(c);
        c.directory.resize(static_cast<std::size_t>(misura));
        if (!LeggiDa(c, inizio, c.directory.data(), c.directory.size()))
            return c.ingresso->errore ? false : Guasto(c);
        c.voci = static_cast<unsigned long>(voci);
        // Kept as the upper bound for the entries' data: ApriParte refuses an entry that would run
        // into the directory.
        c.inizioDirectory = inizio;
        return true;
    }
    return Guasto(c);
}

// Walks the directory from its start, so the first of two entries with the same name is the one
// found. voce is filled on success alone. A malformed record ends the search as if the name were
// missing, and the caller decides whether that is damage.
bool TrovaVoce(const CartellaDiLavoro &c, std::string_view nome, Voce &voce)
{
    const auto *u = reinterpret_cast<const unsigned char *>(c.directory.data());
    const std::size_t n = c.directory.size();
    std::size_t i = 0;
    // The 46 fixed bytes of a record must be there before one of its fields is read. The count of
    // entries bounds the walk too, whichever runs out first.
    for (unsigned long k = 0; k < c.voci && i + 46 <= n; ++k) {
        if (LE(u + i, 4) != 0x02014b50)
            return false;
        const std::size_t lunghezza = LE(u + i + 28, 2);
        if (i + 46 + lunghezza > n)
            return false;
        if (std::string_view(c.directory.data() + i + 46, lunghezza) == nome) {
            voce.nome.assign(nome);
            voce.bandiere = static_cast<unsigned>(LE(u + i + 8, 2));
            voce.metodo = static_cast<unsigned>(LE(u + i + 10, 2));
            voce.crc = static_cast<unsigned long>(LE(u + i + 16, 4));
            voce.compressi = LE(u + i + 20, 4);
            voce.dimensione = LE(u + i + 24, 4);
            voce.locale = LE(u + i + 42, 4);
            return true;
        }
        // After the name come two more fields of variable length, which are skipped: a name of 10
        // bytes with 4 and 0 after it puts the next record 60 bytes on.
        i += 46 + lunghezza + LE(u + i + 30, 2) + LE(u + i + 32, 2);
    }
    return false;
}

// Frees what ApriParte acquired and clears the marks that say so, so calling it again, or on a
// part read without a parser, does nothing more.
void ChiudiParte(Parte &p)
{
    if (p.inflate)
        inflateEnd(&p.z);
    p.inflate = false;
    if (p.xml != nullptr)
        XML_ParserFree(p.xml);
    p.xml = nullptr;
}

// Declared ahead because ApriParte registers them. Expat hands them back, as dati, the
// CartellaDiLavoro given to XML_SetUserData.
void XMLCALL Inizio(void *dati, const XML_Char *nome, const XML_Char **attributi);
void XMLCALL Fine(void *dati, const XML_Char *nome);
void XMLCALL Testo(void *dati, const XML_Char *testo, int lunghezza);

// Stops the parse for good. guasta stays set once it is, so a later harmless stop cannot hide
// damage, and Expat is told once. Expat may still deliver an event or two after a stop, which is
// why the element and text handlers look at fermata first. Interrotta then turns the two marks
// into a result.
void Ferma(CartellaDiLavoro &c, bool guasta)
{
    c.parte.guasta = c.parte.guasta || guasta;
    if (!c.parte.fermata)
        XML_StopParser(c.parte.xml, XML_FALSE);
    c.parte.fermata = true;
}

// A document type may declare entities, which could expand without end: a workbook has none.
void XMLCALL Dtd(void *dati, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    Ferma(*static_cast<CartellaDiLavoro *>(dati), true);
}

// Marks the part as damaged just as Dtd does, so an entity declaration is refused by itself and
// not merely through the document type around it.
void XMLCALL Entita(void *dati, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                    const XML_Char *, const XML_Char *, const XML_Char *)
{
    Ferma(*static_cast<CartellaDiLavoro *>(dati), true);
}

// Opens an entry for reading, its XML to be parsed when xml is set.
bool ApriParte(CartellaDiLavoro &c, const Voce &voce, bool xml)
{
    Parte &p = c.parte;
    // There is one Parte for the whole workbook, so what the previous entry held must be released
    // before its fields are overwritten.
    ChiudiParte(p);
    p.voce = voce;
    // The lowest flag bit marks an encrypted entry. It is tested before the sizes and the method,
    // so that the user hears of a password and not of damage.
    if (voce.bandiere & 1) {
        c.messaggio = Protetto;
        return false;
    }
    // Stored and deflated entries are accepted, and a stored one must have equal sizes. The size
    // tested here is the declared one; Estrai then holds the real output to it, so the two checks
    // together bound what an entry can produce.
    if ((voce.metodo != 0 && voce.metodo != 8) || voce.dimensione > MassimoVoce ||
        (voce.metodo == 0 && voce.compressi != voce.dimensione))
        return Guasto(c, voce.nome);
    unsigned char locale[30];
    if (!LeggiDa(c, voce.locale, locale, sizeof locale))
        return c.ingresso->errore ? false : Guasto(c, voce.nome);
    // The local header has a name and an extra field with lengths of their own, so the data's
    // start is worked out from it and not from the directory. A header at 0 with a name of 8 bytes
    // and no extra field puts the data at 38.
    const unsigned long long inizio = voce.locale + 30 + LE(locale + 26, 2) + LE(locale + 28, 2);
    // inizio is tested before the subtraction, which could otherwise wrap and let a far too large
    // entry through.
    if (LE(locale, 4) != 0x04034b50 || inizio > c.inizioDirectory ||
        voce.compressi > c.inizioDirectory - inizio)
        return Guasto(c, voce.nome);
    p.posizione = static_cast<long long>(inizio);
    p.restano = voce.compressi;
    p.prodotti = 0;
    p.crc = crc32(0, nullptr, 0);
    p.sospesa = p.ultimo = p.conclusa = p.guasta = p.fermata = false;
    p.immessi = p.evento = 0;
    p.profondita = 0;
    if (voce.metodo == 8) {
        p.z = z_stream{};
        // Negative window bits ask zlib for a raw deflate stream, as a zip holds it, without
        // zlib's own header and checksum. The CRC is therefore computed in Estrai.
        const int esito = inflateInit2(&p.z, -15);
        if (esito == Z_MEM_ERROR)
            Esaurita();
        if (esito != Z_OK)
            return Guasto(c, voce.nome);
        p.inflate = true;
    }
    if (xml) {
        // Created without namespace processing: names reach the handlers as written, prefix
        // included, and Di or Locale takes them apart.
        p.xml = XML_ParserCreate(nullptr);
        for (bool &legato : p.legati)
            legato = false;
        if (p.xml == nullptr)
            Esaurita();
        XML_SetUserData(p.xml, &c);
        XML_SetElementHandler(p.xml, Inizio, Fine);
        XML_SetCharacterDataHandler(p.xml, Testo);
        XML_SetStartDoctypeDeclHandler(p.xml, Dtd);
        XML_SetEntityDeclHandler(p.xml, Entita);
        XML_SetParamEntityParsing(p.xml, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    return true;
}

// The entry turned out damaged, unless a read failed, which the input then says.
bool VoceGuasta(CartellaDiLavoro &c)
{
    return c.ingresso->errore ? false : Guasto(c, c.parte.voce.nome);
}

// The next block of an entry stored as it is.
bool Copiata(CartellaDiLavoro &c, std::size_t &n)
{
    Parte &p = c.parte;
    // For an empty entry n is 0 and nothing is read, yet ultimo is still set below, so the
    // caller's loop ends.
    n = static_cast<std::size_t>(std::min<unsigned long long>(sizeof p.uscita, p.restano));
    if (n > 0 && !LeggiDa(c, static_cast<unsigned long long>(p.posizione), p.uscita, n))
        return VoceGuasta(c);
    p.posizione += static_cast<long long>(n);
    p.restano -= n;
    p.ultimo = p.restano == 0;
    return true;
}

// Gives inflate the entry's next compressed bytes once it has used those it had.
bool Rifornisci(CartellaDiLavoro &c)
{
    Parte &p = c.parte;
    // Returns true even when there is nothing left to give, as inflate may still have output to
    // hand over. If it has none and the stream has not ended, it makes no progress and returns an
    // error, which Inflazionata reports as damage: that is how a truncated entry is found.
    if (p.z.avail_in > 0 || p.restano == 0)
        return true;
    const std::size_t q =
        static_cast<std::size_t>(std::min<unsigned long long>(sizeof p.ingresso, p.restano));
    if (!LeggiDa(c, static_cast<unsigned long long>(p.posizione), p.ingresso, q))
        return VoceGuasta(c);
    p.posizione += static_cast<long long>(q);
    p.restano -= q;
    p.z.next_in = p.ingresso;
    p.z.avail_in = static_cast<uInt>(q);
    return true;
}

// The next block of a deflated entry.
bool Inflazionata(CartellaDiLavoro &c, std::size_t &n)
{
    Parte &p = c.parte;
    p.z.next_out = reinterpret_cast<Bytef *>(p.uscita);
    p.z.avail_out = sizeof p.uscita;
    // Goes on until the block is full or the stream ends. A stream whose last byte just fills the
    // block may be seen to end only at the next call, which then gives no bytes but sets ultimo.
    while (p.z.avail_out > 0) {
        if (!Rifornisci(c))
            return false;
        const int esito = inflate(&p.z, Z_NO_FLUSH);
        if (esito == Z_STREAM_END) {
            p.ultimo = true;
            break;
        }
        if (esito == Z_MEM_ERROR)
            Esaurita();
        if (esito != Z_OK)
            return VoceGuasta(c);
    }
    n = sizeof p.uscita - p.z.avail_out;
    return true;
}

// Inflates the entry's next block into uscita. At the entry's end its size and CRC must be the
// directory's.
bool Estrai(CartellaDiLavoro &c, std::size_t &n)
{
    Parte &p = c.parte;
    n = 0;
    if (!(p.inflate ? Inflazionata(c, n) : Copiata(c, n)))
        return false;
    p.prodotti += n;
    // Checked block by block, so an entry that inflates beyond its declared size is stopped within
    // one block of it and not at its end.
    if (p.prodotti > p.voce.dimensione)
        return VoceGuasta(c);
    p.crc = crc32(p.crc, reinterpret_cast<const Bytef *>(p.uscita), static_cast<uInt>(n));
    if (p.ultimo && (p.prodotti != p.voce.dimensione || p.crc != p.voce.crc))
        return VoceGuasta(c);
    return true;
}

// The parser stopped on an error: the part ends there when it was stopped on purpose, having
// given what was needed; otherwise it is damaged.
int Interrotta(CartellaDiLavoro &c)
{
    Parte &p = c.parte;
    // Stopping makes Expat report an error even when a handler had simply found what it wanted, so
    // the marks set by Ferma are looked at before Expat's own code.
    if (p.fermata && !p.guasta) {
        p.conclusa = true;
        return 0;
    }
    if (XML_GetErrorCode(p.xml) == XML_ERROR_NO_MEMORY)
        Esaurita();
    // A reason that is already there is more precise than the part's name, so it is kept.
    if (c.messaggio.empty())
        Guasto(c, p.voce.nome);
    return -1;
}

// Resumes the parser where a row made it wait, or gives it the part's next block.
bool Riprendi(CartellaDiLavoro &c, XML_Status &stato)
{
    Parte &p = c.parte;
    // A suspended parser must be resumed before it accepts another block, and the rest of the
    // block it had may hold further rows. No new data is extracted in this case.
    if (p.sospesa) {
        p.sospesa = false;
        stato = XML_ResumeParser(p.xml);
        return true;
    }
    std::size_t n;
    if (!Estrai(c, n))
        return false;
    p.immessi += n;
    // The last argument tells Expat that the document ends here, so one cut short becomes an
    // error. A final block of no bytes is valid and serves just for this.
    stato = XML_Parse(p.xml, p.uscita, static_cast<int>(n), p.ultimo);
    return true;
}

// Parses the part on: 1 when a row is ready and parsing waits, 0 when the part is parsed (or
// parsing stopped, nothing more being needed), -1 when it failed.
int Prosegui(CartellaDiLavoro &c)
{
    Parte &p = c.parte;
    for (;;) {
        // Once the part is concluded, further calls return 0 here without touching the parser.
        if (!p.sospesa && p.conclusa)
            return 0;
        XML_Status stato;
        if (!Riprendi(c, stato))
            return -1;
        // Comes before the test on ultimo, since a row can end inside the last block: the part
        // must not be concluded until the parser has been resumed through what follows that row.
        if (stato == XML_STATUS_SUSPENDED) {
            p.sospesa = true;
            return 1;
        }
        if (stato == XML_STATUS_ERROR)
            return Interrotta(c);
        if (p.immessi - p.evento > MassimoSospeso) {
            Guasto(c, p.voce.nome);
            return -1;
        }
        if (p.ultimo) {
            p.conclusa = true;
            return 0;
        }
    }
}

// Parses a whole part in the given phase. A part that is not there is damage when it must be.
bool Analizza(CartellaDiLavoro &c, const std::string &nome, CartellaDiLavoro::Fase fase,
              bool necessaria)
{
    Voce voce;
    // A missing optional part, such as an .ods's styles.xml, counts as success and leaves what it
    // would have filled as it was.
    if (!TrovaVoce(c, nome, voce))
        return necessaria ? Guasto(c, nome) : true;
    c.fase = fase;
    c.raccolta = nullptr;
    // Cleared here because a pass that was stopped midway can leave them set. Counters such as
    // colonna and tabella are the caller's to reset.
    c.dentro = c.inCella = c.fonetica = false;
    if (!ApriParte(c, voce, true))
        return false;
    int esito;
    // Rows alone suspend the parser, and they are built in the phase Righe, which is not parsed
    // through here; the loop simply runs the part to its end.
    while ((esito = Prosegui(c)) == 1) {
    }
    ChiudiParte(c.parte);
    return esito == 0;
}

// The text of a small entry that is not XML.
bool Piccola(CartellaDiLavoro &c, const Voce &voce, std::string &testo, std::size_t massimo)
{
    // testo stays empty, so the caller's comparison fails and the file is reported as not being a
    // spreadsheet, not as damaged.
    if (voce.dimensione > massimo)
        return true; // not what is looked for
    if (!ApriParte(c, voce, false))
        return false;
    // The body runs at least once, so the size and CRC of an empty entry are checked as well.
    do {
        std::size_t n;
        if (!Estrai(c, n)) {
            ChiudiParte(c.parte);
            return false;
        }
        testo.append(c.parte.uscita, n);
    } while (!c.parte.ultimo);
    ChiudiParte(c.parte);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cells as a spreadsheet in Italian exports them.

bool Doppio(std::string_view testo, double &valore)
{
    while (!testo.empty() && Spazio(static_cast<unsigned char>(testo.front())))
        testo.remove_prefix(1);
    while (!testo.empty() && Spazio(static_cast<unsigned char>(testo.back())))
        testo.remove_suffix(1);
    // from_chars does not accept a leading plus, so it is taken off first.
    if (!testo.empty() && testo.front() == '+')
        testo.remove_prefix(1);
    // The bound also sizes the copy that the strtod branch makes, with one byte left for its
    // terminator.
    if (testo.empty() || testo.size() > 400)
        return false;
#if defined(__GLIBCXX__)
    const auto esito = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
    // The whole text must have been used: "12x" is not a number, although its beginning is.
    return esito.ec == std::errc() && esito.ptr == testo.data() + testo.size();
#else
    // libc++ has no from_chars for a double; strtod in the C locale reads it as exactly.
    char copia[401];
    // strtod needs a terminated string, and a view has no terminator of its own.
    std::memcpy(copia, testo.data(), testo.size());
    copia[testo.size()] = '\0';
    char *fine = nullptr;
    valore = std::strtod(copia, &fine);
    return fine == copia + testo.size() && (Cifra(copia[0]) || copia[0] == '-' || copia[0] == '.');
#endif
}

// Moves the digits before fine one unit of their last place up (passo 1) or down (-1), carrying;
// false when the carry goes out of the first digit.
bool Sposta(char *cifre, char *fine, int passo)
{
    // Works like a hand sum from the last digit, stepping over the point. Moving "1.99" up turns
    // both nines into zeros and the 1 into 2, giving "2.00"; moving "1.00" down gives "0.99".
    for (char *c = fine - 1; c >= cifre; --c) {
        if (!Cifra(*c))
            continue;
        if (*c != (passo > 0 ? '9' : '0')) {
            *c = static_cast<char>(*c + passo);
            return true;
        }
        *c = passo > 0 ? '0' : '9';
    }
    // The digits have all wrapped by now, as "9.9" moved up has become "0.0": the caller must drop
    // them.
    return false;
}

// Just below a power of two the doubles are twice as close as above it, so the nearest digits
// may miss where the next ones up or down are read back: that one is taken, in cifre, whose
// exponent starts at e. A carry out of the first digit, or a first digit gone to 0, is no longer
// that many digits: the next precision has them.
bool Vicine(char (&cifre)[40], const char *e, double valore)
{
    // Tries one unit up and then one down, each on a copy, so cifre keeps its content unless a
    // neighbour is accepted.
    for (int passo = 1; passo >= -1; passo -= 2) {
        char vicine[40];
        std::memcpy(vicine, cifre, sizeof vicine);
        // The end passed is the place of the exponent in the copy, so the carry stays within the
        // digits and the exponent is unchanged.
        const bool portate = Sposta(vicine, vicine + (e - cifre), passo);
        const char *prima = vicine + (vicine[0] == '-' ? 1 : 0);
        if (portate && *prima != '0' && std::strtod(vicine, nullptr) == valore) {
            std::memcpy(cifre, vicine, sizeof cifre);
            return true;
        }
    }
    return false;
}

// The fewest significant digits that strtod reads back as valore, in cifre without sign or
// point, and the power of ten of the first. False when printf does not give them.
bool CifreBrevi(double valore, char (&cifre)[40], std::size_t &quante, int &esponente)
{
    bool trovate = false;
    // Precision grows until the digits read back to the same double: 0.1 is found at the first
    // step as 1e-01, giving the digit 1 and the exponent -1. Seventeen significant digits identify
    // a double, so the last step is accepted as it is.
    for (int precisione = 1; precisione <= 17 && !trovate; ++precisione) {
        const int n = std::snprintf(cifre, sizeof cifre, "%.*e", precisione - 1, valore);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof cifre)
            return false;
        trovate = std::strtod(cifre, nullptr) == valore || precisione == 17;
        const char *e = std::strchr(cifre, 'e');
        // Infinity and NaN are printed as words without an exponent. They end here, and the
        // callers fall back on the original text.
        if (e == nullptr)
            return false;
        trovate = trovate || Vicine(cifre, e, valore);
        esponente = std::atoi(e + 1);
        quante = 0;
        // Packs the digits to the front of the same buffer, dropping sign and point. quante does
        // not overtake c, so no digit is overwritten before it is read.
        for (const char *c = cifre; c < e; ++c)
            if (Cifra(*c))
                cifre[quante++] = *c;
    }
    // At least one digit is kept, so that zero remains "0".
    while (quante > 1 && cifre[quante - 1] == '0')
        --quante;
    return true;
}

// Text written into a block of its own, which says when it was too small.
struct Scritto {
    char (&blocco)[512];
    std::size_t n = 0;

    void Metti(char c)
    {
        // Characters past the end are dropped, but n stays at the block's size, and that is how
        // Breve learns that the text did not fit.
        if (n < sizeof blocco)
            blocco[n++] = c;
    }
};

// The digits d.ddd times ten to the esponente, with the point where it goes among them.
void MettiCifre(Scritto &scritto, const char *cifre, std::size_t quante, int esponente)
{
    // Numbers under 1 have zeros between the point and the first digit: the digit 5 with exponent
    // -2 gives "0", the point, one zero and then 5, that is 0.05.
    if (esponente < 0) {
        scritto.Metti('0');
        if (quante == 1 && cifre[0] == '0')
            return;
        scritto.Metti('.');
        for (int i = -1; i > esponente; --i)
            scritto.Metti('0');
        for (std::size_t i = 0; i < quante; ++i)
            scritto.Metti(cifre[i]);
        return;
    }
    const std::size_t intere = static_cast<std::size_t>(esponente) + 1;
    // Runs to the longer of the two lengths. Digits 125 with exponent 1 have two whole places and
    // give 12.5; digits 12 with exponent 3 have four, and the missing ones are filled with zeros
    // to give 1200.
    for (std::size_t i = 0; i < std::max(intere, quante); ++i) {
        if (i == intere)
            scritto.Metti('.');
        scritto.Metti(i < quante ? cifre[i] : '0');
    }
}

// The shortest digits that read back to the same double, without an exponent. Not every C++
// library has to_chars for a double (the page's has not), so the digits come from printf, whose
// %e is correctly rounded in the C libraries of every platform the program is built for.
std::string_view Breve(double valore, char (&blocco)[512])
{
    // The result is a view into the caller's blocco and lasts as long as that does. An empty view
    // means that the number could not be written, and callers then keep the text they had.
    char cifre[40];
    std::size_t quante = 0;
    int esponente = 0;
    if (!CifreBrevi(valore, cifre, quante, esponente))
        return {};
    Scritto scritto{blocco};
    if (std::signbit(valore))
        scritto.Metti('-');
    MettiCifre(scritto, cifre, quante, esponente);
    // A full block is taken as one that was too small, since Scritto cannot tell an exact fit from
    // an overflow.
    if (scritto.n == sizeof blocco)
        return {};
    return std::string_view(blocco, scritto.n);
}

// Rewrites the number and does not just swap the point: "7.50" becomes "7,5" and "1E3" becomes
// "1000". Text that is not a number is kept, though its points turn into commas as well.
void ScriviNumero(std::string_view testo, std::string &uscita)
{
    double valore;
    char blocco[512];
    const std::string_view breve =
        Doppio(testo, valore) ? Breve(valore, blocco) : std::string_view();
    uscita.assign(breve.empty() ? testo : breve);
    std::replace(uscita.begin(), uscita.end(), '.', ',');
}

// A percentage is its shortest digits with the point moved two places, so that 0.7 is 70%.
void Percentuale(std::string_view testo, std::string &uscita)
{
    // The point is moved in the text because multiplying by 100 would bring in rounding: 0.07 *
    // 100 is 7.000000000000001 in doubles.
    double valore;
    char blocco[512];
    std::string_view breve = Doppio(testo, valore) ? Breve(valore, blocco) : std::string_view();
    if (breve.empty()) {
        uscita.assign(testo);
        return;
    }
    uscita.clear();
    if (breve.front() == '-') {
        uscita += '-';
        breve.remove_prefix(1);
    }
    // For 0.125 the whole part is "0" and the decimals "125". Two decimals join the whole part as
    // "012", the leading zero goes, and the remaining "5" follows a comma: 12,5%. Missing decimals
    // count as zeros, so 0.7 passes through "070" to become 70%.
    const std::size_t punto = std::min(breve.find('.'), breve.size());
    std::string_view intera = breve.substr(0, punto),
                     decimali = breve.substr(std::min(punto + 1, breve.size()));
    std::string cifre(intera);
    for (std::size_t i = 0; i < 2; ++i)
        cifre += i < decimali.size() ? decimali[i] : '0';
    decimali.remove_prefix(std::min<std::size_t>(2, decimali.size()));
    // The last digit is kept even when it is a zero, so 0 gives "0%" and not a bare sign.
    const std::size_t zeri = std::min(cifre.find_first_not_of('0'), cifre.size() - 1);
    uscita.append(cifre, zeri, std::string::npos);
    if (!decimali.empty()) {
        uscita += ',';
        uscita += decimali;
    }
    uscita += '%';
}

// Keeps the last two digits of n, which must not be negative; a single digit gets a zero before
// it.
void DueCifre(std::string &uscita, long long n)
{
    uscita += static_cast<char>('0' + n / 10 % 10);
    uscita += static_cast<char>('0' + n % 10);
}

void Giorno(std::string &uscita, long long anno, long long mese, long long giorno)
{
    DueCifre(uscita, giorno);
    uscita += '/';
    DueCifre(uscita, mese);
    uscita += '/';
    uscita += std::to_string(anno);
}

// Hours are not brought back within a day, so an elapsed time of 26 hours is written 26:00; beyond
// 99 the last two digits remain.
void Orario(std::string &uscita, long long secondi, bool conSecondi)
{
    DueCifre(uscita, secondi / 3600 % 100);
    uscita += ':';
    DueCifre(uscita, secondi / 60 % 60);
    if (conSecondi) {
        uscita += ':';
        DueCifre(uscita, secondi % 60);
    }
}

// Reads digits at testo[i], moving past them.
bool Cifre(std::string_view testo, std::size_t &i, long long &n)
{
    // At most 12 digits are taken, so n cannot overflow. What is left of a longer run stays at i,
    // where the caller finds a digit instead of the separator it expects.
    const std::size_t da = i;
    n = 0;
    for (; i < testo.size() && Cifra(testo[i]) && i - da < 12; ++i)
        n = n * 10 + (testo[i] - '0');
    return i > da;
}

// An ODF date, 2026-11-12 or 2026-11-12T08:30:00, as 12/11/2026 and, when it has one, its time.
void DataOdf(std::string_view testo, std::string &uscita)
{
    std::size_t i = 0;
    long long anno, mese, giorno, ore = 0, minuti = 0, secondi = 0;
    // The tests run in order and each moves i past what it has matched. Text that does not begin
    // as a date is given back unchanged.
    if (!Cifre(testo, i, anno) || i >= testo.size() || testo[i++] != '-' ||
        !Cifre(testo, i, mese) || i >= testo.size() || testo[i++] != '-' ||
        !Cifre(testo, i, giorno)) {
        uscita.assign(testo);
        return;
    }
    uscita.clear();
    Giorno(uscita, anno, mese, giorno);
    if (i < testo.size() && testo[i] == 'T' && Cifre(testo, ++i, ore) && i < testo.size() &&
        testo[i] == ':' && Cifre(testo, ++i, minuti) && i < testo.size() && testo[i] == ':')
        Cifre(testo, ++i, secondi);
    // A time of midnight is not written: 2026-11-12T00:00:00 gives 12/11/2026, just as the bare
    // date does.
    if (ore != 0 || minuti != 0 || secondi != 0) {
        uscita += ' ';
        Orario(uscita, ore * 3600 + minuti * 60 + secondi, secondi != 0);
    }
}

// An ODF time, PT08H30M00S, as 08:30.
void OraOdf(std::string_view testo, std::string &uscita)
{
    long long totale = 0, n;
    std::size_t i = 2;
    if (testo.substr(0, 2) != "PT") {
        uscita.assign(testo);
        return;
    }
    while (i < testo.size() && Cifre(testo, i, n)) {
        double frazione = 0;
        if (i < testo.size() && testo[i] == '.') {
            // da is at the point itself, so Doppio reads ".5" as 0.5. The fraction matters for
            // seconds alone, where one half or more adds a second.
            const std::size_t da = i;
            for (++i; i < testo.size() && Cifra(testo[i]); ++i) {
            }
            Doppio(testo.substr(da, i - da), frazione);
        }
        if (i >= testo.size())
            break;
        const char unita = testo[i++];
        // PT08H30M00S adds 28800, 1800 and 0, giving 30600 seconds, written 08:30. A unit other
        // than H or M counts as seconds.
        totale += unita == 'H' ? n * 3600 : unita == 'M' ? n * 60 : n + (frazione >= 0.5 ? 1 : 0);
    }
    uscita.clear();
    Orario(uscita, totale, totale % 60 != 0);
}

// The days from 1 January 1970 to a date of the proleptic Gregorian calendar, and back.
long long Giorni(long long anno, long long mese, long long giorno)
{
    // The year is taken to begin in March, so that the leap day falls at its end: January and
    // February belong to the year before.
    anno -= mese <= 2;
    const long long era = (anno >= 0 ? anno : anno - 399) / 400;
    const long long ae = anno - era * 400;
    // The days before a month counted from March, by the 153 days of five months: April, month 1,
    // gives (153 + 2) / 5 = 31.
    const long long ga = (153 * (mese + (mese > 2 ? -3 : 9)) + 2) / 5 + giorno - 1;
    const long long ge = ae * 365 + ae / 4 - ae / 100 + ga;
    // Each 400 years have 146097 days. For 1 January 1970 the year becomes 1969, with era 4 and ge
    // 135080; 584388 + 135080 - 719468 is 0, as it must be.
    return era * 146097 + ge - 719468;
}

// Undoes Giorni step by step, with the same years from March. Day 0 gives era 4, ae 369, ga 306
// and mp 10, so giorno is 1, mese 1, and the year 1969 + 1 = 1970. Changing the constants of one
// function means changing the other's.
void Data(long long giorni, long long &anno, long long &mese, long long &giorno)
{
    giorni += 719468;
    const long long era = (giorni >= 0 ? giorni : giorni - 146096) / 146097;
    const long long ge = giorni - era * 146097;
    const long long ae = (ge - ge / 1460 + ge / 36524 - ge / 146096) / 365;
    const long long ga = ge - (365 * ae + ae / 4 - ae / 100);
    const long long mp = (5 * ga + 2) / 153;
    giorno = ga - (153 * mp + 2) / 5 + 1;
    mese = mp < 10 ? mp + 3 : mp - 9;
    anno = ae + era * 400 + (mese <= 2);
}

// A serial date of an .xlsx, shown as its style shows it. The 1900 system counts a 29 February
// 1900 that never was, as the spreadsheets it came from did.
void DataSeriale(CartellaDiLavoro &c, std::string_view testo, Stile stile, std::string &uscita)
{
    double valore;
    // Written as a negation so that NaN is refused as well. The upper bound keeps the conversion
    // to an integer within range; what falls outside is written as a plain number.
    if (!Doppio(testo, valore) || !(valore >= 0) || valore > 3e6) {
        ScriviNumero(testo, uscita);
        return;
    }
    long long giorni = static_cast<long long>(valore);
    long long secondi =
        static_cast<long long>((valore - static_cast<double>(giorni)) * 86400 + 0.5);
    // Rounding to the nearest second can reach the end of the day: a fraction of 0.999999 gives
    // 86400 seconds, which must become midnight of the day after and not 24:00.
    if (secondi >= 86400) {
        ++giorni;
        secondi -= 86400;
    }
    uscita.clear();
    if (stile != Stile::Ora && stile != Stile::OraSecondi) {
        // In the 1900 system serial 1 is 1 January 1900, so days below 60 count from 31 December
        // 1899. Serial 61 is 1 March, so later ones count from 30 December, which takes up the day
        // that did not exist. Serial 60 is that day and is set by hand, since Data cannot return
        // it.
        long long anno, mese, giorno;
        if (c.data1904)
            Data(Giorni(1904, 1, 1) + giorni, anno, mese, giorno);
        else if (giorni == 60)
            anno = 1900, mese = 2, giorno = 29;
        else
            Data(Giorni(1899, 12, giorni < 60 ? 31 : 30) + giorni, anno, mese, giorno);
        Giorno(uscita, anno, mese, giorno);
        if (stile == Stile::Data)
            return;
        uscita += ' ';
    }
    Orario(uscita, secondi, stile == Stile::OraSecondi);
}

// What the codes of a number format say it shows.
struct Segni {
    // mesi records an m, which stands for months or for minutes; Classifica settles which once it
    // has seen the other codes.
    bool percento = false, data = false, ora = false, secondi = false, mesi = false;
};

void Segno(Segni &segni, char c)
{
    if (c == '%') {
        segni.percento = true;
    } else if (c == 'y' || c == 'Y' || c == 'd' || c == 'D') {
        segni.data = true;
    } else if (c == 'h' || c == 'H') {
        segni.ora = true;
    } else if (c == 's' || c == 'S') {
        segni.ora = segni.secondi = true;
    } else if (c == 'm' || c == 'M') {
        segni.mesi = true;
    }
}

// A bracketed part, from its [ at i: only elapsed time, as [h] or [mm]:ss, says something.
// Returns where it ends.
std::size_t Parentesi(std::string_view codice, std::size_t i, Segni &segni)
{
    // A bracket left open runs to the end of the code, which ends the caller's loop. "[h]" counts
    // as a time, while "[Red]" has a letter outside h, m and s and is ignored.
    const std::size_t fine = std::min(codice.find(']', i), codice.size());
    const std::string_view dentro = codice.substr(i + 1, fine - i - 1);
    if (!dentro.empty() && dentro.find_first_not_of("hHmMsS") == std::string_view::npos) {
        segni.ora = true;
        segni.secondi = segni.secondi || dentro.find_first_of("sS") != std::string_view::npos;
    }
    return fine;
}

// What a number format shows: its first section is read, without its quoted text, escaped
// characters and bracketed parts other than elapsed time.
Stile Classifica(std::string_view codice)
{
    Segni segni;
    for (std::size_t i = 0; i < codice.size(); ++i) {
        const char c = codice[i];
        // Skips to the closing quote, so the letters of a quoted word, such as the d in "giorni
        // di", are not taken for date codes; without a closing quote the rest is skipped.
        if (c == '"')
            i = std::min(codice.find('"', i + 1), codice.size());
        else if (c == '\\' || c == '_' || c == '*')
            ++i;
        else if (c == '[')
            i = Parentesi(codice, i, segni);
        else if (c == ';')
            break;
        else
            Segno(segni, c);
    }
    if (segni.percento)
        return Stile::Percentuale;
    // An m means months unless hours or seconds are there too: "mmm" is a date, while "mm:ss" is a
    // time because its s has set ora. A day or a year makes it a date in either case.
    const bool data = segni.data || (segni.mesi && !segni.ora);
    if (data && segni.ora)
        return Stile::DataOra;
    if (data)
        return Stile::Data;
    if (segni.ora)
        return segni.secondi ? Stile::OraSecondi : Stile::Ora;
    return Stile::Numero;
}

Stile Predefinito(unsigned long id)
{
    // These numbers are built into the format, so a workbook can use them without declaring their
    // codes. A code that the file does declare for the same number prevails in StiliXlsx.
    if (id == 9 || id == 10)
        return Stile::Percentuale;
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return Stile::Data;
    if (id == 22)
        return Stile::DataOra;
    if (id == 18 || id == 20)
        return Stile::Ora;
    if (id == 19 || id == 21 || (id >= 45 && id <= 47))
        return Stile::OraSecondi;
    return Stile::Numero;
}

// Gives altrimenti when the text is missing or does not begin with a digit, and reads up to the
// first character that is not one.
unsigned long long Intero(const char *testo, unsigned long long altrimenti)
{
    if (testo == nullptr || !Cifra(*testo))
        return altrimenti;
    unsigned long long n = 0;
    // Held at 2^50, far above what a sheet can use, so that the sums made of such counts do not
    // wrap in 64 bits before they are checked or held down in their turn.
    for (; Cifra(*testo); ++testo)
        n = std::min<unsigned long long>(n * 10 + static_cast<unsigned long long>(*testo - '0'),
                                         1ULL << 50);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Rows: cells gathered, empty ones held back until a cell with text follows them.

void AggiungiCella(CartellaDiLavoro &c, std::string_view testo, unsigned long long volte)
{
    while (!testo.empty() && Spazio(static_cast<unsigned char>(testo.front())))
        testo.remove_prefix(1);
    while (!testo.empty() && Spazio(static_cast<unsigned char>(testo.back())))
        testo.remove_suffix(1);
    // Empty cells are just counted. Those at the end of a row do not become cells, so a sheet
    // formatted out to its last column costs nothing and a row without text ends with no cells.
    if (testo.empty()) {
        c.celleVuote = std::min(c.celleVuote + volte, 1ULL << 50);
        c.colonna = std::min(c.colonna + volte, 1ULL << 50);
        return;
    }
    Riga &riga = c.costruita;
    // The column test comes first and bounds volte, so the product in the second test cannot
    // overflow. Both are made before a repeated cell is copied out.
    if (c.colonna + volte > MassimeColonne ||
        riga.propria.size() + testo.size() * volte > MassimaRiga) {
        Ferma(c, true);
        return;
    }
    // Text has come after the empty cells held back, so they now take their places, as ranges of
    // no length. They cannot be more than the columns already passed, which the test above has
    // bounded.
    for (; c.celleVuote > 0; --c.celleVuote)
        riga.celle.push_back({riga.propria.size(), riga.propria.size()});
    for (unsigned long long i = 0; i < volte; ++i) {
        const std::size_t inizio = riga.propria.size();
        riga.propria.append(testo);
        // Cells are kept as offsets and not as pointers, because propria may move as it grows.
        riga.celle.push_back({inizio, riga.propria.size()});
    }
    c.colonna += volte;
    riga.virgolette = riga.virgolette || testo.find_first_of(";\"\r\n") != std::string_view::npos;
}

// Extends the run of empty rows waiting for a row with text. They are contiguous, so the first
// number and the count describe them whole; if no such row follows, they are not given at all.
void Vuote(CartellaDiLavoro &c, unsigned long long primo, unsigned long long quante)
{
    if (quante == 0)
        return;
    if (c.vuoteInAttesa == 0)
        c.primaVuota = primo;
    c.vuoteInAttesa = std::min(c.vuoteInAttesa + quante, 1ULL << 50);
}

void NuovaRiga(CartellaDiLavoro &c)
{
    c.costruita.propria.clear();
    c.costruita.celle.clear();
    c.costruita.virgolette = false;
    c.colonna = c.celleVuote = 0;
}

// Ends a row that the sheet has volte times; one with text is given, after the empty rows above
// it, and parsing waits until it is taken.
void FineRiga(CartellaDiLavoro &c, unsigned long long volte)
{
    // A repeated row stands for volte rows: with numeroRiga at 4 and volte 3, they are rows 5, 6
    // and 7.
    const unsigned long long primo = c.numeroRiga + 1;
    c.numeroRiga = std::min(c.numeroRiga + volte, 1ULL << 50);
    if (c.costruita.celle.empty()) {
        Vuote(c, primo, volte);
        NuovaRiga(c);
        return;
    }
    // Checked after the empty rows have gone, so a sheet whose formatting repeats past the limit
    // is accepted as long as no text lies there.
    if (c.numeroRiga > MassimeRighe) {
        Ferma(c, true);
        return;
    }
    // Short rows are filled out with empty cells to the sheet's width, found by an earlier pass,
    // so that they have the same columns as the others.
    const std::size_t larghezza = static_cast<std::size_t>(c.fogli[c.scelto].larghezza);
    while (c.costruita.celle.size() < larghezza)
        c.costruita.celle.push_back({c.costruita.propria.size(), c.costruita.propria.size()});
    // Swapped and not copied: the finished row goes to modello, and the row under construction
    // takes over buffers that already have room.
    std::swap(c.modello.propria, c.costruita.propria);
    std::swap(c.modello.celle, c.costruita.celle);
    c.modello.virgolette = c.costruita.virgolette;
    // From here LeggiCartella has all it needs: first the empty rows above, then this row as many
    // times as it repeats. The waiting count is handed over and cleared, or those rows would be
    // given twice.
    c.ripetute = volte;
    c.prossimaRipetuta = primo;
    c.vuoteDaDare = c.vuoteInAttesa;
    c.prossimaVuota = c.primaVuota;
    c.vuoteInAttesa = 0;
    NuovaRiga(c);
    // XML_TRUE makes the stop one that can be resumed, which Prosegui reports as 1. The row must
    // have been moved to modello before this, since resuming begins to build the next one.
    XML_StopParser(c.parte.xml, XML_TRUE);
}

// ---------------------------------------------------------------------------------------------
// The parts' elements.

// Whether a name is in the namespace, and, with a local name, is that one.
bool Di(const CartellaDiLavoro &c, const XML_Char *nome, Ns ns, const char *locale = nullptr)
{
    // A namespace that the root did not bind matches nothing. With the prefix "table", the name
    // "table:table-row" is compared as prefix, colon and then local name.
    const Parte &p = c.parte;
    if (!p.legati[ns])
        return false;
    const std::string &prefisso = p.prefissi[ns];
    if (!prefisso.empty()) {
        // The prefix is compared first: once it matches, nome is at least that long and the
        // character after it can be read.
        if (std::strncmp(nome, prefisso.c_str(), prefisso.size()) != 0 ||
            nome[prefisso.size()] != ':')
            return false;
        // Here the namespace is the default one, written without a prefix, so a name with a colon
        // belongs to some other namespace.
        nome += prefisso.size() + 1;
    } else if (std::strchr(nome, ':') != nullptr) {
        return false;
    }
    return locale == nullptr || std::strcmp(nome, locale) == 0;
}

bool E(const CartellaDiLavoro &c, const XML_Char *nome, Ns ns, const char *locale)
{
    return Di(c, nome, ns, locale);
}

// The name without its prefix; an .xlsx's elements are known by it.
const char *Locale(const XML_Char *nome)
{
    const char *dove = std::strrchr(nome, ':');
    return dove != nullptr ? dove + 1 : nome;
}

const char *Attributo(const XML_Char **attributi, const char *nome)
{
    // Expat gives names and values in turn, ended by a null pointer, hence the steps of two.
    for (; *attributi != nullptr; attributi += 2)
        if (std::strcmp(attributi[0], nome) == 0)
            return attributi[1];
    return nullptr;
}

const char *Attributo(const CartellaDiLavoro &c, const XML_Char **attributi, Ns ns,
                      const char *nome)
{
    for (; *attributi != nullptr; attributi += 2)
        if (Di(c, attributi[0], ns, nome))
            return attributi[1];
    return nullptr;
}

// The prefixes that the root binds to the namespaces of an .ods.
void Lega(Parte &p, const XML_Char **attributi)
{
    for (; *attributi != nullptr; attributi += 2) {
        // Accepts "xmlns" itself and "xmlns:" with a prefix, and passes over an attribute whose
        // name merely begins with those letters.
        if (std::strncmp(attributi[0], "xmlns", 5) != 0 ||
            (attributi[0][5] != '\0' && attributi[0][5] != ':'))
            continue;
        for (int ns = 0; ns < NsQuanti; ++ns)
            if (std::strcmp(attributi[1], Uri[ns]) == 0) {
                p.legati[ns] = true;
                p.prefissi[ns].assign(attributi[0][5] == ':' ? attributi[0] + 6 : "");
            }
    }
}

// The relationships' id, under whichever prefix.
const char *IdRelazione(const XML_Char **attributi)
{
    for (; *attributi != nullptr; attributi += 2) {
        const char *dove = std::strrchr(attributi[0], ':');
        // A colon is required, so a plain "id" or "sheetId" does not match, and a declaration such
        // as xmlns:id is not mistaken for the attribute.
        if (dove != nullptr && std::strncmp(attributi[0], "xmlns", 5) != 0 &&
            std::strcmp(dove + 1, "id") == 0)
            return attributi[1];
    }
    return nullptr;
}

// Keeps the final slash, so a name can be added directly: "xl/workbook.xml" gives "xl/", and a
// part at the top gives an empty string.
std::string CartellaDi(const std::string &parte)
{
    const std::size_t barra = parte.rfind('/');
    return barra == std::string::npos ? std::string() : parte.substr(0, barra + 1);
}

// A relationship's target, as a part's name in the zip.
std::string Risolvi(const std::string &cartella, std::string_view obiettivo)
{
    // A target that starts with a slash counts from the top of the zip, another from the folder of
    // the part that names it. From "xl/", the target "../dati/a.xml" becomes "dati/a.xml".
    std::string percorso = obiettivo.substr(0, 1) == "/" ? std::string(obiettivo.substr(1))
                                                         : cartella + std::string(obiettivo);
    std::string risolto;
    for (std::size_t i = 0; i <= percorso.size();) {
        const std::size_t fine = std::min(percorso.find('/', i), percorso.size());
        const std::string_view pezzo(percorso.data() + i, fine - i);
        if (pezzo == "..") {
            // risolto ends with a slash here, so the search for the one before it starts two
            // characters from the end. A ".." at the top is dropped, so the result cannot climb
            // out of the zip.
            if (!risolto.empty())
                risolto.erase(risolto.rfind('/', risolto.size() - 2) == std::string::npos
                                  ? 0
                                  : risolto.rfind('/', risolto.size() - 2) + 1);
        } else if (!pezzo.empty() && pezzo != ".") {
            risolto.append(pezzo);
            if (fine < percorso.size())
                risolto += '/';
        }
        i = fine + 1;
    }
    return risolto;
}

bool Percento(CartellaDiLavoro &c, const std::string &stile)
{
    // The answer for the last style is remembered, which spares the two searches below while
    // neighbouring cells share a style.
    if (stile == c.ultimoStile)
        return c.ultimoPercento;
    c.ultimoStile = stile;
    c.ultimoPercento = false;
    for (const auto &[nome, dati] : c.stiliCella)
        if (nome == stile) {
            c.ultimoPercento =
                std::find(c.percentuali.begin(), c.percentuali.end(), dati) != c.percentuali.end();
            break;
        }
    return c.ultimoPercento;
}

// Styles of an .ods, in styles.xml and in content.xml's automatic styles.
void StileOds(CartellaDiLavoro &c, const XML_Char *nome, const XML_Char **attributi)
{
    // Notes which data style each cell style uses and which data styles are percentages. Percento
    // joins the two when a cell is read, so the order in which the file declares them does not
    // matter.
    if (E(c, nome, NsStyle, "style")) {
        const char *chiamato = Attributo(c, attributi, NsStyle, "name");
        const char *dati = Attributo(c, attributi, NsStyle, "data-style-name");
        if (chiamato != nullptr && dati != nullptr)
            c.stiliCella.emplace_back(chiamato, dati);
    } else if (E(c, nome, NsNumber, "percentage-style")) {
        if (const char *chiamato = Attributo(c, attributi, NsStyle, "name"))
            c.percentuali.emplace_back(chiamato);
    }
}

// A sheet starts: the scan notes it, and the rows' pass reads only the one chosen.
void TabellaOds(CartellaDiLavoro &c, const XML_Char **attributi)
{
    // Counted from 1 in both passes over content.xml, so the place of a sheet in fogli is its
    // count less one, and 0 means that no sheet has started yet.
    ++c.tabella;
    if (c.fase == CartellaDiLavoro::Fase::Scansione) {
        const char *chiamato = Attributo(c, attributi, NsTable, "name");
        c.fogli.push_back({chiamato != nullptr ? chiamato : "", "", false});
    } else {
        c.dentro = c.tabella - 1 == c.scelto;
    }
}

unsigned long long ColonneRipetute(const CartellaDiLavoro &c, const XML_Char **attributi)
{
    // A repetition of 0 is raised to 1, so a cell always moves the column on.
    return std::max(1ULL, Intero(Attributo(c, attributi, NsTable, "number-columns-repeated"), 1));
}

// The scan of content.xml: the styles before the sheets, and of each sheet whether it has text
// and how wide its values go.
void ScansioneOds(CartellaDiLavoro &c, const XML_Char *nome, const XML_Char **attributi)
{
    // The automatic styles stand before the first sheet, so they are gathered while no sheet has
    // started.
    if (c.tabella == 0) {
        StileOds(c, nome, attributi);
    } else if (E(c, nome, NsTable, "table-row")) {
        c.colonna = 0;
    } else if (E(c, nome, NsTable, "table-cell") || E(c, nome, NsTable, "covered-table-cell")) {
        const unsigned long long volte = ColonneRipetute(c, attributi);
        const char *tipo = Attributo(c, attributi, NsOffice, "value-type");
        // A cell without a type has no value: it moves the column on but does not widen the sheet,
        // and neither does one covered by a merged cell.
        if (tipo != nullptr && !c.fogli.empty() && E(c, nome, NsTable, "table-cell")) {
            Scheda &foglio = c.fogli.back();
            foglio.testo = foglio.testo || std::strcmp(tipo, "string") == 0;
            // Held at one column past the limit, as rows are later filled out to this width: a
            // huge repetition count cannot make them huge too.
            foglio.larghezza =
                std::max(foglio.larghezza, std::min(c.colonna + volte, MassimeColonne + 1));
        }
        c.colonna = std::min(c.colonna + volte, 1ULL << 50);
    }
}

// Spaces, tabs and line breaks inside a cell's paragraph.
void SpaziOds(CartellaDiLavoro &c, const XML_Char *nome, const XML_Char **attributi)
{
    if (E(c, nome, NsText, "s")) {
        const unsigned long long n = Intero(Attributo(c, attributi, NsText, "c"), 1);
        // Checked before the spaces are made, as the count is taken from the file and may be
        // enormous.
        if (c.cella.size() + n > MassimaRiga)
            Ferma(c, true);
        else
            c.cella.append(static_cast<std::size_t>(n), ' ');
    } else if (E(c, nome, NsText, "tab")) {
        c.cella += '\t';
    } else if (E(c, nome, NsText, "line-break")) {
        c.cella += '\n';
    }
}

// An element inside a cell: its paragraphs are its text, a line apart; a comment or a drawing
// is skipped whole.
void DentroCellaOds(CartellaDiLavoro &c, const XML_Char *nome, const XML_Char **attributi)
{
    if (E(c, nome, NsOffice, "annotation") || Di(c, nome, NsDraw)) {
        // The depth of the skipped element is kept. InizioOds ignores what starts while salta is
        // set, and FineOds clears it when an element at that same depth ends, so nested elements
        // are skipped with it.
        c.salta = c.parte.profondita;
        c.raccolta = nullptr;
    } else if (E(c, nome, NsText, "p") || E(c, nome, NsText, "h")) {
        // A break is added from the second paragraph on, so a cell with one paragraph has none and
        // an empty paragraph still counts as a line.
        if (c.paragrafi)
            c.cella += '\n';
        c.paragrafi = c.inTesto = true;
        c.raccolta = c.coperta ? nullptr : &c.cella;
    } else if (c.inTesto && !c.coperta) {
        SpaziOds(c, nome, attributi);
    }
}

// The value of a cell as its type holds it.
const char *ValoreOds(const CartellaDiLavoro &c, const XML_Char **attributi)
{
    // Goes by c.tipo, which must be set beforehand. A text cell usually has no value attribute and
    // gives null here: its text comes from its paragraphs.
    if (c.tipo == "date")
        return Attributo(c, attributi, NsOffice, "date-value");
    if (c.tipo == "time")
        return Attributo(c, attributi, NsOffice, "time-value");
    if (c.tipo == "boolean")
        return Attributo(c, attributi, NsOffice, "boolean-value");
    return Attributo(c, attributi, NsOffice, "value");
}

// A cell's style: its own, or else its column's default.
void StileCellaOds(CartellaDiLavoro &c, const XML_Char **attributi)
{
    if (const char *stile = Attributo(c, attributi, NsTable, "style-name")) {
        c.stileCella.assign(stile);
        return;
    }
    c.stileCella.clear();
    // Walks the groups of columns, taking off the size of each. With groups of 2 and 3 columns,
    // the column at index 3 leaves 1 after the first group, which falls in the second.
    unsigned long long colonna = c.colonna;
    for (std::size_t i = 0; i < c.colonne.size(); ++i) {
        if (colonna < c.ripetizioniColonne[i]) {
            c.stileCella = c.colonne[i];
            return;
        }
        colonna -= c.ripetizioniColonne[i];
    }
}

void CellaOds(CartellaDiLavoro &c, const XML_Char *nome, const XML_Char **attributi)
{
    c.inCella = true;
    c.coperta = E(c, nome, NsTable, "covered-table-cell");
    // Remembered so that FineOds can tell the end of the cell from the end of an element inside
    // it.
    c.profonditaCella = c.parte.profondita;
    c.paragrafi = c.inTesto = false;
    c.cella.clear();
    c.ripetiCella = ColonneRipetute(c, attributi);
    const char *tipo = Attributo(c, attributi, NsOffice, "value-type");
    c.tipo.assign(tipo != nullptr && !c.coperta ? tipo : "");
    const char *valore = ValoreOds(c, attributi);
    c.valore.assign(valore != nullptr ? valore : "");
    StileCellaOds(c, attributi);
}

void InizioOds(CartellaDiLavoro &c, const XML_Char *nome, const XML_Char **attributi)
{
    if (E(c, nome, NsTable, "table")) {
        TabellaOds(c, attributi);
        return;
    }
    if (c.fase == CartellaDiLavoro::Fase::Scansione) {
        ScansioneOds(c, nome, attributi);
        return;
    }
    // The other sheets, and what is inside a skipped element, are passed over here, though Inizio
    // still counts their depth.
    if (!c.dentro || c.salta != 0)
        return;
    if (c.inCella) {
        DentroCellaOds(c, nome, attributi);
    } else if (E(c, nome, NsTable, "table-column")) {
        const char *stile = Attributo(c, attributi, NsTable, "default-cell-style-name");
        // The two lists grow together, one entry per column element, and StileCellaOds reads them
        // by the same index.
        c.colonne.emplace_back(stile != nullptr ? stile : "");
        c.ripetizioniColonne.push_back(
            Intero(Attributo(c, attributi, NsTable, "number-columns-repeated"), 1));
    } else if (E(c, nome, NsTable, "table-row")) {
        c.ripetiRiga =
            std::max(1ULL, Intero(Attributo(c, attributi, NsTable, "number-rows-repeated"), 1));
        NuovaRiga(c);
    } else if (E(c, nome, NsTable, "table-cell") || E(c, nome, NsTable, "covered-table-cell")) {
        CellaOds(c, nome, attributi);
    }
}

// A cell's text as an Italian export writes it, in c.valore.
void TestoOds(CartellaDiLavoro &c)
{
    // The result goes into the string that also holds the source, so the converters below are
    // given copies: DataOdf, for one, empties its output before it has read the time.
    std::string &testo = c.valore;
    if (c.coperta) {
        testo.clear();
    } else if (c.tipo == "float" || c.tipo == "currency") {
        if (Percento(c, c.stileCella))
            Percentuale(std::string(c.valore), testo);
        else
            ScriviNumero(std::string(c.valore), testo);
    } else if (c.tipo == "percentage") {
        Percentuale(std::string(c.valore), testo);
    } else if (c.tipo == "date") {
        DataOdf(std::string(c.valore), testo);
    } else if (c.tipo == "time") {
        OraOdf(std::string(c.valore), testo);
    } else if (c.tipo == "boolean") {
        testo = c.valore == "true" ? "VERO" : c.valore.empty() ? "" : "FALSO";
    } else {
        testo.swap(c.cella);
    }
}

void FineOds(CartellaDiLavoro &c, const XML_Char *nome)
{
    const unsigned profondita = c.parte.profondita;
    // When a sheet was asked for by name, the scan can end with that sheet, its width now being
    // known. The others need not be read, as Scegli will go by the name.
    if (c.fase == CartellaDiLavoro::Fase::Scansione && c.cercato != nullptr && !c.fogli.empty() &&
        c.fogli.back().nome == c.cercato && E(c, nome, NsTable, "table")) {
        Ferma(c, false);
        return;
    }
    if (c.fase != CartellaDiLavoro::Fase::Righe || !c.dentro)
        return;
    if (c.salta != 0) {
        // A comment or a drawing may sit inside a paragraph, whose text goes on after it, so
        // gathering is taken up again if the paragraph is still open.
        if (profondita == c.salta) {
            c.salta = 0;
            c.raccolta = c.inTesto && !c.coperta ? &c.cella : nullptr;
        }
        return;
    }
    // Fine lowers the depth after this call, so the cell's own end is seen at the depth noted when
    // it started, and anything deeper lies inside it.
    if (c.inCella && profondita > c.profonditaCella) {
        if (E(c, nome, NsText, "p") || E(c, nome, NsText, "h")) {
            c.inTesto = false;
            c.raccolta = nullptr;
        }
        return;
    }
    if (c.inCella) {
        c.inCella = false;
        c.raccolta = nullptr;
        TestoOds(c);
        AggiungiCella(c, c.valore, c.ripetiCella);
    } else if (E(c, nome, NsTable, "table-row")) {
        FineRiga(c, c.ripetiRiga);
    } else if (E(c, nome, NsTable, "table")) {
        c.fatto = true;
        Ferma(c, false);
    }
}

// The column of a cell reference, C5 being the third: 0 when it has none.
unsigned long long ColonnaDi(const char *riferimento)
{
    // Letters count as digits in base 26 from A = 1: AA is 1 * 26 + 1 = 27. Reading stops at the
    // first character that is not a capital letter, and the cap keeps long runs from overflowing.
    unsigned long long n = 0;
    for (; riferimento != nullptr && *riferimento >= 'A' && *riferimento <= 'Z'; ++riferimento)
        n = std::min(n * 26 + static_cast<unsigned long long>(*riferimento - 'A' + 1), 1ULL << 40);
    return n;
}

// [Content_Types].xml: which part is the workbook.
void TipoXlsx(CartellaDiLavoro &c, const char *nome, const XML_Char **attributi)
{
    if (std::strcmp(nome, "Override") != 0)
        return;
    const char *tipo = Attributo(attributi, "ContentType");
    const char *parte = Attributo(attributi, "PartName");
    if (tipo == nullptr || parte == nullptr)
        return;
    for (const char *principale :
         {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
          "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
          "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
          "application/vnd.ms-excel.template.macroEnabled.main+xml"})
        if (std::strcmp(tipo, principale) == 0) {
            // The part's name is written here with a leading slash, which the zip's names do not
            // have; Risolvi takes it off.
            c.principale = Risolvi("", parte);
            Ferma(c, false);
        }
}

// The workbook's relationships: the parts inside the zip that it names.
void RelazioneXlsx(CartellaDiLavoro &c, const char *nome, const XML_Char **attributi)
{
    if (std::strcmp(nome, "Relationship") != 0)
        return;
    const char *id = Attributo(attributi, "Id"), *tipo = Attributo(attributi, "Type"),
               *obiettivo = Attributo(attributi, "Target"),
               *modo = Attributo(attributi, "TargetMode");
    // An external target is an address outside the zip, so it is not kept as a part.
    if (id == nullptr || tipo == nullptr || obiettivo == nullptr ||
        (modo != nullptr && std::strcmp(modo, "External") == 0))
        return;
    // Only the last piece of the type's address is kept, such as "styles" or "sharedStrings", so
    // the lookup does not depend on what comes before it.
    const char *barra = std::strrchr(tipo, '/');
    c.relazioni.push_back(
        {id, barra != nullptr ? barra + 1 : tipo, Risolvi(CartellaDi(c.principale), obiettivo)});
}

// The workbook: its sheets, each with its part, and its date system.
void LibroXlsx(CartellaDiLavoro &c, const char *nome, const XML_Char **attributi)
{
    if (std::strcmp(nome, "sheet") == 0) {
        const char *chiamato = Attributo(attributi, "name"), *id = IdRelazione(attributi);
        Scheda scheda{chiamato != nullptr ? chiamato : "", "", false};
        // Needs the relationships, which must therefore be parsed before the workbook. A sheet
        // whose id is not found keeps an empty part.
        for (const Relazione &r : c.relazioni)
            if (id != nullptr && r.id == id)
                scheda.parte = r.parte;
        c.fogli.push_back(std::move(scheda));
    } else if (std::strcmp(nome, "workbookPr") == 0) {
        const char *d = Attributo(attributi, "date1904");
        c.data1904 = d != nullptr && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
    }
}

// The styles: the number formats, and what each cell style shows by its format.
void StiliXlsx(CartellaDiLavoro &c, const char *nome, const XML_Char **attributi)
{
    if (std::strcmp(nome, "numFmt") == 0) {
        const char *codice = Attributo(attributi, "formatCode");
        c.formati.emplace_back(
            static_cast<unsigned long>(Intero(Attributo(attributi, "numFmtId"), 0)),
            Classifica(codice != nullptr ? codice : ""));
    } else if (std::strcmp(nome, "cellXfs") == 0) {
        // The stylesheet has xf elements in other lists too. Cells refer by index to those of
        // cellXfs, so just these are counted.
        c.dentro = true;
    } else if (c.dentro && std::strcmp(nome, "xf") == 0) {
        const unsigned long id =
            static_cast<unsigned long>(Intero(Attributo(attributi, "numFmtId"), 0));
        Stile stile = Predefinito(id);
        for (const auto &[numero, suo] : c.formati)
            if (numero == id)
                stile = suo;
        // The position in stili is the number that a cell gives in its s attribute, so an entry is
        // added for each xf, even one with the plain style.
        c.stili.push_back(stile);
    }
}

// The shared strings, one after another, without their phonetic readings.
void StringheXlsx(CartellaDiLavoro &c, const char *nome)
{
    // The strings lie end to end in one buffer and inizi holds where each starts. The next start
    // is its end, so an empty string simply has the same start as the one after it.
    if (std::strcmp(nome, "si") == 0)
        c.inizi.push_back(c.stringhe.size());
    else if (std::strcmp(nome, "rPh") == 0)
        c.fonetica = true;
    else if (std::strcmp(nome, "t") == 0 && !c.fonetica && !c.inizi.empty())
        c.raccolta = &c.stringhe;
}

// Whether the sheet has a cell of text: the first one found is enough.
void ScansioneXlsx(CartellaDiLavoro &c, const char *nome, const XML_Char **attributi)
{
    if (std::strcmp(nome, "c") != 0)
        return;
    const char *tipo = Attributo(attributi, "t");
    if (tipo != nullptr && (std::strcmp(tipo, "s") == 0 || std::strcmp(tipo, "inlineStr") == 0 ||
                            std::strcmp(tipo, "str") == 0)) {
        c.fogli[c.scelto].testo = true;
        Ferma(c, false);
    }
}

// The dimension bounds the cells, formatted ones too: once a value is found in its last column,
// the rest of the sheet can make it no wider.
void LarghezzaXlsx(CartellaDiLavoro &c, const char *nome, const XML_Char **attributi)
{
    if (std::strcmp(nome, "c") == 0) {
        // A cell without a usable reference takes the column after the previous one.
        const unsigned long long colonna = ColonnaDi(Attributo(attributi, "r"));
        c.colonna = colonna > 0 ? colonna : c.colonna + 1;
    } else if (std::strcmp(nome, "v") == 0 || std::strcmp(nome, "is") == 0) {
        Scheda &foglio = c.fogli[c.scelto];
        // Widened when a value starts inside the cell, not by the cell itself, so cells with
        // formatting alone do not count.
        foglio.larghezza = std::max(foglio.larghezza, std::min(c.colonna, MassimeColonne + 1));
        if (c.limite > 0 && foglio.larghezza >= c.limite)
            Ferma(c, false);
    } else if (std::strcmp(nome, "row") == 0) {
        c.colonna = 0;
    } else if (std::strcmp(nome, "dimension") == 0) {
        const char *area = Attributo(attributi, "ref");
        // "A1:D20" gives a limit of 4, and "A1" by itself gives 1. Without a dimension the limit
        // stays 0 and the sheet is read to its end.
        const char *fine = area != nullptr ? std::strchr(area, ':') : nullptr;
        c.limite = ColonnaDi(fine != nullptr ? fine + 1 : area);
    }
}

// A row starts at its number: the rows skipped before it are empty.
void RigaXlsx(CartellaDiLavoro &c, const XML_Char **attributi)
{
    // A number that is missing, or not above the last one, is replaced by the next in order, so
    // rows do not go back. With numeroRiga at 3 and r at 7, rows 4 to 6 are noted as empty and
    // numeroRiga becomes 6; FineRiga then brings it to 7.
    unsigned long long numero = Intero(Attributo(attributi, "r"), 0);
    if (numero <= c.numeroRiga)
        numero = c.numeroRiga + 1;
    Vuote(c, c.numeroRiga + 1, numero - c.numeroRiga - 1);
    c.numeroRiga = numero - 1;
    NuovaRiga(c);
}

// A cell starts at its column: the columns skipped before it are empty.
void CellaXlsx(CartellaDiLavoro &c, const XML_Char **attributi)
{
    // colonna counts from 1, while c.colonna is the number of columns already passed. After A, a
    // cell at C adds one empty cell and sets c.colonna to 2, and AggiungiCella brings it to 3. A
    // reference that goes back is ignored, and the cell takes the next column.
    const unsigned long long colonna = ColonnaDi(Attributo(attributi, "r"));
    if (colonna > c.colonna + 1) {
        c.celleVuote += colonna - c.colonna - 1;
        c.colonna = colonna - 1;
    }
    const char *tipo = Attributo(attributi, "t");
    c.tipo.assign(tipo != nullptr ? tipo : "n");
    const unsigned long long stile = Intero(Attributo(attributi, "s"), 0);
    // An index beyond the styles read falls back to the plain number, as does a workbook without
    // styles.
    c.stile = stile < c.stili.size() ? c.stili[stile] : Stile::Numero;
    c.valore.clear();
    c.cella.clear();
    c.inCella = true;
}

// v goes to valore and t to cella. They are emptied when the cell starts and not at each t, so
// text split into several runs is joined.
void RigheXlsx(CartellaDiLavoro &c, const char *nome, const XML_Char **attributi)
{
    if (std::strcmp(nome, "row") == 0)
        RigaXlsx(c, attributi);
    else if (std::strcmp(nome, "c") == 0)
        CellaXlsx(c, attributi);
    else if (c.inCella && std::strcmp(nome, "v") == 0)
        c.raccolta = &c.valore;
    else if (c.inCella && std::strcmp(nome, "rPh") == 0)
        c.fonetica = true;
    else if (c.inCella && std::strcmp(nome, "t") == 0 && !c.fonetica)
        c.raccolta = &c.cella;
}

void InizioXlsx(CartellaDiLavoro &c, const XML_Char *pieno, const XML_Char **attributi)
{
    const char *nome = Locale(pieno);
    switch (c.fase) {
    case CartellaDiLavoro::Fase::Tipi:
        TipoXlsx(c, nome, attributi);
        break;
    case CartellaDiLavoro::Fase::Relazioni:
        RelazioneXlsx(c, nome, attributi);
        break;
    case CartellaDiLavoro::Fase::Libro:
        LibroXlsx(c, nome, attributi);
        break;
    case CartellaDiLavoro::Fase::Stili:
        StiliXlsx(c, nome, attributi);
        break;
    case CartellaDiLavoro::Fase::Stringhe:
        StringheXlsx(c, nome);
        break;
    case CartellaDiLavoro::Fase::Scansione:
        ScansioneXlsx(c, nome, attributi);
        break;
    case CartellaDiLavoro::Fase::Larghezza:
        LarghezzaXlsx(c, nome, attributi);
        break;
    case CartellaDiLavoro::Fase::Righe:
        RigheXlsx(c, nome, attributi);
        break;
    default:
        break;
    }
}

// A cell's text as an Italian export writes it: in the shared strings, in c.cella or c.valore,
// or written into c.cella. False when it names a shared string that is not there.
bool TestoXlsx(CartellaDiLavoro &c, std::string_view &cella)
{
    // The view returned points into strings of c or into the shared ones, so it must be used
    // before the next cell changes them; FineRigheXlsx copies it into the row at once.
    std::string &testo = c.cella;
    cella = {};
    if (c.tipo == "s" && c.valore.empty())
        return true;
    if (c.tipo == "s") {
        // Text that is not an index gives the number of strings, one past the last, and is refused
        // by the same test as an index too large.
        const unsigned long long i = Intero(c.valore.c_str(), c.inizi.size());
        if (i >= c.inizi.size())
            return false;
        const std::size_t fine = i + 1 < c.inizi.size() ? c.inizi[i + 1] : c.stringhe.size();
        cella = std::string_view(c.stringhe).substr(c.inizi[i], fine - c.inizi[i]);
    } else if (c.tipo == "inlineStr") {
        cella = testo;
    } else if (c.tipo == "str" || c.tipo == "e") {
        cella = c.valore;
    } else if (c.tipo == "b") {
        cella = c.valore.empty() ? "" : c.valore == "1" || c.valore == "true" ? "VERO" : "FALSO";
    } else if (c.tipo == "d") {
        DataOdf(c.valore, testo);
        cella = testo;
    } else if (!c.valore.empty()) {
        if (c.stile == Stile::Percentuale)
            Percentuale(c.valore, testo);
        else if (c.stile == Stile::Numero)
            ScriviNumero(c.valore, testo);
        else
            DataSeriale(c, c.valore, c.stile, testo);
        cella = testo;
    }
    return true;
}

void FineRigheXlsx(CartellaDiLavoro &c, const char *nome)
{
    if (std::strcmp(nome, "c") == 0 && c.inCella) {
        c.inCella = false;
        std::string_view cella;
        if (!TestoXlsx(c, cella)) {
            Ferma(c, true);
            return;
        }
        AggiungiCella(c, cella, 1);
    } else if (std::strcmp(nome, "row") == 0) {
        FineRiga(c, 1);
    } else if (std::strcmp(nome, "sheetData") == 0) {
        // What follows the rows in the sheet's part is not needed, so parsing ends here without
        // reading it.
        c.fatto = true;
        Ferma(c, false);
    }
}

void FineXlsx(CartellaDiLavoro &c, const XML_Char *pieno)
{
    const char *nome = Locale(pieno);
    if (std::strcmp(nome, "t") == 0 || std::strcmp(nome, "v") == 0) {
        c.raccolta = nullptr;
    } else if (std::strcmp(nome, "rPh") == 0) {
        c.fonetica = false;
    } else if (c.fase == CartellaDiLavoro::Fase::Stili && std::strcmp(nome, "cellXfs") == 0) {
        c.dentro = false;
    } else if (c.fase == CartellaDiLavoro::Fase::Righe) {
        FineRigheXlsx(c, nome);
    } else if (c.fase == CartellaDiLavoro::Fase::Larghezza && std::strcmp(nome, "sheetData") == 0) {
        Ferma(c, false);
    }
}

void XMLCALL Inizio(void *dati, const XML_Char *nome, const XML_Char **attributi)
{
    CartellaDiLavoro &c = *static_cast<CartellaDiLavoro *>(dati);
    Parte &p = c.parte;
    if (p.fermata)
        return;
    p.evento = static_cast<unsigned long long>(XML_GetCurrentByteIndex(p.xml));
    // Counted for each start that gets this far, whatever the phase, so that the depths kept in
    // salta and profonditaCella stay comparable with those seen by Fine.
    if (++p.profondita > MassimaProfondita) {
        Ferma(c, true);
        return;
    }
    if (p.profondita == 1)
        Lega(p, attributi);
    switch (c.fase) {
    case CartellaDiLavoro::Fase::Manifesto:
        // One encrypted entry is enough to know that the workbook has a password, so the rest of
        // the manifest is left unread.
        if (E(c, nome, NsManifest, "encryption-data")) {
            c.cifrata = true;
            Ferma(c, false);
        }
        break;
    case CartellaDiLavoro::Fase::StiliOds:
        StileOds(c, nome, attributi);
        break;
    default:
        if (c.formato == Formato::Ods)
            InizioOds(c, nome, attributi);
        else
            InizioXlsx(c, nome, attributi);
    }
}

void XMLCALL Fine(void *dati, const XML_Char *nome)
{
    CartellaDiLavoro &c = *static_cast<CartellaDiLavoro *>(dati);
    Parte &p = c.parte;
    if (p.fermata)
        return;
    p.evento = static_cast<unsigned long long>(XML_GetCurrentByteIndex(p.xml));
    if (c.formato == Formato::Ods)
        FineOds(c, nome);
    else
        FineXlsx(c, nome);
    // Lowered after the handlers, which must see the depth at which the element started.
    --p.profondita;
}

void XMLCALL Testo(void *dati, const XML_Char *testo, int lunghezza)
{
    CartellaDiLavoro &c = *static_cast<CartellaDiLavoro *>(dati);
    Parte &p = c.parte;
    if (p.fermata)
        return;
    p.evento = static_cast<unsigned long long>(XML_GetCurrentByteIndex(p.xml));
    // Expat reports the text between elements as well, and no string is being gathered then.
    if (c.raccolta == nullptr)
        return;
    if (c.raccolta != &c.stringhe &&
        c.raccolta->size() + static_cast<std::size_t>(lunghezza) > MassimaRiga) {
        Ferma(c, true);
        return;
    }
    // Expat may deliver one run of text in several pieces, so it is added to what is there and
    // does not replace it.
    c.raccolta->append(testo, static_cast<std::size_t>(lunghezza));
}

// ---------------------------------------------------------------------------------------------
// The workbook as a whole.

// A compound file: an encrypted package (a workbook saved with a password) or the old .xls.
const char *Composto(CartellaDiLavoro &c)
{
    unsigned char testa[512];
    if (!LeggiDa(c, 0, testa, sizeof testa))
        return Xls;
    const unsigned long long spostamento = LE(testa + 30, 2);
    // The sector size is 2 to this power, from 512 to 4096 bytes. Anything else is not followed
    // further, and the block below is sized after this check.
    if (spostamento < 9 || spostamento > 12)
        return Xls;
    const unsigned long long settore = 1ULL << spostamento, perSettore = settore / 4;
    std::string blocco(static_cast<std::size_t>(settore), '\0');
    bool libro = false;
    unsigned long long dir = LE(testa + 48, 4);
    // Follows the directory's chain of sectors. The count ends a chain that loops back on itself.
    for (int n = 0; n < 4096 && dir < 0xFFFFFFFA; ++n) {
        if (!LeggiDa(c, (dir + 1) * settore, blocco.data(), blocco.size()))
            break;
        const auto *u = reinterpret_cast<const unsigned char *>(blocco.data());
        for (std::size_t voce = 0; voce + 128 <= blocco.size(); voce += 128) {
            // The length is in bytes, two for each character, and includes a closing null, which
            // the loop leaves out. It is held to the 64 bytes that the name has in its record.
            const std::size_t lunghezza = std::min<std::size_t>(LE(u + voce + 64, 2), 64) / 2;
            std::string nome;
            for (std::size_t i = 0; i + 1 < lunghezza; ++i)
                nome += u[voce + 2 * i + 1] == 0 ? static_cast<char>(u[voce + 2 * i]) : '?';
            if (nome == "EncryptedPackage")
                return Protetto;
            libro = libro || nome == "Workbook" || nome == "Book";
        }
        // A sector of the table holds settore / 4 links, and the header lists where its first 109
        // sectors are. With 512-byte sectors, the link of sector 130 is in the table's sector 1,
        // at byte (130 - 128) * 4 = 8.
        const unsigned long long indice = dir / perSettore;
        unsigned char dopo[4];
        if (indice >= 109 ||
            !LeggiDa(c, (LE(testa + 76 + 4 * indice, 4) + 1) * settore + dir % perSettore * 4, dopo,
                     4))
            break;
        dir = LE(dopo, 4);
    }
    return libro ? Xls : NonFoglio;
}

bool Scegli(CartellaDiLavoro &c, const char *foglio)
{
    if (foglio != nullptr) {
        for (std::size_t i = 0; i < c.fogli.size(); ++i)
            if (c.fogli[i].nome == foglio) {
                c.scelto = i;
                return true;
            }
        c.messaggio = "nessun foglio \"";
        c.messaggio += foglio;
        c.messaggio += '"';
        return false;
    }
    std::size_t quanti = 0;
    for (std::size_t i = 0; i < c.fogli.size(); ++i)
        if (c.fogli[i].testo && quanti++ == 0)
            c.scelto = i;
    if (quanti > 1) {
        c.messaggio = "più fogli: ";
        // The opening quote changes after the first name, so two sheets are listed as "A", "B"
        // with no comma before the first.
        const char *prima = "\"";
        for (const Scheda &s : c.fogli)
            if (s.testo) {
                c.messaggio += prima;
                c.messaggio += s.nome;
                c.messaggio += '"';
                prima = ", \"";
            }
        c.messaggio += ": ";
        c.messaggio += SceltaFoglio;
        return false;
    }
    if (c.fogli.empty())
        return Guasto(c, c.formato == Formato::Ods ? "content.xml" : c.principale);
    return true;
}

// Prepares the pass that gives the rows. What the earlier passes found, such as the sheets, the
// choice, the styles and the strings, is kept, as the rows need it.
void Azzera(CartellaDiLavoro &c)
{
    c.fase = CartellaDiLavoro::Fase::Righe;
    c.tabella = 0;
    c.dentro = c.fatto = c.inCella = c.inTesto = c.fonetica = false;
    c.salta = 0;
    c.raccolta = nullptr;
    c.numeroRiga = c.vuoteInAttesa = c.vuoteDaDare = c.ripetute = 0;
    NuovaRiga(c);
}

bool ApriOds(CartellaDiLavoro &c, const char *foglio)
{
    c.formato = Formato::Ods;
    // The manifest comes first because it tells of a password before the other parts are parsed.
    // The styles come before the content, whose cells refer to them by name.
    if (!Analizza(c, "META-INF/manifest.xml", CartellaDiLavoro::Fase::Manifesto, false))
        return false;
    if (c.cifrata) {
        c.messaggio = Protetto;
        return false;
    }
    if (!Analizza(c, "styles.xml", CartellaDiLavoro::Fase::StiliOds, false))
        return false;
    c.tabella = 0;
    // With a null name the scan goes through all the sheets, to learn which have text.
    c.cercato = foglio;
    if (!Analizza(c, "content.xml", CartellaDiLavoro::Fase::Scansione, true) || !Scegli(c, foglio))
        return false;
    Voce voce;
    // The result needs no check: the scan just above has found this same entry, and the directory
    // has not changed since.
    TrovaVoce(c, "content.xml", voce);
    Azzera(c);
    return ApriParte(c, voce, true);
}

bool ApriXlsx(CartellaDiLavoro &c, const char *foglio)
{
    c.formato = Formato::Xlsx;
    const std::string cartella = CartellaDi(c.principale);
    // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels". It is parsed before the
    // workbook, whose sheets are matched to their parts through it.
    if (!Analizza(c, cartella + "_rels/" + c.principale.substr(cartella.size()) + ".rels",
                  CartellaDiLavoro::Fase::Relazioni, true) ||
        !Analizza(c, c.principale, CartellaDiLavoro::Fase::Libro, true))
        return false;
    // With a name given, this scan is not needed, as Scegli then goes by the name alone.
    if (foglio == nullptr) {
        for (c.scelto = 0; c.scelto < c.fogli.size(); ++c.scelto)
            if (!Analizza(c,
                          c.fogli[c.scelto].parte.empty() ? c.principale : c.fogli[c.scelto].parte,
                          CartellaDiLavoro::Fase::Scansione, true))
                return false;
    }
    if (!Scegli(c, foglio))
        return false;
    for (const Relazione &r : c.relazioni) {
        if (r.tipo == "styles" && !Analizza(c, r.parte, CartellaDiLavoro::Fase::Stili, true))
            return false;
        // The strings are read once even if two relationships name them: a second reading would be
        // added after the first and leave its strings there twice.
        if (r.tipo == "sharedStrings" && c.inizi.empty() &&
            !Analizza(c, r.parte, CartellaDiLavoro::Fase::Stringhe, true))
            return false;
    }
    const std::string &parte = c.fogli[c.scelto].parte;
    Voce voce;
    if (parte.empty() || !TrovaVoce(c, parte, voce))
        return Guasto(c, parte.empty() ? c.principale : parte);
    // The width is known only once the whole sheet is read: a first pass notes it. Damage it
    // meets is left for the rows' pass to say, after the rows before it.
    c.colonna = c.limite = 0;
    if (!Analizza(c, parte, CartellaDiLavoro::Fase::Larghezza, true) && c.ingresso->errore)
        return false;
    // A message left by the width pass must go, since Interrotta keeps one it finds and the rows'
    // pass would otherwise begin with a complaint already standing.
    c.messaggio.clear();
    Azzera(c);
    return ApriParte(c, voce, true);
}

// A workbook from a pipe is copied to a file of its own, as a zip is read from its end.
bool Copia(CartellaDiLavoro &c, Ingresso &in)
{
    c.copia = FileTemporaneo();
    if (c.copia == nullptr)
        return ErroreDiLettura(c);
    // The bytes already read from the pipe while it was being recognised are in the input's buffer
    // and cannot be read again, so they go first into the copy.
    unsigned long long scritti = in.fine - in.inizio;
    bool scritto =
        std::fwrite(in.testo + in.inizio, 1, in.fine - in.inizio, c.copia) == in.fine - in.inizio;
    while (scritto && !in.finita) {
        // No part is open yet, so the buffer meant for inflated blocks is free to be used here.
        const long letti = Leggi(in.descrittore, c.parte.uscita, sizeof c.parte.uscita);
        if (letti < 0)
            return ErroreDiLettura(c);
        if (letti == 0)
            break;
        scritti += static_cast<unsigned long long>(letti);
        if (scritti > MassimoCopiato)
            return Guasto(c);
        scritto = std::fwrite(c.parte.uscita, 1, static_cast<std::size_t>(letti), c.copia) ==
                  static_cast<std::size_t>(letti);
    }
    // From here on the file is read through its descriptor, which does not see what stdio still
    // holds, so the flush must come first.
    if (!scritto || std::fflush(c.copia) != 0)
        return ErroreDiLettura(c);
    c.descrittore = fileno(c.copia);
    c.base = 0;
    c.dimensione = scritti;
    return true;
}

} // namespace

bool ApriCartella(CartellaDiLavoro &c, Ingresso &in, const char *foglio)
{
    c.ingresso = &in;
    if (in.partenza >= 0) {
        c.descrittore = in.descrittore;
        c.base = static_cast<unsigned long long>(in.partenza);
        const long long fine = FineFile(in.descrittore);
        if (fine < 0)
            return ErroreDiLettura(c);
        // The input may have been handed over at a place past the end of its file: the subtraction
        // is held at 0 and does not wrap.
        c.dimensione = static_cast<unsigned long long>(fine) -
                       std::min(c.base, static_cast<unsigned long long>(fine));
    } else if (!Copia(c, in)) {
        return false;
    }
    const std::string_view inizio(in.testo + in.inizio, in.fine - in.inizio);
    if (inizio.substr(0, 4) == "\xD0\xCF\x11\xE0") {
        const char *motivo = Composto(c);
        // If a read failed while looking for the reason, that error is the one to report, so the
        // message is not set.
        if (!in.errore)
            c.messaggio = motivo;
        return false;
    }
    if (!ApriZip(c))
        return false;
    Voce voce;
    // An .ods is known by its mimetype entry. Another type there, or one too long to be a
    // spreadsheet's, falls through to the message at the end, without a try as an .xlsx.
    if (TrovaVoce(c, "mimetype", voce)) {
        std::string tipo;
        if (!Piccola(c, voce, tipo, 256))
            return false;
        if (tipo == "application/vnd.oasis.opendocument.spreadsheet" ||
            tipo == "application/vnd.oasis.opendocument.spreadsheet-template")
            return ApriOds(c, foglio);
    } else if (TrovaVoce(c, "[Content_Types].xml", voce)) {
        c.formato = Formato::Xlsx;
        if (!Analizza(c, voce.nome, CartellaDiLavoro::Fase::Tipi, true))
            return false;
        if (!c.principale.empty())
            return ApriXlsx(c, foglio);
    }
    c.messaggio = NonFoglio;
    return false;
}

bool LeggiCartella(CartellaDiLavoro &c, Riga &riga)
{
    for (;;) {
        // The empty rows are given before the row that followed them, since their numbers come
        // first. They have as many cells as the sheet is wide, each of no length.
        if (c.vuoteDaDare > 0) {
            --c.vuoteDaDare;
            riga.testo = {};
            riga.celle.assign(static_cast<std::size_t>(c.fogli[c.scelto].larghezza), {0, 0});
            riga.virgolette = riga.aperta = false;
            riga.numero = c.prossimaVuota++;
            return true;
        }
        if (c.ripetute > 0) {
            --c.ripetute;
            // Copied and not moved, as modello must serve again for the repeats that remain.
            riga.propria.assign(c.modello.propria);
            riga.testo = riga.propria;
            riga.celle.assign(c.modello.celle.begin(), c.modello.celle.end());
            riga.virgolette = c.modello.virgolette;
            riga.aperta = false;
            riga.numero = c.prossimaRipetuta++;
            return true;
        }
        // Once the end or a failure has been met, every later call ends here with false.
        if (c.finita)
            return false;
        // Both the end of the sheet and a failure lead here and give false. The caller tells them
        // apart by messaggio and by the input's errore; the rows given before a failure remain
        // valid.
        if (Prosegui(c) != 1) {
            c.finita = true;
            ChiudiParte(c.parte);
        }
    }
}
