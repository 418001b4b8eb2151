// The program's advice that names how the user makes a choice. On the command line that is an
// option; the page has fields of its own, so the page's build (web/CMakeLists.txt defines
// VALUTAZIONE_WEB) names those, in the words the page shows beside them.

#ifndef VALUTAZIONE_TESTI_HPP
#define VALUTAZIONE_TESTI_HPP

#ifdef VALUTAZIONE_WEB
constexpr const char *SceltaColonna = "sceglierla in «Colonna dei punti»";
constexpr const char *SceltaFoglio = "sceglierlo in «Foglio»";
#else
constexpr const char *SceltaColonna = "sceglierne una con --colonna";
constexpr const char *SceltaFoglio = "sceglierne uno con --foglio";
#endif

#endif
