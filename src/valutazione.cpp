// valutazione: asks for a student's name and points, and writes the result.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <string>

enum Valutazione { Positivo, Incerto, Negativo };

// Highest scores that are still negative and still uncertain, both inclusive.
constexpr float SogliaNegativo = 6.0f;
constexpr float SogliaIncerto = 13.0f;

void Presenta(Valutazione valutazione)
{
    switch (valutazione) {
    case Positivo:
        std::cout << "positivo ";
        break;
    case Incerto:
        std::cout << "incerto ";
        break;
    case Negativo:
        std::cout << "negativo ";
        break;
    }
    std::cout << std::endl;
}

static bool Cifra(int c)
{
    return c >= '0' && c <= '9';
}

// Reads the score from standard input. The libraries' own extraction of a float differs between
// them (libc++ rejects 7abc, and takes inf, nan and hexadecimal), so the score is read here by
// one rule: after leading whitespace, an optional sign, then digits with at most one point among
// them, then an exponent only after a digit. The first character that cannot continue the number
// stays unread. Text that is no complete number gives 0; a number beyond the range of a float gives
// the largest float with the number's sign.
static float LeggiPunti()
{
    // Like every extraction, the sentry flushes the prompt and skips the whitespace.
    std::istream::sentry sentinella(std::cin);
    if (!sentinella)
        return 0.0f;

    std::streambuf &ingresso = *std::cin.rdbuf();
    std::string numero;
    auto prendi = [&] {
        numero += static_cast<char>(ingresso.sbumpc());
        return ingresso.sgetc();
    };
    int c = ingresso.sgetc();
    if (c == '+' || c == '-')
        c = prendi();
    bool cifre = false, punto = false;
    for (;; c = prendi()) {
        if (Cifra(c))
            cifre = true;
        else if (c == '.' && !punto)
            punto = true;
        else
            break;
    }
    if (cifre && (c == 'e' || c == 'E')) {
        c = prendi();
        if (c == '+' || c == '-')
            c = prendi();
        while (Cifra(c))
            c = prendi();
    }

    // What was taken holds nothing but signs, digits, a point and an exponent letter, so
    // strtof reads no hexadecimal, infinity or NaN here. Nothing taken converts to 0.
    char *fine = nullptr;
    float punti = std::strtof(numero.c_str(), &fine);
    if (fine != numero.c_str() + numero.size())
        return 0.0f;
    if (punti == HUGE_VALF)
        return std::numeric_limits<float>::max();
    if (punti == -HUGE_VALF)
        return -std::numeric_limits<float>::max();
    return punti;
}

// Writes the whole line in one piece, so that it reaches standard error in a single write.
static int Errore(const char *riga)
{
    // Standard error is tied to standard output. The read that failed has flushed every
    // prompt already, and a standard output that failed must not be flushed again.
    std::cerr.tie(nullptr);
    std::cerr << riga;
    return 1;
}

int main()
{
    // A failed write or flush sets badbit on cout; as an exception it stops the dialogue, so
    // that lost output never ends in success. On cin, badbit lets the exceptions that an
    // extraction catches, such as running out of memory or a failed flush of the prompt, go on
    // to the handlers below.
    std::cin.exceptions(std::ios_base::badbit);
    std::cout.exceptions(std::ios_base::badbit);
    const char *const ErroreLettura = "valutazione: errore di lettura\n";
    const char *const ErroreScrittura = "valutazione: errore di scrittura\n";

    try {
        std::string nome;

        // The streams read through C stdio, which reports a failed read as the end of the
        // input and keeps the difference in its error indicator.
        std::cout << "Nome dello studente: ";
        std::cin >> nome;
        if (std::ferror(stdin))
            return Errore(ErroreLettura);
        std::cout << "Punti totalizzati: ";
        float punti = LeggiPunti();
        if (std::ferror(stdin))
            return Errore(ErroreLettura);

        Valutazione risultato;
        if (punti <= SogliaNegativo)
            risultato = Negativo;
        else if (punti <= SogliaIncerto)
            risultato = Incerto;
        else
            risultato = Positivo;

        std::cout << "Lo studente " << nome << " ha conseguito il risultato: ";
        Presenta(risultato);
    } catch (const std::bad_alloc &) {
        return Errore("valutazione: memoria esaurita\n");
    } catch (const std::ios_base::failure &) {
        // Reading flushes the prompt first, so a write failure can surface during a read.
        return Errore(ErroreScrittura);
    }

    // Some file systems report a failed write only when the file is closed, so standard output
    // is closed here and the result checked. The runtime flushes cout once more at exit; without
    // a buffer it touches no closed FILE.
    std::cout.exceptions(std::ios_base::goodbit);
    std::cout.rdbuf(nullptr);
    if (std::fclose(stdout) != 0)
        return Errore(ErroreScrittura);
    return 0;
}
