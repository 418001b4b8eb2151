// The program's side of the class on Linux: Classe and InterrompiClasse, which load the module
// that holds the class and call its own.

#include "classe.hpp"
#include "modulo.hpp"
#include "uscita.hpp"

#include <dlfcn.h>
#include <initializer_list>

// Where the module is: beside the program in its build, and in its own folder of the libraries
// once installed, as the build says. The loader reads $ORIGIN as the program's own folder.
constexpr const char *ModuloNelBuild = "$ORIGIN/valutazione-classe.so";
constexpr const char *ModuloInstallato =
    "$ORIGIN/" VALUTAZIONE_MODULO_INSTALLATO "/valutazione-classe.so";

// Set once the module is loaded: InterrompiClasse, called when memory has run out, reaches it.
static const FunzioniDellaClasse *Caricate = nullptr;

int Classe(const Richiesta &richiesta)
{
    // The module's functions are bound as it is loaded, so that one missing is said here rather
    // than in the middle of a class.
    for (const char *modulo : {ModuloNelBuild, ModuloInstallato}) {
        if (void *caricato = dlopen(modulo, RTLD_NOW | RTLD_LOCAL); caricato != nullptr) {
            Caricate = static_cast<const FunzioniDellaClasse *>(dlsym(caricato, NomeDelModulo));
            break;
        }
    }
    if (Caricate == nullptr)
        return Errore("valutazione: impossibile caricare valutazione-classe.so, la parte che "
                      "valuta le classi: reinstallare il programma\n");
    return Caricate->classe(richiesta);
}

void InterrompiClasse()
{
    if (Caricate != nullptr)
        Caricate->interrompi();
}
