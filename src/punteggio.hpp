// The score: how its text is read, and what it earns. One grammar serves the dialogue, which
// reads from the stream and allows an exponent, and the class, which reads a whole cell and
// takes a comma for the point.

#ifndef VALUTAZIONE_PUNTEGGIO_HPP
#define VALUTAZIONE_PUNTEGGIO_HPP

#include <algorithm>
#include <cstddef>
#include <string_view>

enum Valutazione { Positivo, Incerto, Negativo };

// The word for each result, as the sentence and the sheet give it. Both are here, to be inlined
// where every student of a class takes them.
inline std::string_view Parola(Valutazione valutazione)
{
    static constexpr std::string_view Parole[] = {"positivo", "incerto", "negativo"};
    return Parole[valutazione];
}

// Highest scores that are still negative and still uncertain, both inclusive.
constexpr float SogliaNegativo = 6.0f;
constexpr float SogliaIncerto = 13.0f;

inline Valutazione Valuta(float punti)
{
    if (punti <= SogliaNegativo)
        return Negativo;
    if (punti <= SogliaIncerto)
        return Incerto;
    return Positivo;
}

inline bool Cifra(int c)
{
    return c >= '0' && c <= '9';
}

inline bool Spazio(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Significant digits of the score that are kept. With 120 any float is rounded exactly, since no
// number halfway between two floats has more significant digits than that; the two thresholds
// alone would need only 23 (6.0000002384185791015625 lies halfway above 6). Beyond them, a
// digit 1 stands for whatever digits are not zero.
constexpr std::size_t CifreSignificative = 120;

// A number as it was written: its significant digits, whether any digit past them was not zero,
// and the power of ten of the first. However long the text, it takes no more room than this.
struct Cifre {
    char cifre[CifreSignificative + 1];
    std::size_t quante = 0;
    bool resto = false;
    long long potenza = -1;
};

// The value of the digits, rounded once to the nearest float; beyond the range of a float, the
// largest float.
float Arrotonda(const Cifre &numero);

// Each part of the grammar starts at the character c; avanti takes it and gives the next. A part
// leaves in c the first character that cannot continue it.

// Digits with at most one point among them. Returns whether there was a digit.
template <typename Avanti> bool Mantissa(int &c, Avanti &avanti, Cifre &numero)
{
    bool cifre = false, intera = true;
    for (;; c = avanti()) {
        if (Cifra(c)) {
            cifre = true;
            const bool significativa = numero.quante > 0 || c != '0';
            if (significativa && numero.quante < CifreSignificative)
                numero.cifre[numero.quante++] = static_cast<char>(c);
            else if (c != '0')
                numero.resto = true;
            if (intera && significativa)
                ++numero.potenza;
            else if (!intera && !significativa)
                --numero.potenza;
        } else if (c == '.' && intera) {
            intera = false;
        } else {
            return cifre;
        }
    }
}

// After the letter e or E: an optional sign and digits. Returns whether there was a digit.
template <typename Avanti> bool Esponente(int &c, Avanti &avanti, Cifre &numero)
{
    c = avanti();
    const bool giu = c == '-';
    if (c == '+' || c == '-')
        c = avanti();
    if (!Cifra(c))
        return false;
    // Past any count of digits that a file could hold, a larger exponent changes nothing.
    long long esponente = 0;
    for (; Cifra(c); c = avanti())
        esponente = std::min(esponente * 10 + (c - '0'), 1'000'000'000'000'000LL);
    numero.potenza += giu ? -esponente : esponente;
    return true;
}

// A score: an optional sign, then the digits, then, where allowed, an exponent after them.
// Returns whether the text made a number; if not, the score is 0.
template <typename Avanti> bool LeggiNumero(int &c, Avanti avanti, bool esponente, float &punti)
{
    punti = 0.0f;
    const bool meno = c == '-';
    if (c == '+' || c == '-')
        c = avanti();
    Cifre numero;
    if (!Mantissa(c, avanti, numero))
        return false;
    if (esponente && (c == 'e' || c == 'E') && !Esponente(c, avanti, numero))
        return false;
    punti = meno ? -Arrotonda(numero) : Arrotonda(numero);
    return true;
}

// Reads a cell of a class as a score: the whole cell must be the number, with a point or a comma,
// and no exponent.
bool Punteggio(std::string_view cella, float &punti);

#endif
