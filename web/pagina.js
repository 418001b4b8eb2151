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
    // The table shows the first rows of the sheet at once, and more at a press of a button.
    const PRIME_RIGHE = 200;
    const ALTRE_RIGHE = 1000;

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

    // The browser compiles the WebAssembly quickly at first and better once a function has run
    // for a while, so each worker runs the program once on a class of its own as the page opens,
    // and the teacher's class later gets the better code. Nothing of this run is shown.
    const prova = codifica.encode(['Cognome;Nome;Punti;Assenze', ...Array.from({ length: 60000 },
        (_, i) => `Rossi;Mario;${i % 31},${i % 10};${i % 7}`), ''].join('\r\n'));
    Promise.all([
        esegui(0, { argomenti: ['--classe', 'prova.csv', '--csv'], file: { nome: 'prova.csv', byte: prova } }),
        esegui(1, { argomenti: ['--classe', 'prova.csv'], file: { nome: 'prova.csv', byte: prova }, conta: true }),
    ]).then(pronto, pronto);
    function pronto() {
        document.documentElement.dataset.programma = 'pronto';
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
    function celle(testo, separatore, da, limite) {
        const righe = [];
        let riga = [];
        let i = da;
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
        return { righe, fine: i };
    }
    // The number of rows, counted without splitting them: the line ends outside quoted cells.
    function contaRighe(testo) {
        let righe = 0;
        let i = 0;
        let dentro = false;
        for (;;) {
            const virgolette = testo.indexOf('"', i);
            const fino = virgolette < 0 ? testo.length : virgolette;
            if (!dentro)
                for (let a = testo.indexOf('\n', i); a >= 0 && a < fino; a = testo.indexOf('\n', a + 1))
                    righe++;
            if (virgolette < 0)
                break;
            dentro = !dentro;
            i = virgolette + 1;
        }
        return testo.length > 0 && !testo.endsWith('\n') ? righe + 1 : righe;
    }
    const parole = ['positivo', 'incerto', 'negativo'];
    const aggiunta = /^(Risultato|positivo|incerto|negativo|manca il nome|manca il punteggio|troppe celle|virgolette non chiuse|punteggio non valido .*)$/;
    // The sheet is split into rows as they are shown, a part at a time: a class of thousands
    // is shown in parts.
    function foglio(byte) {
        let inizio = 0;
        if (byte[0] === 0xef && byte[1] === 0xbb && byte[2] === 0xbf)
            inizio = 3;
        const { testo, pezzo } = decodifica(byte.subarray(inizio));
        let separatore = ';';
        let migliore = 0;
        for (const candidato of [';', '\t', ',']) {
            const punti = celle(testo, candidato, 0, 200).righe.reduce(
                (somma, riga) => somma + riga.filter(c => aggiunta.test(c)).length, 0);
            if (punti > migliore) {
                separatore = candidato;
                migliore = punti;
            }
        }
        return { testo, pezzo, separatore, letto: 0, righe: [], totale: contaRighe(testo),
                 colonne: 0, colonna: -1, prima: -1 };
    }
    function leggiFino(f, quante) {
        if (f.righe.length >= quante || f.letto >= f.testo.length)
            return;
        const { righe, fine } = celle(f.testo, f.separatore, f.letto, quante - f.righe.length);
        f.letto = fine;
        for (const riga of righe) {
            if (f.pezzo)
                for (let c = 0; c < riga.length; c++)
                    riga[c] = f.pezzo(riga[c]);
            f.colonne = Math.max(f.colonne, riga.length);
            f.righe.push(riga);
        }
        // The column of the results: the header's Risultato, or with no header the first word
        // that follows a score. The rows above it are titles.
        for (let r = 0; r < f.righe.length && f.colonna < 0; r++) {
            const c = f.righe[r].indexOf('Risultato');
            if (c > 0) {
                f.colonna = c;
                f.prima = r;
            }
        }
        for (let r = 0; r < f.righe.length && f.colonna < 0; r++) {
            const riga = f.righe[r];
            const c = riga.findIndex((cella, k) => k > 0 && parole.includes(cella) && riga[k - 1] !== '');
            if (c > 0) {
                f.colonna = c;
                f.prima = r - 1;
            }
        }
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
        $('risultati').removeAttribute('data-tabella');
        $('scarica-csv').disabled = true;
        $('scarica-frasi').disabled = true;
        // The two runs go side by side; the sheet is shown as soon as its run is over, the counts
        // and the sentences when theirs is.
        const tabella = esegui(0, { argomenti: ['--classe', percorso, '--csv', ...opzioni], file });
        const frasi = esegui(1, { argomenti: ['--classe', percorso, ...opzioni], file, conta: true });
        try {
            const foglio = await tabella;
            if (mia !== generazione)
                return;
            mostraFoglio(scelto.nome, foglio);
            $('risultati').dataset.tabella = String(mia);
            const dette = await frasi;
            if (mia !== generazione)
                return;
            mostraFrasi(dette, foglio);
            $('risultati').dataset.pronto = String(mia);
        } catch (guasto) {
            if (mia === generazione)
                $('stato').textContent = `Il programma si è interrotto: ${guasto.message}`;
        }
    }

    function uguali(a, b) {
        return a.length === b.length && a.every((x, i) => x === b[i]);
    }

    function mostraMessaggi(messaggi) {
        $('elenco-messaggi').append(...messaggi.map(testo => {
            const voce = document.createElement('li');
            const codice = document.createElement('code');
            codice.textContent = testo;
            voce.append(codice);
            return voce;
        }));
        $('messaggi').hidden = $('elenco-messaggi').children.length === 0;
    }

    // The run with --csv: its messages, each line as the program wrote it, its exit status, and
    // the sheet it gave back.
    function mostraFoglio(nome, tabella) {
        scaricabili = { csv: tabella.uscita, frasi: null };
        $('risultati').hidden = false;
        $('scarica-csv').disabled = false;
        $('riepilogo').hidden = true;
        $('elenco-messaggi').replaceChildren();
        mostraMessaggi(righeDi(tabella.errore));

        const stato = tabella.stato === 0 ? 'tutti gli studenti sono stati valutati'
                                          : 'ci sono dei messaggi, qui sotto';
        $('stato').textContent =
            `Valutazione di ${nome} finita (stato di uscita ${tabella.stato}): ${stato}.`;

        mostrato = tabella.uscita.length > 0 ? foglio(tabella.uscita) : null;
        $('foglio').hidden = mostrato === null;
        $('tabella').replaceChildren();
        if (mostrato) {
            $('tabella').append(document.createElement('thead'), document.createElement('tbody'));
            mostraRighe();
        }
    }

    // The run without --csv: the sentences to save, the counts of their results, and its
    // messages too where they differ from those of the other run, which they should not.
    function mostraFrasi(frasi, tabella) {
        scaricabili.frasi = frasi.uscita;
        $('scarica-frasi').disabled = false;
        if (!uguali(tabella.errore, frasi.errore)) {
            const mostrati = righeDi(tabella.errore);
            mostraMessaggi(righeDi(frasi.errore).filter(riga => !mostrati.includes(riga)));
        }

        // The counts, of the sentences that end in each word, made by the worker.
        const conteggi = frasi.conteggi;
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
        const corpo = $('tabella').tBodies[0];
        const da = corpo.rows.length;
        leggiFino(mostrato, da + (da === 0 ? PRIME_RIGHE : ALTRE_RIGHE));
        const { righe, colonna, prima, totale } = mostrato;
        const a = righe.length;
        // The column letters, as many as the widest row so far.
        const testata = $('tabella').tHead;
        if (testata.rows.length === 0)
            testata.insertRow().append(intestazione('Riga', 'col'));
        for (let c = testata.rows[0].cells.length - 1; c < mostrato.colonne; c++)
            testata.rows[0].append(intestazione(lettera(c), 'col'));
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
        const finito = mostrato.letto >= mostrato.testo.length;
        const numero = n => n.toLocaleString('it-IT');
        $('righe-mostrate').textContent = finito ? `Tutte le righe del foglio: ${numero(a)}.`
                                                 : `Righe da 1 a ${numero(a)} di ${numero(totale)}.`;
        $('altre-righe').hidden = finito;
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
