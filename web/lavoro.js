// The worker that runs the program. Emscripten's loader comes just before this code and defines
// Valutazione, the factory of the program's instances. The page sends the compiled WebAssembly
// once, then one request a run: the arguments of the command line, the file to put in the
// instance's file system, and the bytes of standard input. Each run gets a fresh instance, as a
// command gets a fresh process, and main is called once in it; the answer is what the program
// wrote on standard output and standard error, as bytes, and its exit status. Standard output is
// a file of the instance's memory file system, as with `> risultati.csv` on the command line, so
// that a class's output is gathered in blocks rather than a call a byte. With `conta`, the answer
// also counts the sentences that end in each result word.
'use strict';

let compilato = null;
let coda = Promise.resolve();

// Gathers the bytes that the program writes on standard error, one call a byte.
function raccoglitore() {
    let blocco = new Uint8Array(1 << 16);
    let scritti = 0;
    const scrivi = byte => {
        if (scritti === blocco.length) {
            const piu_grande = new Uint8Array(blocco.length * 2);
            piu_grande.set(blocco);
            blocco = piu_grande;
        }
        blocco[scritti++] = byte;
    };
    return { scrivi, byte: () => blocco.slice(0, scritti) };
}

async function esegui({ argomenti, file, ingresso }) {
    const errore = raccoglitore();
    let letti = 0;
    let stato = null;
    const istanza = await Valutazione({
        instantiateWasm(importazioni, pronta) {
            WebAssembly.instantiate(compilato, importazioni).then(i => pronta(i, compilato));
            return {};
        },
        stdin: () => (letti < ingresso.length ? ingresso[letti++] : null),
        stderr: errore.scrivi,
        onExit: codice => {
            stato = codice;
        },
        printErr: testo => console.error(testo),
    });
    // The class file is alone in the folder of the run, so that no name of the user's meets the
    // file of standard output.
    istanza.FS.mkdir('/classe');
    istanza.FS.chdir('/classe');
    if (file)
        istanza.FS.writeFile(file.nome, file.byte);
    // The lowest free descriptor is the one just closed, so the file becomes standard output.
    istanza.FS.close(istanza.FS.getStream(1));
    if (istanza.FS.open('/uscita', 'w').fd !== 1)
        throw new Error('standard output could not be made a file');
    const ritorno = istanza.callMain(argomenti);
    const scritto = istanza.FS.readFile('/uscita');
    return { uscita: scritto, errore: errore.byte(), stato: stato ?? ritorno };
}

// How many lines end in " positivo ", " incerto " and " negativo ": the sentences' results.
const finali = ['positivo', 'incerto', 'negativo'].map(parola => new TextEncoder().encode(` ${parola} `));
function conta(byte) {
    const conteggi = [0, 0, 0];
    for (let fine = byte.indexOf(0x0a); fine >= 0; fine = byte.indexOf(0x0a, fine + 1)) {
        for (let k = 0; k < finali.length; k++) {
            const finale = finali[k];
            const inizio = fine - finale.length;
            let i = finale.length - 1;
            while (i >= 0 && inizio >= 0 && byte[inizio + i] === finale[i])
                i--;
            if (i < 0) {
                conteggi[k]++;
                break;
            }
        }
    }
    return { positivo: conteggi[0], incerto: conteggi[1], negativo: conteggi[2] };
}

onmessage = ({ data }) => {
    if (data.compilato) {
        compilato = data.compilato;
        return;
    }
    coda = coda.then(async () => {
        let risposta;
        try {
            risposta = { id: data.id, ...(await esegui(data)) };
            if (data.conta)
                risposta.conteggi = conta(risposta.uscita);
        } catch (guasto) {
            risposta = { id: data.id, guasto: String(guasto) };
        }
        const trasferiti = risposta.uscita ? [risposta.uscita.buffer, risposta.errore.buffer] : [];
        postMessage(risposta, trasferiti);
    });
};
