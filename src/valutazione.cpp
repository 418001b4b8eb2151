// valutazione: asks for a student's name and points, and writes the result.

#include <iostream>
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
    // Unsynchronised streams read and write through their own buffers, so a long name is
    // taken in large blocks rather than one character at a time.
    std::ios_base::sync_with_stdio(false);

    // A failed read or write sets badbit; as an exception it stops the dialogue, so that no
    // sentence is written from a name that was cut short and no lost output ends in success.
    // The end of the input only sets eofbit and failbit, and the dialogue goes on.
    std::cin.exceptions(std::ios_base::badbit);
    std::cout.exceptions(std::ios_base::badbit);

    try {
        std::string nome;
        float punti = 0.0f; // stays 0 when the input ends before a score

        std::cout << "Nome dello studente: ";
        std::cin >> nome;
        std::cout << "Punti totalizzati: ";
        std::cin >> punti;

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
        return Errore(std::cout.bad() ? "valutazione: errore di scrittura\n"
                                      : "valutazione: errore di lettura\n");
    }
    return 0;
}
