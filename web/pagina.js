// The page's own script. It reads the chosen file's bytes, runs the program on them in a worker,
// as the command line would run it, and shows and offers what the program wrote: the sheet given
// back by --csv as a table, the messages of standard error, the exit status, and the counts of
// the results. It knows nothing of how a class is read or a score judged: the program does that.
'use strict';
(() => {
    const $ = id => document.getElementById(id);
    const codifica = new TextEncoder();
    const utf8 = new TextDecoder('utf-8', { fatal: true });
    const windows1252 = new TextDecoder('windows-1252');
    const nessunIngresso = new Uint8Array(0);
    const RIGHE_A_VOLTA = 500;

    // The program: its WebAssembly, in base64 in the page, compiled once; and the workers that run
    // it, made from the code in the page. Two, so that the two runs a class needs go side by side.
    const incorporato = atob($('programma').textContent.trim());
    const byteProgramma = new Uint8Array(incorporato.length);
    for (let i = 0; i < incorporato.length; i++)
        byteProgramma[i] = incorporato.charCodeAt(i);
    const compilazione = WebAssembly.compile(byteProgramma);
    const codiceLavoro = URL.createObjectURL(
        new Blob([$('lavoro').textContent], { type: 'text/javascript' }));
    const attese = new Map();
    let ultimoId = 0;

    function lavoratore() {
        const lavoro = new Worker(codiceLavoro);
        lavoro.onmessage = ({ data }) => {
            const attesa = attese.get(data.id);
            attese.delete(data.id);
            if (data.guasto)
                attesa.reject(new Error(data.guasto));
            else
                attesa.resolve(data);
        };
        const pronto = compilazione.then(compilato => lavoro.postMessage({ compilato }));
        return { lavoro, pronto };
    }
    const lavoratori = [lavoratore(), lavoratore()];

    // Runs the program once: resolves to { uscita, errore, stato }, standard output and standard
    // error as bytes and the exit status.
    async function esegui(quale, richiesta) {
        const { lavoro, pronto } = lavoratori[quale];
        await pronto;
        return new Promise((resolve, reject) => {
            const id = ++ultimoId;
            attese.set(id, { resolve, reject });
            lavoro.postMessage({ id, ingresso: nessunIngresso, ...richiesta });
        });
    }

    compilazione.catch(guasto => {
        $('stato').textContent = `Questo browser non può avviare il programma: ${guasto.message}`;
    });

    // Text for the screen. The program writes names with the bytes of the file, so each piece is
    // shown as UTF-8 where its bytes are valid UTF-8, and otherwise as Windows-1252, the encoding
    // of a sheet saved as plain CSV on Windows. Windows-1252 gives each byte a character of its
    // own, so a piece decoded that way is turned back into its bytes to try UTF-8 on it.
    const byteDi = new Map();
    {
        const tutti = new Uint8Array(256);
        for (let i = 0; i < 256; i++)
            tutti[i] = i;
        [...windows1252.decode(tutti)].forEach((c, i) => byteDi.set(c, i));
    }
    const nonAscii = /[^\x00-\x7f]/;
    function ripara(pezzo) {
        if (!nonAscii.test(pezzo))
            return pezzo;
        const byte = Uint8Array.from(pezzo, c => byteDi.get(c));
        try {
            return utf8.decode(byte);
        } catch {
            return pezzo;
        }
    }
    // Decodes bytes into a text and says how to show its pieces: at once as UTF-8 when all of it
    // is, else as Windows-1252 with each piece repaired.
    function decodifica(byte) {
        try {
            return { testo: utf8.decode(byte), pezzo: null };
        } catch {
            return { testo: windows1252.decode(byte), pezzo: ripara };
        }
    }
    function righeDi(byte) {
        const { testo, pezzo } = decodifica(byte);
        const righe = testo.split('\n');
        if (righe[righe.length - 1] === '')
            righe.pop();
        return pezzo ? righe.map(pezzo) : righe;
    }

    // The sheet that --csv writes: rows of cells joined by the table's separator, a cell quoted
    // when it holds the separator, a quote or a line end, a byte-order mark first when the input
    // had one. The separator is the one with which the cells that the program adds come out whole.
    function celle(testo, separatore, limite = Infinity) {
        const righe = [];
        let riga = [];
        let i = 0;
        const n = testo.length;
        while (i < n && righe.length < limite) {
            let cella = '';
            if (testo[i] === '"') {
                for (i++; i < n; i++) {
                    if (testo[i] === '"') {
                        if (testo[i + 1] !== '"')
                            break;
                        i++;
                    }
                    cella += testo[i];
                }
                i++;
            }
            let fine = i;
            while (fine < n && testo[fine] !== separatore && testo[fine] !== '\n' &&
                   testo[fine] !== '\r')
                fine++;
            cella += testo.slice(i, fine);
            riga.push(cella);
            i = fine;
            if (i < n && testo[i] === separatore) {
                i++;
                if (i === n)
                    riga.push('');
                continue;
            }
            if (testo[i] === '\r' && testo[i + 1] === '\n')
                i++;
            i++;
            righe.push(riga);
            riga = [];
        }
        if (riga.length > 0)
            righe.push(riga);
        return righe;
    }
    const parole = ['positivo', 'incerto', 'negativo'];
    const aggiunta = /^(Risultato|positivo|incerto|negativo|manca il nome|manca il punteggio|troppe celle|virgolette non chiuse|punteggio non valido .*)$/;
    function foglio(byte) {
        let inizio = 0;
        if (byte[0] === 0xef && byte[1] === 0xbb && byte[2] === 0xbf)
            inizio = 3;
        const { testo, pezzo } = decodifica(byte.subarray(inizio));
        let separatore = ';';
        let migliore = 0;
        for (const candidato of [';', '\t', ',']) {
            const punti = celle(testo, candidato, 200).reduce(
                (somma, riga) => somma + riga.filter(c => aggiunta.test(c)).length, 0);
            if (punti > migliore) {
                separatore = candidato;
                migliore = punti;
            }
        }
        const righe = celle(testo, separatore);
        if (pezzo)
            for (const riga of righe)
                for (let c = 0; c < riga.length; c++)
                    riga[c] = pezzo(riga[c]);
        // The column of the results: the header's Risultato, or with no header the first word
        // that follows a score. The rows above it are titles.
        let colonna = -1;
        let prima = righe.length;
        for (let r = 0; r < righe.length && colonna < 0; r++) {
            const c = righe[r].indexOf('Risultato');
            if (c > 0) {
                colonna = c;
                prima = r;
            }
        }
        for (let r = 0; r < righe.length && colonna < 0; r++) {
            const c = righe[r].findIndex((cella, k) => k > 0 && parole.includes(cella) &&
                                                        righe[r][k - 1] !== '');
            if (c > 0) {
                colonna = c;
                prima = r;
            }
        }
        return { righe, colonna, prima };
    }

    // What the page shows of the last class.
    let scelto = null;
    let generazione = 0;
    let ultimaRichiesta = '';
    let scaricabili = { csv: null, frasi: null };
    let mostrato = null;

    function nomeNelFileSystem(nome) {
        const semplice = nome.replace(/[/\\]/g, '_') || 'classe';
        return semplice.startsWith('-') ? `./${semplice}` : semplice;
    }

    async function valutaClasse() {
        if (!scelto)
            return;
        const colonna = $('colonna').value.trim();
        const richiesta = JSON.stringify([scelto.id, colonna]);
        if (richiesta === ultimaRichiesta)
            return;
        ultimaRichiesta = richiesta;
        const mia = ++generazione;
        const percorso = nomeNelFileSystem(scelto.nome);
        const opzioni = colonna ? ['--colonna', colonna] : [];
        const file = { nome: percorso, byte: scelto.byte };
        $('stato').textContent = `Valutazione di ${scelto.nome} in corso…`;
        $('risultati').removeAttribute('data-pronto');
        $('scarica-csv').disabled = true;
        $('scarica-frasi').disabled = true;
        let tabella, frasi;
        try {
            [tabella, frasi] = await Promise.all([
                esegui(0, { argomenti: ['--classe', percorso, '--csv', ...opzioni], file }),
                esegui(1, { argomenti: ['--classe', percorso, ...opzioni], file }),
            ]);
        } catch (guasto) {
            if (mia === generazione)
                $('stato').textContent = `Il programma si è interrotto: ${guasto.message}`;
            return;
        }
        if (mia !== generazione)
            return;
        mostraClasse(scelto.nome, tabella, frasi);
        $('risultati').dataset.pronto = String(mia);
    }

    function uguali(a, b) {
        return a.length === b.length && a.every((x, i) => x === b[i]);
    }

    function mostraClasse(nome, tabella, frasi) {
        scaricabili = { csv: tabella.uscita, frasi: frasi.uscita };
        $('risultati').hidden = false;
        $('scarica-csv').disabled = false;
        $('scarica-frasi').disabled = false;

        // The messages, each line as the program wrote it; those of the run with --csv are the
        // same, and are shown too only where they differ.
        const messaggi = righeDi(frasi.errore);
        if (!uguali(tabella.errore, frasi.errore))
            for (const riga of righeDi(tabella.errore))
                if (!messaggi.includes(riga))
                    messaggi.push(riga);
        const elenco = $('elenco-messaggi');
        elenco.replaceChildren(...messaggi.map(testo => {
            const voce = document.createElement('li');
            const codice = document.createElement('code');
            codice.textContent = testo;
            voce.append(codice);
            return voce;
        }));
        $('messaggi').hidden = messaggi.length === 0;

        // The counts, from the sentences, which end in the result and one space.
        const conteggi = { positivo: 0, incerto: 0, negativo: 0 };
        for (const frase of windows1252.decode(frasi.uscita).split('\n')) {
            const trovata = / (positivo|incerto|negativo) $/.exec(frase);
            if (trovata)
                conteggi[trovata[1]]++;
        }
        const totale = conteggi.positivo + conteggi.incerto + conteggi.negativo;
        $('conteggi').replaceChildren(...parole.map(parola => {
            const voce = document.createElement('li');
            const segno = document.createElement('span');
            segno.className = `esito ${parola}`;
            segno.textContent = parola;
            voce.append(segno, `: ${conteggi[parola]}`);
            return voce;
        }));
        $('grafico').replaceChildren(grafico(conteggi));
        $('riepilogo').hidden = totale === 0;

        const stato = frasi.stato === 0 ? 'tutti gli studenti sono stati valutati'
                                        : 'ci sono dei messaggi, qui sotto';
        $('stato').textContent =
            `Valutazione di ${nome} finita (stato di uscita ${frasi.stato}): ${stato}.`;

        mostrato = tabella.uscita.length > 0 ? foglio(tabella.uscita) : null;
        $('foglio').hidden = mostrato === null;
        $('tabella').replaceChildren();
        if (mostrato) {
            const colonne = mostrato.righe.reduce((n, riga) => Math.max(n, riga.length), 0);
            const testata = document.createElement('thead');
            const riga = testata.insertRow();
            riga.append(intestazione('Riga', 'col'));
            for (let c = 0; c < colonne; c++)
                riga.append(intestazione(lettera(c), 'col'));
            $('tabella').append(testata, document.createElement('tbody'));
            mostraRighe();
        }
    }

    function intestazione(testo, ambito) {
        const cella = document.createElement('th');
        cella.scope = ambito;
        cella.textContent = testo;
        return cella;
    }

    // A, B, ..., Z, AA, AB, ... as the spreadsheet names its columns.
    function lettera(c) {
        let nome = '';
        for (c++; c > 0; c = Math.floor((c - 1) / 26))
            nome = String.fromCharCode(65 + ((c - 1) % 26)) + nome;
        return nome;
    }

    // Shows the next rows of the sheet: a class of thousands is shown a part at a time.
    function mostraRighe() {
        const { righe, colonna, prima } = mostrato;
        const corpo = $('tabella').tBodies[0];
        const da = corpo.rows.length;
        const a = Math.min(righe.length, da + RIGHE_A_VOLTA);
        const parte = document.createDocumentFragment();
        for (let r = da; r < a; r++) {
            const riga = document.createElement('tr');
            if (r === prima && righe[r][colonna] === 'Risultato')
                riga.className = 'intestazione';
            riga.append(intestazione(String(r + 1), 'row'));
            righe[r].forEach((testo, c) => {
                const cella = document.createElement('td');
                cella.textContent = testo;
                if (c === colonna && r > prima && testo !== '')
                    cella.className = parole.includes(testo) ? `esito ${testo}` : 'esito messaggio';
                riga.append(cella);
            });
            parte.append(riga);
        }
        corpo.append(parte);
        $('righe-mostrate').textContent = a === righe.length
            ? `Tutte le righe del foglio: ${righe.length}.`
            : `Righe da 1 a ${a} di ${righe.length}.`;
        $('altre-righe').hidden = a === righe.length;
    }
    $('altre-righe').addEventListener('click', mostraRighe);

    // The bar chart of the counts, drawn as SVG; the counts are also in the list beside it.
    function grafico(conteggi) {
        const ns = 'http://www.w3.org/2000/svg';
        const crea = (nome, attributi) => {
            const elemento = document.createElementNS(ns, nome);
            for (const [chiave, valore] of Object.entries(attributi))
                elemento.setAttribute(chiave, valore);
            return elemento;
        };
        const massimo = Math.max(1, ...Object.values(conteggi));
        const svg = crea('svg', { viewBox: '0 0 320 96', class: 'barre', role: 'img' });
        const titolo = crea('title', {});
        titolo.textContent = parole.map(p => `${p}: ${conteggi[p]}`).join(', ');
        svg.append(titolo);
        parole.forEach((parola, i) => {
            const y = 6 + i * 30;
            const etichetta = crea('text', { x: 0, y: y + 17, class: 'etichetta' });
            etichetta.textContent = parola;
            const lunghezza = Math.round((conteggi[parola] / massimo) * 180);
            const barra = crea('rect', { x: 80, y, width: Math.max(lunghezza, 1), height: 22,
                                         class: `barra ${parola}` });
            const numero = crea('text', { x: 86 + lunghezza, y: y + 17, class: 'numero' });
            numero.textContent = String(conteggi[parola]);
            svg.append(etichetta, barra, numero);
        });
        return svg;
    }

    function scarica(byte, nome, tipo) {
        const indirizzo = URL.createObjectURL(new Blob([byte], { type: tipo }));
        const collegamento = document.createElement('a');
        collegamento.href = indirizzo;
        collegamento.download = nome;
        document.body.append(collegamento);
        collegamento.click();
        collegamento.remove();
        setTimeout(() => URL.revokeObjectURL(indirizzo), 60000);
    }
    $('scarica-csv').addEventListener('click', () => scarica(scaricabili.csv, 'risultati.csv', 'text/csv'));
    $('scarica-frasi').addEventListener('click', () => scarica(scaricabili.frasi, 'risultati.txt', 'text/plain'));

    let file = 0;
    async function scegli(scelta) {
        if (!scelta)
            return;
        scelto = { id: ++file, nome: scelta.name, byte: new Uint8Array(await scelta.arrayBuffer()) };
        valutaClasse();
    }
    $('file').addEventListener('change', () => scegli($('file').files[0]));
    $('classe').addEventListener('submit', evento => {
        evento.preventDefault();
        valutaClasse();
    });
    $('colonna').addEventListener('change', valutaClasse);

    // A file dropped anywhere on the page is taken as if chosen, rather than opened by the browser.
    document.addEventListener('dragover', evento => {
        evento.preventDefault();
        $('zona').classList.add('sopra');
    });
    document.addEventListener('dragleave', evento => {
        if (evento.relatedTarget === null)
            $('zona').classList.remove('sopra');
    });
    document.addEventListener('drop', evento => {
        evento.preventDefault();
        $('zona').classList.remove('sopra');
        scegli(evento.dataTransfer.files[0]);
    });

    // One student: the dialogue, with the two answers as its standard input. What it writes
    // after its two prompts is the sentence.
    const domande = 'Nome dello studente: Punti totalizzati: ';
    $('studente').addEventListener('submit', async evento => {
        evento.preventDefault();
        const ingresso = codifica.encode(`${$('nome').value}\n${$('punti').value}\n`);
        $('frase').textContent = 'Valutazione in corso…';
        try {
            const { uscita, errore } = await esegui(0, { argomenti: [], ingresso });
            let testo = righeDi(uscita).join('\n');
            if (testo.startsWith(domande))
                testo = testo.slice(domande.length);
            $('frase').textContent = [testo, ...righeDi(errore)].join('\n');
        } catch (guasto) {
            $('frase').textContent = `Il programma si è interrotto: ${guasto.message}`;
        }
    });
})();
