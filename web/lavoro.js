// The worker that runs the program. Emscripten's loader comes just before this code and defines
// Valutazione, the factory of the program's instances. The page sends the compiled WebAssembly
// once, then one request a run: the arguments of the command line, the chosen file (read here,
// off the page's own thread), and the bytes of standard input. Each run gets a fresh instance, as
// a command gets a fresh process, and main is called once in it. The answer is what the program
// wrote, as bytes: standard output, standard error and the account that the page's build writes
// to /resoconto (web/resoconto.cpp); and the exit status. Standard output,
// standard error and the account are devices of the instance's file system that gather what the
// program writes a block at a time, as `> risultati.csv` would on the command line.
'use strict';

let compilato = null;
let coda = Promise.resolve();

// Gathers bytes in one buffer, which doubles when it is full.
function raccoglitore(capienza) {
    let blocco = new Uint8Array(Math.max(capienza, 1 << 16));
    let scritti = 0;
    return {
        scrivi(byte) {
            if (scritti + byte.length > blocco.length) {
                let nuova = blocco.length * 2;
                while (nuova < scritti + byte.length)
                    nuova *= 2;
                const piu_grande = new Uint8Array(nuova);
                piu_grande.set(blocco.subarray(0, scritti));
                blocco = piu_grande;
            }
            blocco.set(byte, scritti);
            scritti += byte.length;
        },
        byte: () => blocco.subarray(0, scritti),
    };
}

// A device of the instance's file system that hands what is written to it to a gatherer.
let dispositivi = 0;
function dispositivo(istanza, percorso, raccolta) {
    const FS = istanza.FS;
    const numero = FS.makedev(64, dispositivi++ % 256);
    FS.registerDevice(numero, {
        open() {},
        close() {},
        read: () => 0,
        write(flusso, byte, da, quanti) {
            raccolta.scrivi(byte.subarray(da, da + quanti));
            return quanti;
        },
    });
    FS.mkdev(percorso, numero);
}

async function esegui({ argomenti, file, ingresso }) {
    // The chosen file is read here, at each run, so that a file changed since it was chosen is
    // read as it is now, or said to be unreadable.
    let byte = null;
    if (file) {
        try {
            byte = new Uint8Array(await file.blob.arrayBuffer());
        } catch (guasto) {
            // Each browser says it in its own way; a buffer that could not be had is memory.
            if (guasto instanceof RangeError)
                throw guasto;
            const illeggibile = new Error(guasto?.message ?? String(guasto));
            illeggibile.name = 'FileIlleggibile';
            throw illeggibile;
        }
    }
    const uscita = raccoglitore(byte ? byte.length + (byte.length >> 1) : 0);
    const errore = raccoglitore(0);
    const conto = raccoglitore(byte ? byte.length + (byte.length >> 1) : 0);
    let letti = 0;
    let stato = null;
    const istanza = await Valutazione({
        instantiateWasm(importazioni, pronta) {
            WebAssembly.instantiate(compilato, importazioni).then(i => pronta(i, compilato));
            return {};
        },
        stdin: () => (letti < ingresso.length ? ingresso[letti++] : null),
        onExit: codice => {
            stato = codice;
        },
        printErr: testo => console.error(testo),
    });
    const FS = istanza.FS;
    dispositivo(istanza, '/uscita', uscita);
    dispositivo(istanza, '/errore', errore);
    dispositivo(istanza, '/resoconto', conto);
    // The class file is alone in the folder of the run, so that no name of the user's meets the
    // files of the streams. The instance's file system takes the bytes as they are, uncopied.
    FS.mkdir('/classe');
    FS.chdir('/classe');
    if (byte) {
        const flusso = FS.open(file.nome, 'w');
        FS.write(flusso, byte, 0, byte.length, 0, true);
        FS.close(flusso);
    }
    // The lowest free descriptor is the one just closed, so each device becomes its stream.
    for (const [descrittore, percorso] of [[1, '/uscita'], [2, '/errore']]) {
        FS.close(FS.getStream(descrittore));
        if (FS.open(percorso, 'w').fd !== descrittore)
            throw new Error(`${percorso} could not be made descriptor ${descrittore}`);
    }
    const ritorno = istanza.callMain(argomenti);
    return { uscita: uscita.byte(), errore: errore.byte(), stato: stato ?? ritorno,
             resoconto: conto.byte() };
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
            risposta = { id: data.id, guasto: { nome: guasto?.name ?? 'Error', testo: String(guasto?.message ?? guasto) } };
        }
        const trasferiti = [];
        if (risposta.uscita) {
            trasferiti.push(risposta.uscita.buffer, risposta.errore.buffer, risposta.resoconto.buffer);
        }
        postMessage(risposta, trasferiti);
    });
};
