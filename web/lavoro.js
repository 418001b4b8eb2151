// The worker that runs the program. Emscripten's loader comes just before this code and defines
// Valutazione, the factory of the program's instances. The page sends the compiled WebAssembly
// once, then one request a run: the arguments of the command line, the file to put in the
// instance's file system, and the bytes of standard input. Each run gets a fresh instance, as a
// command gets a fresh process, and main is called once in it; the answer is what the program
// wrote on standard output and standard error, as bytes, and its exit status.
'use strict';

let compilato = null;
let coda = Promise.resolve();

// Gathers the bytes that the program writes on a stream, one call a byte.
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
    const uscita = raccoglitore();
    const errore = raccoglitore();
    let letti = 0;
    let stato = null;
    const istanza = await Valutazione({
        instantiateWasm(importazioni, pronta) {
            WebAssembly.instantiate(compilato, importazioni).then(i => pronta(i, compilato));
            return {};
        },
        stdin: () => (letti < ingresso.length ? ingresso[letti++] : null),
        stdout: uscita.scrivi,
        stderr: errore.scrivi,
        onExit: codice => {
            stato = codice;
        },
        print: testo => console.log(testo),
        printErr: testo => console.error(testo),
    });
    if (file)
        istanza.FS.writeFile(file.nome, file.byte);
    const ritorno = istanza.callMain(argomenti);
    return { uscita: uscita.byte(), errore: errore.byte(), stato: stato ?? ritorno };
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
        } catch (guasto) {
            risposta = { id: data.id, guasto: String(guasto) };
        }
        const trasferiti = risposta.uscita ? [risposta.uscita.buffer, risposta.errore.buffer] : [];
        postMessage(risposta, trasferiti);
    });
};
