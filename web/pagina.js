// The page's own script. It hands the chosen file to the program, run in a worker as the command
// line would run it, and shows and offers what the program wrote: the sheet given back by --csv
// as a table, the messages of standard error, and the counts of the results. What it shows
// beyond those bytes (which row a message is about, the separator, where each row's result is,
// the counts) is what the program's account of the run says (web/resoconto.cpp): the page knows
// nothing of how a class is read or a score judged.
'use strict';
(() => {
    const $ = id => document.getElementById(id);
    const codifica = new TextEncoder();
    const utf8 = new TextDecoder('utf-8', { fatal: true });
    const windows1252 = new TextDecoder('windows-1252');
    const nessunIngresso = new Uint8Array(0);
    // The table shows a part of the sheet at a time: the first rows at once, more at a press.
    const PRIME_RIGHE = 200;
    const ALTRE_RIGHE = 1000;
    // The list of messages shows this many, and says how many more there are.
    const MESSAGGI_MOSTRATI = 1000;
    const numero = n => n.toLocaleString('it-IT');
    // A class from 1 GiB up is not read: a browser gives a tab about that much memory, and the
    // program's runs need the file twice over and the sheet beside it. A class of students is a
    // few kilobytes; a larger file that still runs out of memory is said to, as this one is.
    const PIU_GRANDE = 1 << 30;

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

    class Guasto extends Error {
        constructor({ nome, testo }) {
            super(testo);
            this.name = nome;
        }
    }

    function lavoratore() {
        const lavoro = new Worker(codiceLavoro);
        lavoro.onmessage = ({ data }) => {
            const attesa = attese.get(data.id);
            attese.delete(data.id);
            if (data.guasto)
                attesa.reject(new Guasto(data.guasto));
            else
                attesa.resolve(data);
        };
        lavoro.onerror = evento => {
            evento.preventDefault();
            for (const [id, attesa] of attese) {
                attese.delete(id);
                attesa.reject(new Guasto({ nome: 'Error', testo: evento.message }));
            }
        };
        const pronto = compilazione.then(compilato => lavoro.postMessage({ compilato }));
        return { lavoro, pronto };
    }
    const lavoratori = [lavoratore(), lavoratore()];

    // Runs the program once: resolves to { uscita, errore, stato, resoconto }, standard output and
    // standard error as bytes, the exit status and the program's account of the run.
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
    const prova = new Blob([['Cognome;Nome;Punti;Assenze', ...Array.from({ length: 60000 },
        (_, i) => `Rossi;Mario;${i % 31},${i % 10};${i % 7}`), ''].join('\r\n')]);
    Promise.all([
        esegui(0, { argomenti: ['--classe', 'prova.csv', '--csv'], file: { nome: 'prova.csv', blob: prova } }),
        esegui(1, { argomenti: ['--classe', 'prova.csv'], file: { nome: 'prova.csv', blob: prova } }),
    ]).then(pronto, pronto);
    function pronto() {
        document.documentElement.dataset.programma = 'pronto';
    }

    compilazione.catch(guasto => {
        $('stato').textContent = `Questo browser non può avviare il programma: ${guasto.message}`;
    });

    // Text for the screen. The program writes names with the bytes of the file, so each piece is
    // shown as UTF-8 where its bytes are valid UTF-8, and otherwise as Windows-1252, the encoding
    // of a sheet saved as plain CSV on Windows.
    function testo(byte) {
        try {
            return utf8.decode(byte);
        } catch {
            return windows1252.decode(byte);
        }
    }
    // The lines of a stream, each shown as testo says.
    function righeDi(byte) {
        const righe = [];
        for (let da = 0; da < byte.length;) {
            let a = byte.indexOf(0x0a, da);
            if (a < 0)
                a = byte.length;
            righe.push(testo(byte.subarray(da, a)));
            da = a + 1;
        }
        return righe;
    }

    // The program's account of a run, from its ASCII records (web/resoconto.cpp says them): for
    // each row its number, its kind (an index of Tipi), the column of the cell that --csv adds
    // (-1 for none) and its result (an index of Esiti); for each line of standard error the row
    // it is about (0 for none); the separator; where the sheet starts; and the counts. A class has
    // as many records as rows, so the rows are read only as far as they are asked for, in one pass
    // over the bytes, each word known by its first letters; the counts, written last, and the last
    // row are read from the end at once.
    const Tipi = { vuota: 0, titolo: 1, intestazione: 2, saltata: 3, studente: 4, messaggio: 5, arresto: 6 };
    const Esiti = [null, 'positivo', 'incerto', 'negativo'];
    function resoconto(byte) {
        const capienza = Math.max(16, Math.ceil(byte.length / 24));
        const r = { byte, i: 0, n: 0, numeri: new Float64Array(capienza), tipo: new Uint8Array(capienza),
                    colonne: new Int32Array(capienza), esito: new Uint8Array(capienza), messaggi: [],
                    separatore: 59, inizio: 0, fine: null, ultima: null };
        // The last line, and the last row before it.
        let fine = byte.length - 1;
        let da = byte.lastIndexOf(0x0a, fine - 1) + 1;
        const parole = (da, a) => String.fromCharCode(...byte.subarray(da, a)).split(' ');
        let campi = parole(da, fine);
        if (campi[0] === 'fine') {
            const [righe, positivo, incerto, negativo, messaggi] = campi.slice(1).map(Number);
            r.fine = { righe, positivo, incerto, negativo, messaggi };
        }
        while (da > 0) {
            fine = da - 1;
            da = byte.lastIndexOf(0x0a, fine - 1) + 1;
            if (byte[da] === 0x72) {
                campi = parole(da, fine);
                r.ultima = { numero: Number(campi[1]), tipo: Tipi[campi[2]] };
                break;
            }
        }
        leggi(r, 0);
        return r;
    }
    const cresci = (vecchio, Tipo) => {
        const nuovo = new Tipo(vecchio.length * 2);
        nuovo.set(vecchio);
        return nuovo;
    };
    // Reads the records up to the row quante, or to the end, with the records before it.
    function leggi(r, quante) {
        const byte = r.byte;
        const lunghezza = byte.length;
        let i = r.i;
        let n = r.n;
        while (i < lunghezza && n <= quante) {
            const primo = byte[i];
            const da = i;
            while (i < lunghezza && byte[i] !== 0x20 && byte[i] !== 0x0a)
                i++;
            if (primo === 0x72 && i - da === 4) { // riga
                if (n === r.numeri.length) {
                    r.numeri = cresci(r.numeri, Float64Array);
                    r.tipo = cresci(r.tipo, Uint8Array);
                    r.colonne = cresci(r.colonne, Int32Array);
                    r.esito = cresci(r.esito, Uint8Array);
                }
                let valore = 0;
                for (let c = byte[++i]; c >= 0x30 && c <= 0x39; c = byte[++i])
                    valore = valore * 10 + c - 0x30;
                r.numeri[n] = valore;
                const t = byte[++i], u = byte[i + 1];
                const tipo = t === 0x76 ? 0 : t === 0x74 ? 1 : t === 0x69 ? 2 : t === 0x73 ? (u === 0x61 ? 3 : 4)
                           : t === 0x6d ? 5 : t === 0x61 ? 6 : 255;
                r.tipo[n] = tipo;
                while (i < lunghezza && byte[i] !== 0x20)
                    i++;
                if (byte[++i] === 0x2d) {
                    r.colonne[n] = -1;
                    i++;
                } else {
                    valore = 0;
                    for (let c = byte[i]; c >= 0x30 && c <= 0x39; c = byte[++i])
                        valore = valore * 10 + c - 0x30;
                    r.colonne[n] = valore;
                }
                const e = byte[++i];
                const esito = e === 0x2d ? 0 : e === 0x70 ? 1 : e === 0x69 ? 2 : e === 0x6e ? 3 : 255;
                r.esito[n] = esito;
                if (tipo === 255 || esito === 255)
                    throw new Error(`the account has a row it does not know, at byte ${da}`);
                n++;
                while (i < lunghezza && byte[i] !== 0x0a)
                    i++;
            } else {
                // The records that come once, or once a line of standard error: a word and numbers.
                const nome = String.fromCharCode(...byte.subarray(da, i));
                const numeri = [];
                while (byte[i] === 0x20) {
                    let valore = 0;
                    for (let c = byte[++i]; c >= 0x30 && c <= 0x39; c = byte[++i])
                        valore = valore * 10 + c - 0x30;
                    numeri.push(valore);
                }
                if (nome === 'messaggio')
                    r.messaggi.push(numeri[0]);
                else if (nome === 'separatore')
                    r.separatore = numeri[0];
                else if (nome === 'inizio')
                    r.inizio = numeri[0];
                else if (nome !== 'fine')
                    throw new Error(`the account has a record it does not know: ${nome}`);
            }
            if (byte[i] !== 0x0a)
                throw new Error(`the account has a record that does not end where it should, at byte ${da}`);
            i++;
        }
        r.i = i;
        r.n = n;
        r.completo = i >= lunghezza;
        return r;
    }

    // The rows of the sheet that --csv writes, in its bytes: a row ends at a line end outside
    // quotes. Where each row starts is found only as far as the rows shown so far need.
    function foglio(byte, conto, quante) {
        return { byte, conto, quante, inizi: [conto.inizio], dentro: false, visto: conto.inizio };
    }
    function inizioDi(f, r) {
        const byte = f.byte;
        while (f.inizi.length <= r && f.visto < byte.length) {
            let i = f.visto;
            for (;;) {
                let a = byte.indexOf(0x0a, i);
                if (a < 0)
                    a = byte.length;
                // The quotes in the line, each one in or out of a quoted cell.
                for (let q = byte.subarray(i, a).indexOf(0x22); q >= 0;) {
                    f.dentro = !f.dentro;
                    const dopo = i + q + 1;
                    const resto = byte.subarray(dopo, a).indexOf(0x22);
                    q = resto < 0 ? -1 : dopo - i + resto;
                }
                i = Math.min(a + 1, byte.length);
                if (!f.dentro || i >= byte.length)
                    break;
            }
            f.visto = i;
            f.inizi.push(i);
        }
        return f.inizi[Math.min(r, f.inizi.length - 1)];
    }
    // The cells of row r, unquoted, each as text.
    function celleDi(f, r) {
        const byte = f.byte;
        let i = inizioDi(f, r);
        let fine = inizioDi(f, r + 1);
        if (fine > i && byte[fine - 1] === 0x0a)
            fine--;
        const separatore = f.conto.separatore;
        const celle = [];
        for (;;) {
            let cella;
            if (byte[i] === 0x22) {
                const pezzi = [];
                for (i++; i < fine;) {
                    let q = byte.subarray(i, fine).indexOf(0x22);
                    q = q < 0 ? fine : i + q;
                    pezzi.push(byte.subarray(i, q));
                    if (byte[q + 1] === 0x22 && q + 1 < fine) {
                        pezzi.push(byte.subarray(q, q + 1));
                        i = q + 2;
                    } else {
                        i = q + 1;
                        break;
                    }
                }
                const unita = new Uint8Array(pezzi.reduce((n, p) => n + p.length, 0));
                let k = 0;
                for (const p of pezzi) {
                    unita.set(p, k);
                    k += p.length;
                }
                let a = i;
                while (a < fine && byte[a] !== separatore)
                    a++;
                const resto = byte.subarray(i, a);
                cella = testo(unita) + testo(resto);
                i = a;
            } else {
                let a = byte.subarray(i, fine).indexOf(separatore);
                a = a < 0 ? fine : i + a;
                cella = testo(byte.subarray(i, a));
                i = a;
            }
            celle.push(cella);
            if (i >= fine)
                break;
            i++;
        }
        return celle;
    }

    // What the page shows of the last class.
    let scelto = null;
    let generazione = 0;
    let ultimaColonna = null;
    let ultimoFoglio = null;
    let scaricabili = { csv: null, frasi: null };
    let mostrato = null;
    let motivoFrasi = '';

    function nomeNelFileSystem(nome) {
        const semplice = nome.replace(/[/\\]/g, '_') || 'classe';
        return semplice.startsWith('-') ? `./${semplice}` : semplice;
    }

    // Takes away everything shown of the earlier class.
    function pulisci() {
        $('risultati').hidden = true;
        $('risultati').removeAttribute('data-pronto');
        $('risultati').removeAttribute('data-tabella');
        $('elenco-messaggi').replaceChildren();
        $('messaggi').hidden = true;
        $('riepilogo').hidden = true;
        $('foglio').hidden = true;
        $('tabella').replaceChildren();
        mostrato = null;
        scaricabili = { csv: null, frasi: null };
        for (const quale of ['csv', 'frasi'])
            offri(quale, null, '');
    }

    function ora() {
        return new Date().toLocaleTimeString('it-IT', { hour: '2-digit', minute: '2-digit' });
    }

    // Says in Italian, naming the file, why a class could not be evaluated.
    function perche(nome, guasto) {
        if (guasto.name === 'FileIlleggibile')
            return `Il file ${nome} non si può più leggere: forse è stato spostato, cancellato, ` +
                   'modificato dopo la scelta o è aperto in un altro programma. Sceglietelo di nuovo.';
        if (guasto.name === 'RangeError' || /memory|memoria|allocat/i.test(guasto.message))
            return `Il file ${nome} è troppo grande per la memoria di questo browser: ` +
                   'dividete la classe in più file, oppure usate il programma valutazione sul computer.';
        return `La valutazione di ${nome} si è interrotta per un guasto del browser (${guasto.message}).`;
    }

    async function valutaClasse() {
        if (!scelto)
            return;
        const colonna = $('colonna').value.trim();
        const foglio = $('nome-foglio').value.trim();
        ultimaColonna = colonna;
        ultimoFoglio = foglio;
        const mia = ++generazione;
        const { nome, blob } = scelto;
        const percorso = nomeNelFileSystem(nome);
        const opzioni = [...(colonna ? ['--colonna', colonna] : []), ...(foglio ? ['--foglio', foglio] : [])];
        const file = { nome: percorso, blob };
        pulisci();
        if (blob.size >= PIU_GRANDE) {
            $('stato').textContent = perche(nome, new RangeError('too large'));
            $('risultati').dataset.guasto = String(mia);
            return;
        }
        $('stato').textContent = `Valutazione di ${nome} in corso…`;
        // The two runs go side by side; the sheet is shown as soon as its run is over, the
        // sentences to save when theirs is.
        const tabella = esegui(0, { argomenti: ['--classe', percorso, '--csv', ...opzioni], file });
        const frasi = esegui(1, { argomenti: ['--classe', percorso, ...opzioni], file });
        frasi.catch(() => {});
        try {
            const foglio = await tabella;
            if (mia !== generazione)
                return;
            const letto = ora();
            mostraFoglio(nome, letto, foglio);
            $('risultati').dataset.tabella = String(mia);
            const dette = await frasi;
            if (mia !== generazione)
                return;
            mostraFrasi(dette, foglio);
            completa(foglio.conto);
            $('risultati').dataset.pronto = String(mia);
        } catch (guasto) {
            if (mia !== generazione)
                return;
            pulisci();
            $('stato').textContent = perche(nome, guasto);
            $('risultati').dataset.guasto = String(mia);
        }
    }

    // A download offered, or, when it would be empty, disabled with the reason beside it.
    function offri(quale, byte, motivo) {
        scaricabili[quale] = byte && byte.length > 0 && !motivo ? byte : null;
        $(`scarica-${quale}`).disabled = scaricabili[quale] === null;
        $(`scarica-${quale}-nota`).textContent = scaricabili[quale] === null ? motivo : '';
    }

    function pulsante(voce, riga) {
        if (!(riga > 0 && mostrato && riga <= mostrato.ultima))
            return;
        const vai = document.createElement('button');
        vai.type = 'button';
        vai.className = 'vai';
        vai.textContent = `Mostra la riga ${numero(riga)}`;
        vai.addEventListener('click', () => vaiAllaRiga(riga));
        voce.append(' ', vai);
    }
    // Once the account is read to its end, each message gets the button to its row.
    function completa(conto) {
        if (conto.completo && conto.pulsanti)
            return;
        leggi(conto, Infinity);
        conto.pulsanti = true;
        [...$('elenco-messaggi').children].forEach((voce, i) => {
            if (!voce.querySelector('button'))
                pulsante(voce, conto.messaggi[i]);
        });
    }

    // The lines of standard error, as the program wrote them; numeri, when known, the rows they
    // are about, each with a button that shows its row.
    function mostraMessaggi(righe, numeri = null) {
        const mostrati = Math.min(righe.length, MESSAGGI_MOSTRATI);
        const voci = [];
        for (let i = 0; i < mostrati; i++) {
            const voce = document.createElement('li');
            const codice = document.createElement('code');
            codice.textContent = righe[i];
            voce.append(codice);
            if (numeri)
                pulsante(voce, numeri[i]);
            voci.push(voce);
        }
        $('elenco-messaggi').append(...voci);
        $('altri-messaggi').textContent = righe.length > mostrati
            ? `Sono mostrati i primi ${numero(mostrati)} messaggi di ${numero(righe.length)}: ` +
              'tutti sono nel foglio scaricato, nella colonna Risultato.'
            : '';
        $('messaggi').hidden = righe.length === 0;
    }

    // The run with --csv: its messages, each line as the program wrote it, what became of the
    // class, and the sheet it gave back.
    function mostraFoglio(nome, letto, tabella) {
        const conto = resoconto(tabella.resoconto);
        tabella.conto = conto;
        // A run that ended without its counts (a failure of the browser's) has its rows counted.
        if (conto.fine === null)
            leggi(conto, Infinity);
        const lette = conto.fine ? conto.fine.righe : conto.n;
        const fermata = conto.ultima && conto.ultima.tipo === Tipi.arresto ? conto.ultima.numero : 0;
        const quante = lette - (fermata ? 1 : 0);
        $('risultati').hidden = false;
        $('tabella').replaceChildren();
        mostrato = quante > 0 && tabella.uscita.length > 0 ? foglio(tabella.uscita, conto, quante) : null;
        if (mostrato)
            mostrato.ultima = fermata ? fermata - 1 : conto.ultima.numero;
        $('foglio').hidden = mostrato === null;
        mostraMessaggi(righeDi(tabella.errore));

        let come;
        if (fermata)
            come = `la valutazione si è fermata alla riga ${numero(fermata)}: il motivo è qui sotto`;
        else if (tabella.stato !== 0 && lette === 0)
            come = 'la classe non è stata valutata: il motivo è qui sotto';
        else if (tabella.stato !== 0)
            come = 'ci sono dei messaggi, qui sotto';
        else if (conto.fine && conto.fine.positivo + conto.fine.incerto + conto.fine.negativo === 0)
            come = 'nel file non ci sono studenti';
        else
            come = 'tutti gli studenti sono stati valutati';
        $('stato').textContent = `${nome}, letto alle ${letto}: ${come}.`;

        // A download that would be empty, or would hold only the rows above a stop, is not
        // offered, and the reason is said beside it.
        const valutate = conto.fine ? conto.fine.positivo + conto.fine.incerto + conto.fine.negativo +
                                      conto.fine.messaggi : 0;
        const motivo = fermata && valutate === 0
            ? `Niente da scaricare: la valutazione si è fermata alla riga ${numero(fermata)} (il motivo è qui sopra).`
            : lette === 0 && tabella.stato !== 0 ? 'Niente da scaricare: la classe non è stata valutata (il motivo è qui sopra).'
            : tabella.uscita.length === 0 ? 'Niente da scaricare: il file è vuoto.' : '';
        offri('csv', tabella.uscita, motivo);
        motivoFrasi = motivo;
        offri('frasi', null, motivo || 'Le frasi sono in preparazione…');
        mostraConteggi(conto.fine);

        if (mostrato) {
            $('tabella').append(document.createElement('thead'), document.createElement('tbody'));
            mostrato.da = 0;
            mostrato.a = 0;
            mostrato.intestazione = -1;
            leggi(conto, 1000);
            for (let r = 0; r < Math.min(conto.n, 1000); r++)
                if (conto.tipo[r] === Tipi.intestazione) {
                    mostrato.intestazione = r;
                    break;
                }
            mostraRighe(0, PRIME_RIGHE);
        }
        // The rest of the account is read once the table is on the screen.
        setTimeout(() => {
            if (tabella.conto === conto && mostrato?.conto === conto)
                completa(conto);
        }, 50);
    }

    // The run without --csv: the sentences to save, and its messages too where they differ from
    // those of the other run, which they should not.
    function mostraFrasi(frasi, tabella) {
        offri('frasi', frasi.uscita, motivoFrasi ||
              (frasi.uscita.length === 0 ? 'Niente da scaricare: nessuno studente è stato valutato.' : ''));
        const errore = tabella.errore;
        if (!(errore.length === frasi.errore.length && errore.every((x, i) => x === frasi.errore[i]))) {
            const mostrati = righeDi(tabella.errore);
            const righe = righeDi(frasi.errore);
            const suo = leggi(resoconto(frasi.resoconto), Infinity);
            const nuove = righe.map((riga, i) => [riga, suo.messaggi[i]])
                .filter(([riga]) => !mostrati.includes(riga));
            mostraMessaggi(nuove.map(([riga]) => riga), nuove.map(([, n]) => n));
        }
    }

    const parole = ['positivo', 'incerto', 'negativo'];
    function mostraConteggi(fine) {
        const totale = fine ? fine.positivo + fine.incerto + fine.negativo : 0;
        $('riepilogo').hidden = totale === 0;
        if (totale === 0)
            return;
        $('conteggi').replaceChildren(...parole.map(parola => {
            const voce = document.createElement('li');
            const segno = document.createElement('span');
            segno.className = `esito ${parola}`;
            segno.textContent = parola;
            voce.append(segno, `: ${fine[parola]}`);
            return voce;
        }));
        $('grafico').replaceChildren(grafico(fine));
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

    const classi = [null, 'positivo', 'incerto', 'negativo'];
    // Shows the rows from da to a of the sheet, after those shown when da is where they end, or
    // in their place.
    function mostraRighe(da, quante) {
        const f = mostrato;
        const righe = leggi(f.conto, da + quante);
        const corpo = $('tabella').tBodies[0];
        if (da !== f.a) {
            corpo.replaceChildren();
            f.da = da;
        }
        const a = Math.min(f.quante, da + quante);
        const parte = document.createDocumentFragment();
        let larghezza = $('tabella').tHead.rows[0]?.cells.length - 1 || 0;
        for (let r = da; r < a; r++) {
            const tr = document.createElement('tr');
            const tipo = righe.tipo[r];
            if (tipo === 2)
                tr.className = 'intestazione';
            const n = righe.numeri[r];
            tr.id = `riga-${n}`;
            const th = intestazione(String(n), 'row');
            th.tabIndex = -1;
            tr.append(th);
            const celle = celleDi(f, r);
            const colonna = righe.colonne[r];
            celle.forEach((testo, c) => {
                const td = document.createElement('td');
                td.textContent = testo;
                if (c === colonna && tipo === 4)
                    td.className = `esito ${classi[righe.esito[r]]}`;
                else if (c === colonna && tipo === 5)
                    td.className = 'esito messaggio';
                tr.append(td);
            });
            larghezza = Math.max(larghezza, celle.length);
            parte.append(tr);
        }
        corpo.append(parte);
        f.a = a;
        // The column headers: the sheet's own header where it has one, else the letters.
        const testata = $('tabella').tHead;
        const nomi = f.intestazione >= 0 ? celleDi(f, f.intestazione) : [];
        if (testata.rows.length === 0)
            testata.insertRow().append(intestazione('Riga', 'col'));
        for (let c = testata.rows[0].cells.length - 1; c < larghezza; c++)
            testata.rows[0].append(intestazione(nomi[c] || lettera(c), 'col'));
        $('righe-mostrate').textContent = f.da === 0 && a === f.quante
            ? `Tutte le righe del foglio: ${numero(f.quante)}.`
            : `Righe da ${numero(righe.numeri[f.da])} a ${numero(righe.numeri[a - 1])} di ${numero(f.quante)}.`;
        $('altre-righe').hidden = a >= f.quante;
        $('vai').hidden = f.quante <= PRIME_RIGHE;
        $('prossimo').hidden = f.conto.fine === null || f.conto.fine.messaggi === 0;
    }
    $('altre-righe').addEventListener('click', () => mostraRighe(mostrato.a, ALTRE_RIGHE));

    // The row of the sheet whose number, as the messages give it, is n, or the first after it.
    function indiceDi(n) {
        const numeri = leggi(mostrato.conto, Infinity).numeri;
        let basso = 0, alto = mostrato.quante;
        while (basso < alto) {
            const mezzo = (basso + alto) >> 1;
            if (numeri[mezzo] < n)
                basso = mezzo + 1;
            else
                alto = mezzo;
        }
        return Math.min(basso, mostrato.quante - 1);
    }
    let corrente = -1;
    function vaiAllaRiga(n) {
        if (!mostrato)
            return;
        const r = indiceDi(n);
        if (r < mostrato.da || r >= mostrato.a)
            mostraRighe(r, PRIME_RIGHE);
        corrente = r;
        const riga = $('tabella').tBodies[0].rows[r - mostrato.da];
        for (const vecchia of $('tabella').querySelectorAll('tr.scelta'))
            vecchia.classList.remove('scelta');
        riga.classList.add('scelta');
        riga.cells[0].focus();
        riga.scrollIntoView({ block: 'nearest' });
    }
    $('vai').addEventListener('submit', evento => {
        evento.preventDefault();
        const n = Number($('numero-riga').value);
        if (Number.isInteger(n) && n > 0)
            vaiAllaRiga(n);
    });
    // The next row that got a message, after the one last shown.
    $('prossimo').addEventListener('click', () => {
        const { tipo, numeri } = leggi(mostrato.conto, Infinity);
        for (let r = corrente + 1; r < mostrato.quante; r++)
            if (tipo[r] === 5) {
                vaiAllaRiga(numeri[r]);
                return;
            }
        for (let r = 0; r <= corrente && r < mostrato.quante; r++)
            if (tipo[r] === 5) {
                vaiAllaRiga(numeri[r]);
                return;
            }
    });

    // The bar chart of the counts, drawn as SVG; the counts are also in the list beside it.
    function grafico(conteggi) {
        const ns = 'http://www.w3.org/2000/svg';
        const crea = (nome, attributi) => {
            const elemento = document.createElementNS(ns, nome);
            for (const [chiave, valore] of Object.entries(attributi))
                elemento.setAttribute(chiave, valore);
            return elemento;
        };
        const massimo = Math.max(1, ...parole.map(p => conteggi[p]));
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
        if (!byte)
            return;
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

    // A file chosen, or dropped: read at each choice, even of the same file again, and the chooser
    // emptied, so that choosing the same file once more is a choice again.
    let file = 0;
    function scegli(scelta, quanti = 1) {
        if (!scelta)
            return;
        scelto = { id: ++file, nome: scelta.name, blob: scelta };
        $('avviso').textContent = quanti > 1
            ? `La pagina legge una classe alla volta: dei ${quanti} file trascinati è letto solo ${scelta.name}.`
            : '';
        valutaClasse();
    }
    $('file').addEventListener('change', () => {
        const scelta = $('file').files[0];
        $('file').value = '';
        scegli(scelta);
    });
    // Each field is alone in its form, so that Enter in it submits that form.
    for (const modulo of ['classe', 'scelta-foglio'])
        $(modulo).addEventListener('submit', evento => {
            evento.preventDefault();
            valutaClasse();
        });
    // Enter in the field changes it and then submits the form: the submission alone runs, and a
    // change that leaves the field otherwise, as by Tab, runs once it is seen to be no submission.
    $('colonna').addEventListener('change', () => {
        setTimeout(() => {
            if ($('colonna').value.trim() !== ultimaColonna)
                valutaClasse();
        });
    });
    $('nome-foglio').addEventListener('change', () => {
        setTimeout(() => {
            if ($('nome-foglio').value.trim() !== ultimoFoglio)
                valutaClasse();
        });
    });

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
        const files = evento.dataTransfer.files;
        scegli(files[0], files.length);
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
            let detto = righeDi(uscita).join('\n');
            if (detto.startsWith(domande))
                detto = detto.slice(domande.length);
            $('frase').textContent = [detto, ...righeDi(errore)].join('\n');
        } catch (guasto) {
            $('frase').textContent = `Il programma si è interrotto: ${guasto.message}`;
        }
    });
})();
