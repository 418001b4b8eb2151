// The class as a module of its own, on Linux: the table of its functions, which the module
// shows under the name Modulo and the program looks up once it has loaded it (carica.cpp).

#ifndef VALUTAZIONE_MODULO_HPP
#define VALUTAZIONE_MODULO_HPP

#include "classe.hpp"

struct FunzioniDellaClasse {
    int (*classe)(const Richiesta &richiesta);
    void (*interrompi)();
};

constexpr const char *NomeDelModulo = "Modulo";

#endif
