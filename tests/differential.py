#!/usr/bin/env python3
"""Runs builds of valutazione on the same random class files and compares them with a reference.

    tests/differential.py REFERENCE [NAME=]CANDIDATE... [--count N] [--seed S] [--jobs 4]
                          [--out DIR]

Each file is made from its seed and its number alone, so a difference can be made again with
--only NUMBER. Each file runs with several option sets, from the file named on the command line,
from a pipe and now and then from a file given as standard input, sometimes with --risultati; each
candidate must give what the reference gives: the same standard output, standard error, exit
status, results file and no file left behind. A difference is saved in the candidate's folder of
the output folder, its input cut down while the difference stays, with the command that shows it.
The exit status is 1 when there is a difference.
"""

import argparse
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

NOMI = [
    "Rossi", "Bianchi", "Esposito", "D'Angelo", "De Luca", "Colombo", "Ferrari", "Mancini",
    "Russo", "Niccolò", "Maria Grazia", "Łukasz", "Zoë", "José", "Anna-Maria", "O'Brien",
    "Giò", "Ümit", "李", "Mario", "Luca", "Sofia", "Giulia", "Ça va", "Media", "Totale",
    "Punti", "Nome", "Voto 8", "Bianchi Rossi", "Dell'Acqua", "Àlvaro", "Œdipe", "ﬁnale",
    "🙂", "Müller", "Nguyễn", "A", "x", "14", "Media classe", "Studente", "Alunno/a",
    'Mario "Super"', 'Ma"rio', '"Anna"', "Rossi;Mario", "Bianchi,Luca",
]

PAROLE_NOMI = [
    "Nome", "Cognome", "Alunno/a", "Alunno", "Alunna", "Alunni", "Studente", "Studentessa",
    "Nominativo", "Cognome e nome", "Nome e cognome", "Cognome nome", "NOME", "nome",
    "Nome:", "Alunno (cognome)", "Cognome/Nome", "Nomi", "Nom",
]

PAROLE_PUNTI = [
    "Punti", "Punti (max 20)", "Punteggio", "Voto", "Voto finale", "Totale", "Totale punti",
    "Punti totali", "Punteggio totale", "PUNTI", "punti", "Pun", "Punti:", "Voto/10",
    "Punti (su 30)", "Voto:", "Punti totali ", " Punti", "Punteggio/20",
]

ALTRE = [
    "Risultato", "Note", "Data", "Classe", "Prova 1", "Prova 2", "Esito", "Assenze", "Firma",
    "Media", "Voto massimo", "Osservazioni", "", "Giudizio", "1° quadrimestre", 'a";b',
    'Voto "finale"',
]

RIASSUNTI = [
    "Media", "Medie", "Totali", "Totale", "Somma", "Massimo", "Minimo", "Mediana", "Media:",
    "Media classe", "Numero alunni", "Numero studenti", "Legenda", "Voto medio", "Voto minimo",
    "Punteggio medio", "media", "TOTALI", "Media.", "Mediana dei voti",
]

TITOLI = [
    "Classe 3A", "Verifica di matematica", "Registro", "Voto: 8", "Anno scolastico 2026/2027",
    "Prova del 12/11", "Compito in classe", "Punti: 20", "Elenco", "Nome della prova",
    "Totale 30", "Classe 2B - Storia", "Verifica n. 3 (max 20)",
]

PUNTI_FISSI = [
    "14", "13,5", "13.5", "13.000001", "13,000001", "-0", "-1", "+14", "1e1", "1E1", "1e+1",
    "2.5e0", ".", ",", "5.", ".5", ",5", "14 ", "14\u00a0", "\u221214", "\u22120", "1e39",
    "99999999999999999999", "3.4028235e38", "3.4028236e38", "1e-50", "nan", "inf", "abc",
    "14a", "1 4", "", "  ", "0x10", "14,", "1,2,3", "13,5 ", "\u0663", "\uff11\uff14", "20/20",
    "14%", "'14", "0", "00014", "12", "11,99999", "12,0000001", "17,5", "18", "5,9999999",
    "6", "1e", "1e-", "e5", "-", "+", "--1", "1..2", "1,,2", "\u00a014", " 14", "14\t",
    "1" * 119, "1" * 121, "0." + "0" * 130 + "1", "9" * 40 + ",5", "1e-38", "1.17549435e-38",
    "-1e1", "12.", "12,", "1.5e1", "1,5E+1", "\u202f14", "14\u200b", "14 \u00a0", "14\u00a0 ",
    '"14"', '14"',
]

SPECIALI = ["\r", "\n", '"', ";", "\t", ",", "\u00a0", "\x00", "\ufeff", " ", "\u2212", "\u2028"]


def punti(rng):
    if rng.random() < 0.5:
        return rng.choice(PUNTI_FISSI)
    valore = rng.uniform(-2, 32) if rng.random() < 0.8 else rng.choice([6, 12, 18, 0, 20, 10])
    cifre = rng.choice([0, 0, 0, 1, 1, 2, 3, 6, 7, 9])
    testo = f"{valore:.{cifre}f}"
    return testo.replace(".", ",") if rng.random() < 0.6 else testo


def nome(rng):
    if rng.random() < 0.05:
        return ""
    parti = [rng.choice(NOMI) for _ in range(rng.choice([1, 1, 2, 2, 3]))]
    return " ".join(parti)


def lungo(rng):
    quanto = rng.choice([65535, 65536, 65537, 70000, 131072, 140001, rng.randint(60000, 140000)])
    lettera = rng.choice(["a", "1", " ", "è", "x;", '"'])
    return lettera * (quanto // 2 if rng.random() < 0.3 else quanto)


def cella(rng, testo, stile):
    """A cell as a table writes it: quoted when it must be, or always, or never."""
    serve = any(c in testo for c in (stile["sep"], '"', "\n", "\r"))
    virgolette = stile["virgolette"]
    if virgolette == "sempre" or (virgolette == "serve" and serve) or rng.random() < 0.05:
        interno = testo.replace('"', '""') if rng.random() < 0.95 else testo
        testo = '"' + interno + ('"' if rng.random() < 0.98 else "")
    if rng.random() < 0.05:
        testo = rng.choice([" ", "  ", "\t", "\u00a0"]) + testo
    if rng.random() < 0.05:
        testo += rng.choice([" ", "  ", "\u00a0"])
    return testo


def con_a_capo(rng, testo):
    if testo and rng.random() < 0.05:
        dove = rng.randint(0, len(testo))
        testo = testo[:dove] + rng.choice(["\n", "\r\n", "\r", "\n\n"]) + testo[dove:]
    return testo


def tabella(rng):
    stile = {
        "sep": rng.choice([";", ";", "\t", ","]),
        "virgolette": rng.choice(["serve", "serve", "sempre", "mai"]),
    }
    sep = stile["sep"]
    colonne_nome = rng.choice([0, 1, 1, 2, 2, 3])
    colonne_punti = rng.choice([1, 1, 1, 2, 3])
    altre = rng.choice([0, 0, 1, 2, 4])
    ordine = ["n"] * colonne_nome + ["p"] * colonne_punti + ["a"] * altre
    if rng.random() < 0.3:
        rng.shuffle(ordine)
    righe = []
    intestazioni = []

    def riga(celle):
        return sep.join(cella(rng, c, stile) for c in celle)

    for _ in range(rng.choice([0, 0, 0, 1, 1, 2])):
        titolo = [rng.choice(TITOLI)]
        if rng.random() < 0.5:
            titolo += [""] * rng.randint(0, len(ordine))
        righe.append(riga(titolo))
    if rng.random() < 0.2:
        righe.append("")
    if rng.random() < 0.85:
        if rng.random() < 0.2:
            sopra = []
            for tipo in ordine:
                sopra.append(rng.choice(["", "", "Prova 1", "Prova 2", "Primo quadrimestre"])
                             if tipo != "n" else rng.choice(["", "Alunno"]))
            righe.append(riga(sopra))
            intestazioni += [c for c in sopra if c]
        testata = []
        for tipo in ordine:
            parole = {"n": PAROLE_NOMI, "p": PAROLE_PUNTI, "a": ALTRE}[tipo]
            testata.append(con_a_capo(rng, rng.choice(parole)))
        if rng.random() < 0.1:
            testata.append(rng.choice(ALTRE))
        righe.append(riga(testata))
        intestazioni += testata
    for _ in range(rng.choice([0, 1, 2, 3, 5, 10, 20, 40])):
        scelta = rng.random()
        if scelta < 0.06:
            righe.append(rng.choice(["", sep * len(ordine), " ", sep]))
            continue
        if scelta < 0.1:
            righe.append(riga([rng.choice(RIASSUNTI)] + [punti(rng) for _ in ordine[1:]]))
            continue
        celle = []
        for tipo in ordine:
            if tipo == "n":
                celle.append(con_a_capo(rng, nome(rng)))
            elif tipo == "p":
                celle.append(con_a_capo(rng, punti(rng)) if rng.random() < 0.95 else "")
            else:
                celle.append(rng.choice(["", "assente", "8", "giustificato", "x", "13,5"]))
        if rng.random() < 0.05:
            celle += [rng.choice(["", "extra", "14"])] * rng.randint(1, 3)
        if rng.random() < 0.05 and len(celle) > 1:
            celle = celle[:rng.randint(1, len(celle) - 1)]
        righe.append(riga(celle))
    for _ in range(rng.choice([0, 0, 1, 2])):
        righe.append(riga([rng.choice(RIASSUNTI)] + [punti(rng) for _ in ordine[1:]]))
    return righe, intestazioni


def elenco(rng):
    righe = []
    intestazioni = []
    if rng.random() < 0.2:
        righe.append(rng.choice(TITOLI))
    if rng.random() < 0.2:
        testata = rng.choice(PAROLE_NOMI) + rng.choice([" ", "\t", "  "]) + rng.choice(PAROLE_PUNTI)
        righe.append(testata)
        intestazioni += testata.split()
    for _ in range(rng.choice([0, 1, 2, 3, 5, 10, 20, 40])):
        scelta = rng.random()
        if scelta < 0.07:
            righe.append(rng.choice(["", " ", "\t", "  "]))
        elif scelta < 0.1:
            righe.append(rng.choice(RIASSUNTI) + " " + punti(rng))
        elif scelta < 0.14:
            righe.append(nome(rng))
        elif scelta < 0.17:
            righe.append(punti(rng))
        else:
            tra = rng.choice([" ", " ", "  ", "\t", " \t", ": ", ", ", ";", ",", " - "])
            testo = nome(rng) + tra + punti(rng)
            if rng.random() < 0.05:
                testo = '"' + testo + '"'
            if rng.random() < 0.05:
                testo += rng.choice([" ", "\t", " punti", " /20"])
            righe.append(testo)
    return righe, intestazioni


def unisci(rng, righe):
    fine = rng.choice(["\n", "\n", "\r\n", "\r\n", "\r", "misto"])
    testo = ""
    for riga in righe:
        testo += riga + (rng.choice(["\n", "\r\n", "\r"]) if fine == "misto" else fine)
    if testo and rng.random() < 0.25:
        testo = testo.rstrip("\r\n")
    return testo


def codifica(rng, testo):
    scelta = rng.random()
    if rng.random() < 0.03:
        dove = rng.randint(0, len(testo))
        solitario = rng.choice(["\ud800", "\udc00", "\udbff\udfff", "\ud83d"])
        testo = testo[:dove] + solitario + testo[dove:]
    if scelta < 0.7:
        dati = testo.encode("utf-8", "surrogatepass")
    elif scelta < 0.8:
        dati = b"\xef\xbb\xbf" + testo.encode("utf-8", "surrogatepass")
    elif scelta < 0.95:
        ordine = rng.choice(["utf-16-le", "utf-16-be"])
        dati = testo.encode(ordine, "surrogatepass")
        if rng.random() < 0.6:
            dati = ("\ufeff".encode(ordine)) + dati
        if rng.random() < 0.05:
            dati = dati[:-1]
    else:
        dati = testo.encode("cp1252", "replace")
    if rng.random() < 0.05:
        dati = bytearray(dati)
        for _ in range(rng.randint(1, 4)):
            dove = rng.randint(0, len(dati))
            dati.insert(dove, rng.choice([0x80, 0xc3, 0xe2, 0xff, 0xfe, 0xc0, 0xed]))
        dati = bytes(dati)
    return dati


def muta(rng, dati):
    dati = bytearray(dati)
    for _ in range(rng.randint(1, 5)):
        dove = rng.randint(0, len(dati))
        scelta = rng.random()
        if scelta < 0.4:
            dati[dove:dove] = rng.choice(SPECIALI).encode("utf-8")
        elif scelta < 0.7 and dati:
            del dati[min(dove, len(dati) - 1)]
        elif dati:
            dati[min(dove, len(dati) - 1)] = rng.randrange(256)
    return bytes(dati)


def casuale(rng):
    if rng.random() < 0.5:
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 400)))
    alfabeto = "; \t,\"\r\n0123456789.,-eEaN Punti Nome Media\u00a0\u2212è"
    testo = "".join(rng.choice(alfabeto) for _ in range(rng.randint(0, 400)))
    return testo.encode("utf-8")


def classe(rng):
    """A class file's bytes, its extension and the header cells it holds."""
    estensione = rng.choice([".csv", ".csv", ".csv", ".txt", ""])
    if rng.random() < 0.03:
        return casuale(rng), estensione, []
    righe, intestazioni = tabella(rng) if rng.random() < 0.65 else elenco(rng)
    if rng.random() < 0.03:
        dove = rng.randint(0, len(righe))
        righe.insert(dove, lungo(rng))
    elif rng.random() < 0.03 and righe:
        dove = rng.randrange(len(righe))
        righe[dove] = lungo(rng) + righe[dove]
    elif rng.random() < 0.02:
        righe.insert(0, "x" * rng.randint(65400, 65540))
    dati = codifica(rng, unisci(rng, righe))
    if rng.random() < 0.08:
        dati = muta(rng, dati)
    return dati, estensione, intestazioni


def colonna(rng, intestazioni):
    if intestazioni and rng.random() < 0.8:
        scelta = rng.choice(intestazioni).strip("\r\n")
        if rng.random() < 0.2:
            scelta = "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in scelta)
        if scelta:
            return scelta
    return rng.choice(PAROLE_PUNTI + ["Inesistente", "Voto finale"]).strip() or "Punti"


def opzioni(rng, intestazioni):
    insiemi = [[], ["--csv"], ["--colonna", colonna(rng, intestazioni)],
               ["--colonna", rng.choice(["Inesistente", "Colonna che non c'è", "zzz"])]]
    if rng.random() < 0.3:
        insiemi[2].append("--csv")
    if rng.random() < 0.3:
        insiemi[3].append("--csv")
    return insiemi


def esegui(programma, argomenti, dati, percorso, modo, risultati):
    comando = [programma, "--classe", "-" if modo != "file" else percorso] + argomenti
    if risultati:
        comando += ["--risultati", risultati]
    try:
        if modo == "pipe":
            fatto = subprocess.run(comando, input=dati, capture_output=True, timeout=60)
        elif modo == "stdin":
            with open(percorso, "rb") as entrata:
                fatto = subprocess.run(comando, stdin=entrata, capture_output=True, timeout=60)
        else:
            fatto = subprocess.run(comando, stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=60)
        esito = (fatto.returncode, fatto.stdout, fatto.stderr)
    except subprocess.TimeoutExpired:
        esito = ("timeout", b"", b"")
    scritto = None
    if risultati:
        try:
            with open(risultati, "rb") as f:
                scritto = f.read()
            os.unlink(risultati)
        except FileNotFoundError:
            pass
    lasciati = sorted(n for n in os.listdir(os.path.dirname(risultati or percorso))
                      if n != os.path.basename(percorso))
    for n in lasciati:
        os.unlink(os.path.join(os.path.dirname(percorso), n))
    return esito + (scritto, tuple(lasciati))


def confronta(programmi, argomenti, dati, percorso, modo, risultati):
    with open(percorso, "wb") as f:
        f.write(dati)
    return [esegui(p, argomenti, dati, percorso, modo, risultati) for p in programmi]


def minimizza(programmi, argomenti, dati, percorso, modo, risultati, bilancio):
    """Cuts pieces off the input while the two programs still differ, a cheap delta debugging."""
    pezzo = max(1, len(dati) // 2)
    while pezzo >= 1 and bilancio > 0:
        inizio = 0
        tolto = False
        while inizio < len(dati) and bilancio > 0:
            prova = dati[:inizio] + dati[inizio + pezzo:]
            bilancio -= 1
            a, b = confronta(programmi, argomenti, prova, percorso, modo, risultati)
            if a != b:
                dati = prova
                tolto = True
            else:
                inizio += pezzo
        if not tolto:
            pezzo //= 2
    return dati


def printf(dati):
    testo = "printf '"
    for byte in dati:
        c = chr(byte)
        if c == "'":
            testo += "'\\''"
        elif c == "%":
            testo += "%%"
        elif c == "\\":
            testo += "\\\\"
        elif 0x20 <= byte < 0x7f:
            testo += c
        elif c == "\n":
            testo += "\\n"
        elif c == "\r":
            testo += "\\r"
        elif c == "\t":
            testo += "\\t"
        else:
            testo += "\\%03o" % byte
    return testo + "'"


def citato(argomento):
    if argomento and all(c.isalnum() or c in "-_./" for c in argomento):
        return argomento
    return "'" + argomento.replace("'", "'\\''") + "'"


def salva(cartella, numero, prova, argomenti, modo, risultati, dati, minimo, esiti):
    os.makedirs(cartella, exist_ok=True)
    base = os.path.join(cartella, f"{numero}-{prova}")
    with open(base + ".input", "wb") as f:
        f.write(dati)
    with open(base + ".min", "wb") as f:
        f.write(minimo)
    opzioni_testo = " ".join(citato(a) for a in argomenti)
    if risultati:
        opzioni_testo += " --risultati risultati.txt"
    if modo == "file":
        comando = f"PROGRAM --classe classe.csv {opzioni_testo}"
    elif modo == "stdin":
        comando = f"PROGRAM --classe - {opzioni_testo} < classe.csv"
    else:
        comando = f"cat classe.csv | PROGRAM --classe - {opzioni_testo}"
    with open(base + ".txt", "w") as f:
        f.write(f"file {numero}, run {prova}, from {modo}\n")
        f.write(f"{printf(minimo)} > classe.csv\n{comando}\n")
        f.write(f"smallest input ({len(minimo)} bytes): {minimo.hex(' ')}\n")
        for chi, esito in zip(("reference", "candidate"), esiti):
            f.write(f"--- {chi}: status {esito[0]}\nstdout: {esito[1]!r}\nstderr: {esito[2]!r}\n")
            f.write(f"results file: {esito[3]!r}\nleft behind: {esito[4]!r}\n")
    return base + ".txt"


def lavoro(compito):
    programmi, seme, numeri, cartella, bilancio = compito
    cartella_tmp = tempfile.mkdtemp(prefix="differential-")
    differenze = []
    tagliate = {}
    corse = 0
    try:
        for numero in numeri:
            rng = random.Random(f"{seme}:{numero}")
            dati, estensione, intestazioni = classe(rng)
            lavoro_dir = os.path.join(cartella_tmp, "w")
            os.makedirs(lavoro_dir, exist_ok=True)
            percorso = os.path.join(lavoro_dir, "classe" + estensione)
            prova = 0
            for argomenti in opzioni(rng, intestazioni):
                modi = ["file", "pipe"] + (["stdin"] if rng.random() < 0.1 else [])
                for modo in modi:
                    risultati = (os.path.join(lavoro_dir, "risultati.txt")
                                 if rng.random() < 0.1 else None)
                    corse += 1
                    esiti = confronta([p for _, p in programmi], argomenti, dati, percorso,
                                      modo, risultati)
                    for (nome_c, candidato), esito in zip(programmi[1:], esiti[1:]):
                        if esito == esiti[0]:
                            continue
                        coppia = (programmi[0][1], candidato)
                        # One fault shows in many files: cutting down the first few is enough.
                        tagliate[nome_c] = tagliate.get(nome_c, 0) + 1
                        minimo = (minimizza(coppia, argomenti, dati, percorso, modo, risultati,
                                            bilancio) if tagliate[nome_c] <= 3 else dati)
                        finali = confronta(coppia, argomenti, minimo, percorso, modo, risultati)
                        testo = salva(os.path.join(cartella, nome_c), numero, prova, argomenti,
                                      modo, risultati, dati, minimo, finali)
                        differenze.append((nome_c, testo, len(minimo)))
                    prova += 1
            shutil.rmtree(lavoro_dir)
    finally:
        shutil.rmtree(cartella_tmp, ignore_errors=True)
    return len(numeri), corse, differenze


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("reference")
    parser.add_argument("candidates", nargs="+", metavar="candidate",
                        help="a program, or NAME=PROGRAM")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--first", type=int, default=0, help="number of the first file")
    parser.add_argument("--only", type=int, help="run the file of this number alone")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--out", default="build-differential")
    parser.add_argument("--budget", type=int, default=2000,
                        help="runs allowed to cut down each difference")
    args = parser.parse_args()
    programmi = [("reference", os.path.abspath(args.reference))]
    for i, candidato in enumerate(args.candidates):
        nome_c, _, percorso = candidato.rpartition("=")
        programmi.append((nome_c or f"candidate{i + 1}", os.path.abspath(percorso)))
    numeri = [args.only] if args.only is not None else range(args.first, args.first + args.count)
    passo = 50
    compiti = [(programmi, args.seed, numeri[i:i + passo], args.out, args.budget)
               for i in range(0, len(numeri), passo)]
    file = corse = 0
    differenze = {nome_c: [] for nome_c, _ in programmi[1:]}
    with multiprocessing.Pool(args.jobs) as pool:
        for fatti, eseguite, trovate in pool.imap_unordered(lavoro, compiti):
            file += fatti
            corse += eseguite
            if file // 10000 != (file - fatti) // 10000:
                print(f"{file} files done", flush=True)
            for nome_c, d, lunghezza in trovate:
                differenze[nome_c].append((lunghezza, d))
                print(f"{nome_c}: difference: {d}", flush=True)
    for nome_c, trovate in differenze.items():
        if trovate:
            # The same smallest input and command, from many files, is one finding.
            visti = {}
            for _, d in sorted(trovate):
                with open(d) as caso:
                    testo = caso.read()
                chiave = "".join(testo.splitlines(True)[1:3])
                visti.setdefault(chiave, [testo, 0])[1] += 1
            with open(os.path.join(args.out, nome_c, "smallest.txt"), "w") as f:
                for testo, quante in list(visti.values())[:10]:
                    f.write(f"{quante} runs cut down to this one:\n{testo}\n")
        print(f"{nome_c}: seed {args.seed}, files {args.first} to {args.first + file - 1}: "
              f"{file} files, {corse} runs, {len(trovate)} differences")
    return 1 if any(differenze.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
