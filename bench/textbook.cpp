// The reference for the benchmark: the same dialogue in its textbook form, with the standard
// streams left as they start, synchronised with C stdio, and the score read by extraction.

#include <iostream>
#include <string>

int main()
{
    std::string nome;
    float punti = 0.0f;
    std::cout << "Nome dello studente: ";
    std::cin >> nome;
    std::cout << "Punti totalizzati: ";
    std::cin >> punti;
    const char *parola = punti <= 6.0f ? "negativo " : punti <= 13.0f ? "incerto " : "positivo ";
    std::cout << "Lo studente " << nome << " ha conseguito il risultato: " << parola << std::endl;
    return 0;
}
