#include "punteggio.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

// Powers of ten that are exact in a double, and far enough for a short score.
constexpr double Dieci[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

} // namespace

float Arrotonda(const Cifre &numero)
{
    if (numero.quante == 0)
        return 0.0f;

    // The digits stand for a whole number, times ten to the power of the last of them. Beyond a
    // power of 60 every float has overflowed or rounded to zero, whatever the digits.
    char testo[CifreSignificative + 8];
    std::size_t lunghezza = numero.quante;
    std::copy(numero.cifre, numero.cifre + lunghezza, testo);
    if (numero.resto)
        testo[lunghezza++] = '1';
    const long long scala =
        std::clamp(numero.potenza, -60LL, 60LL) - static_cast<long long>(lunghezza) + 1;

    if (lunghezza <= 7 && scala >= -10 && scala <= 10) {
        // Most scores are short, and strtof costs many times what they need. A whole number of
        // at most 7 digits and a power of ten up to 10^10 are both exact in a double, so the
        // product below is exact, and rounding it to a float is the one rounding strtof makes.
        // The quotient is rounded twice, to a double and then to a float; that still gives the
        // float nearest the exact quotient, because a double has 53 bits, at least 2 * 24 + 2,
        // which is enough for a quotient of numbers that fit in 24 bits (Figueroa's condition for
        // innocuous double rounding).
        double intero = 0.0;
        for (std::size_t i = 0; i < lunghezza; ++i)
            intero = intero * 10.0 + (testo[i] - '0');
        return static_cast<float>(scala < 0 ? intero / Dieci[-scala] : intero * Dieci[scala]);
    }

    // Some C libraries cap the exponent they read (MinGW's at 19999), so strtof is given only the
    // significant digits and an exponent of at most three digits, never a run of zeros.
    if (scala != 0)
        std::snprintf(testo + lunghezza, sizeof testo - lunghezza, "e%lld", scala);
    else
        testo[lunghezza] = '\0';
    const float punti = std::strtof(testo, nullptr);
    return punti == HUGE_VALF ? std::numeric_limits<float>::max() : punti;
}

namespace
{

// A whole number of at most 9 digits divided by a power of ten up to 10^9, as a float: both are
// exact in a double, and their quotient rounded to a double falls on the same side of every
// midpoint between two floats as the exact quotient does, for midpoints are doubles too; so the
// float nearest that double is the float nearest the exact quotient, unless the double is such a
// midpoint itself. Says whether it is not.
bool Diviso(long intero, std::size_t decimali, float &punti)
{
    const double quoziente = static_cast<double>(intero) / Dieci[decimali];
    std::uint64_t bit;
    std::memcpy(&bit, &quoziente, sizeof bit);
    // Of a double's 52 bits of fraction, a normal float keeps 23: a midpoint has the 24th set and
    // every one below it clear.
    constexpr std::uint64_t sotto = (std::uint64_t{1} << 29) - 1, mezzo = std::uint64_t{1} << 28;
    if ((bit & sotto) == mezzo)
        return false;
    punti = static_cast<float>(quoziente);
    return true;
}

// Adds the digits from p on to a whole number, and gives where they end.
const char *Accumula(const char *p, const char *fine, long &intero)
{
    for (; p != fine && Cifra(*p); ++p)
        intero = intero * 10 + (*p - '0');
    return p;
}

// Nearly every score is a few digits with a comma or a point among them, as 13,5 or 13,000001:
// their whole number divided by a power of ten is the quotient that Arrotonda takes for them.
// Says whether the cell is one of them, and then whether it is a number at all, as "," is not.
bool Breve(std::string_view cella, float &punti, bool &numero)
{
    if (cella.size() > 9)
        return false;
    const char *const fine = cella.data() + cella.size();
    long intero = 0;
    const char *const virgola = Accumula(cella.data(), fine, intero);
    const char *p = virgola;
    if (p != fine && (*p == ',' || *p == '.'))
        p = Accumula(p + 1, fine, intero);
    if (p != fine)
        return false;
    const std::size_t decimali = p == virgola ? 0 : static_cast<std::size_t>(p - virgola - 1);
    const std::size_t cifre = cella.size() - (p != virgola);
    if (cifre <= 7) {
        punti = static_cast<float>(static_cast<double>(intero) / Dieci[decimali]);
        numero = cifre > 0;
        return true;
    }
    if (!Diviso(intero, decimali, punti))
        return false;
    numero = true;
    return true;
}

} // namespace

namespace
{

// A score that is not one of the short forms: by the grammar, or after a minus sign U+2212, which
// some spreadsheets write for a negative number's sign. Kept out of Punteggio, whose short forms
// then need no room for the grammar's digits.
[[gnu::noinline]] bool Lungo(std::string_view cella, float &punti)
{
    constexpr std::string_view Meno = "\xE2\x88\x92";
    if (cella.substr(0, Meno.size()) == Meno) {
        cella.remove_prefix(Meno.size());
        if (cella.empty() || !(Cifra(cella[0]) || cella[0] == '.' || cella[0] == ',')) {
            punti = 0.0f;
            return false;
        }
        const bool numero = Punteggio(cella, punti);
        if (numero)
            punti = -punti;
        return numero;
    }
    std::size_t i = 0;
    auto carattere = [cella, &i]() -> int {
        if (i == cella.size())
            return EOF;
        return cella[i] == ',' ? '.' : static_cast<unsigned char>(cella[i]);
    };
    auto avanti = [&] {
        ++i;
        return carattere();
    };
    int c = carattere();
    return LeggiNumero(c, avanti, false, punti) && c == EOF;
}

} // namespace

bool Punteggio(std::string_view cella, float &punti)
{
    if (bool numero; Breve(cella, punti, numero))
        return numero;
    return Lungo(cella, punti);
}
