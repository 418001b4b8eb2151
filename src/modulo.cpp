#include "modulo.hpp"

// The one symbol that the module shows; everything else in it is hidden.
extern "C" {
__attribute__((visibility("default"))) extern const FunzioniDellaClasse Modulo;
const FunzioniDellaClasse Modulo = {Classe, InterrompiClasse};
}
