// The page in a real browser: valutazione.html, copied into an empty folder and opened from disk
// in Chromium (driven by playwright-core) or, with VALUTAZIONE_BROWSER=firefox, in Debian's
// firefox-esr (driven over WebDriver BiDi by ./bidi.mjs), against the native program run on the
// same bytes with the same options. Each class file of the suite's case table
// (tests/fixtures/cases.tsv) and of the page's own (web/test/casi.tsv) is chosen in the page;
// both downloads must be the native program's standard output byte for byte, every line of its
// standard error must be shown, in the page's words, and what the page says of each row and the
// counts must agree with the sheet and the sentences that the native program writes. Then the
// dialogue, dropped files, a file chosen again or gone, a long sheet, keyboard-only use, and that
// the page asks for nothing but itself.
//
// VALUTAZIONE_PAGINA is the built page, VALUTAZIONE_NATIVE the native program, CHROMIUM and
// FIREFOX the browsers (else chromium and firefox-esr found on PATH); CTest sets the first two.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, truncateSync,
         writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { avviaFirefox } from './bidi.mjs';

const firefox = process.env.VALUTAZIONE_BROWSER === 'firefox';
const chromiumSolo = { skip: firefox ? 'driven through Playwright\'s own keyboard, viewport or pictures, in Chromium only' : false };

const qui = dirname(fileURLToPath(import.meta.url));
const sorgenti = process.env.VALUTAZIONE_SORGENTI ?? join(qui, '..', '..');
const pagina = process.env.VALUTAZIONE_PAGINA ?? join(sorgenti, 'build-web', 'valutazione.html');
const nativo = process.env.VALUTAZIONE_NATIVE ?? join(sorgenti, 'build', 'valutazione');

function trova(variabile, nome) {
    if (process.env[variabile])
        return process.env[variabile];
    const trovato = spawnSync('sh', ['-c', `command -v ${nome}`], { encoding: 'utf8' });
    assert.equal(trovato.status, 0, `${nome} is not on PATH: install it, or set ${variabile}`);
    return trovato.stdout.trim();
}

// The native program on a file, with its bytes of standard output and standard error.
function esegui(argomenti, ingresso = Buffer.alloc(0), cwd = undefined) {
    const fatto = spawnSync(nativo, argomenti, { input: ingresso, maxBuffer: 1 << 28, cwd });
    assert.equal(fatto.error, undefined, `${nativo} did not run`);
    return { uscita: fatto.stdout, errore: fatto.stderr, stato: fatto.status };
}

// A line as the page shows it: UTF-8 where its bytes are valid UTF-8, else Windows-1252.
function testo(byte) {
    try {
        return new TextDecoder('utf-8', { fatal: true }).decode(byte);
    } catch {
        return new TextDecoder('windows-1252').decode(byte);
    }
}
function righe(byte) {
    const tutte = [];
    let inizio = 0;
    for (let i = 0; i < byte.length; i++)
        if (byte[i] === 0x0a) {
            tutte.push(testo(byte.subarray(inizio, i)));
            inizio = i + 1;
        }
    if (inizio < byte.length)
        tutte.push(testo(byte.subarray(inizio)));
    return tutte;
}
// The page's build names the page's own field where the command line names its option.
const nellaPagina = riga => riga.replace('sceglierne una con --colonna', 'sceglierla in «Colonna dei punti»')
    .replace('sceglierne uno con --foglio', 'sceglierlo in «Foglio»');

// The cases: name, file, exit status, then the arguments (after one more column, the export, in
// the workbooks' table). The page gives a class the options --csv, --colonna and --foglio; a case
// with any other argument is one the page cannot be asked, and is left out.
function casi(tabella, cartella, altre = 0) {
    if (!existsSync(tabella))
        return [];
    return readFileSync(tabella, 'utf8').split('\n')
        .filter(riga => riga !== '' && !riga.startsWith('#'))
        .map(riga => {
            const [nome, file, , ...resto] = riga.split('\t');
            const argomenti = resto.slice(altre);
            let colonna = '', foglio = '';
            for (let i = 0; i < argomenti.length; i++) {
                if (argomenti[i] === '--colonna' && i + 1 < argomenti.length)
                    colonna = argomenti[++i];
                else if (argomenti[i] === '--foglio' && i + 1 < argomenti.length)
                    foglio = argomenti[++i];
                else if (!['--classe', '--csv', file, 'FILE'].includes(argomenti[i]))
                    return null;
            }
            return { nome, file: join(cartella, file), colonna, foglio };
        })
        .filter(caso => caso !== null);
}
// The page runs both forms for every file, so a case that differs from another only by --csv
// is the same case here.
const tutti = [
    ...casi(join(sorgenti, 'tests', 'fixtures', 'cases.tsv'), join(sorgenti, 'tests', 'fixtures')),
    ...casi(join(sorgenti, 'tests', 'fixtures', 'workbooks.tsv'), join(sorgenti, 'tests', 'fixtures'), 1),
    ...casi(join(qui, 'casi.tsv'), join(qui, 'classi')),
].filter((caso, i, elenco) =>
    elenco.findIndex(altro => altro.file === caso.file && altro.colonna === caso.colonna &&
                     altro.foglio === caso.foglio) === i);
// The options a case gives the program, as the page's fields give them.
const opzioniDi = caso => [...(caso.colonna ? ['--colonna', caso.colonna] : []),
                           ...(caso.foglio ? ['--foglio', caso.foglio] : [])];

// The work folder holds the browser's profile and the files a test writes; the page is alone in
// a folder of its own inside it.
let cartella, browser, indirizzo;
const richieste = [];

// A tab of either browser, with the few things the tests do in it.
class SchedaChromium {
    constructor(scheda) {
        this.scheda = scheda;
        this.guasti = [];
        scheda.on('pageerror', guasto => this.guasti.push(guasto.message));
        scheda.on('console', messaggio => {
            if (messaggio.type() === 'error')
                this.guasti.push(messaggio.text());
        });
    }
    valuta(fn, argomento) { return this.scheda.evaluate(fn, argomento); }
    attendi(fn, argomento, timeout = 60000) { return this.scheda.waitForFunction(fn, argomento, { timeout }); }
    scegli(selettore, file) { return this.scheda.setInputFiles(selettore, file); }
    riempi(selettore, valore) { return this.scheda.fill(selettore, valore); }
    invio(selettore) { return this.scheda.press(selettore, 'Enter'); }
    clic(selettore) { return this.scheda.click(selettore); }
    async scaricato(azione) {
        const atteso = this.scheda.waitForEvent('download');
        await azione();
        const scaricamento = await atteso;
        return { nome: scaricamento.suggestedFilename(), byte: readFileSync(await scaricamento.path()) };
    }
    chiudi() { return this.scheda.close(); }
}
class SchedaFirefox {
    constructor(scheda) {
        this.scheda = scheda;
        this.guasti = scheda.guasti;
    }
    valuta(fn, argomento) { return this.scheda.valuta(fn, argomento); }
    attendi(fn, argomento, timeout) { return this.scheda.attendi(fn, argomento, timeout); }
    scegli(selettore, file) { return this.scheda.scegli(selettore, file); }
    async riempi(selettore, valore) {
        await this.valuta(([s, v]) => {
            const campo = document.querySelector(s);
            campo.focus();
            campo.value = v;
            campo.dispatchEvent(new Event('input', { bubbles: true }));
        }, [selettore, valore]);
    }
    async invio(selettore) {
        await this.valuta(s => document.querySelector(s).focus(), selettore);
        await this.scheda.tasti('\uE007');
    }
    clic(selettore) { return this.scheda.clic(selettore); }
    scaricato(azione) { return this.scheda.scaricato(azione); }
    chiudi() { return this.scheda.chiudi(); }
}

before(async () => {
    assert.ok(existsSync(pagina), `no page at ${pagina}: build it with emcmake (see README.md)`);
    assert.ok(existsSync(nativo), `no native program at ${nativo}: build it, or set VALUTAZIONE_NATIVE`);
    cartella = mkdtempSync(join(tmpdir(), 'valutazione-pagina-'));
    mkdirSync(join(cartella, 'pagina'));
    copyFileSync(pagina, join(cartella, 'pagina', 'valutazione.html'));
    indirizzo = pathToFileURL(join(cartella, 'pagina', 'valutazione.html')).href;
    if (firefox) {
        browser = await avviaFirefox(trova('FIREFOX', 'firefox-esr'), join(cartella, 'profilo'),
                                     join(cartella, 'scaricati'));
        return;
    }
    // playwright-core comes from web/node_modules, which `npm ci` in web/ makes.
    const { chromium } = await import('playwright-core').catch(guasto => {
        throw new Error(`playwright-core could not be loaded (run npm ci in web/): ${guasto.message}`);
    });
    const root = process.getuid?.() === 0;
    browser = await chromium.launchPersistentContext(join(cartella, 'profilo'), {
        executablePath: trova('CHROMIUM', 'chromium'),
        headless: true,
        chromiumSandbox: !root,
        acceptDownloads: true,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    // Every request of every page is kept: only the page itself and the blob URLs it makes for
    // its worker and its downloads, which never leave the browser, are allowed.
    browser.on('request', richiesta => richieste.push(richiesta.url()));
});

after(async () => {
    if (firefox && browser)
        richieste.push(...browser.richieste);
    await browser?.close?.call(browser);
    await browser?.chiudi?.call(browser);
    if (cartella)
        rmSync(cartella, { recursive: true, force: true });
    // Firefox also loads fonts of its own from data: URLs, which need no network either.
    const estranee = richieste.filter(url => url !== indirizzo && !url.startsWith('blob:') &&
                                             !(firefox && url.startsWith('data:font/')));
    assert.deepEqual(estranee, [], 'the page made requests');
});

async function apri() {
    if (firefox)
        return new SchedaFirefox(await browser.apri(indirizzo));
    const scheda = new SchedaChromium(await browser.newPage());
    await scheda.scheda.goto(indirizzo);
    return scheda;
}

// Waits for the results of the nth class the page has evaluated.
async function risultati(scheda, volta = 1) {
    await scheda.attendi(v => document.querySelector(`#risultati[data-pronto="${v}"]`) !== null, volta);
}

// What the page shows: the status, the messages, the counts, the table's row headers and the
// cells marked as results, and the state of the downloads.
function mostrato(scheda) {
    return scheda.valuta(() => {
        const $ = id => document.getElementById(id);
        const tabella = $('tabella');
        return {
            stato: $('stato').textContent,
            avviso: $('avviso').textContent,
            messaggi: [...document.querySelectorAll('#elenco-messaggi li code')].map(c => c.textContent),
            conteggi: $('riepilogo').hidden ? [] : [...document.querySelectorAll('#conteggi li')].map(l => l.textContent),
            righeMostrate: $('foglio').hidden ? null : $('righe-mostrate').textContent,
            colonne: tabella.tHead ? [...tabella.tHead.rows[0].cells].map(c => c.textContent) : [],
            righe: tabella.tBodies[0] ? [...tabella.tBodies[0].rows].map(r => ({
                numero: r.cells[0].textContent,
                celle: [...r.cells].slice(1).map(c => c.textContent),
                esiti: [...r.cells].slice(1).map(c => c.className),
            })) : [],
            csv: { spento: $('scarica-csv').disabled, nota: $('scarica-csv-nota').textContent },
            frasi: { spento: $('scarica-frasi').disabled, nota: $('scarica-frasi-nota').textContent },
            risultatiNascosti: $('risultati').hidden,
        };
    });
}

// The cells of a row of what --csv wrote, split as the sheet's own separator splits them.
function celleCsv(riga, separatore) {
    const celle = [];
    let cella = '', dentro = false;
    for (let i = 0; i < riga.length; i++) {
        const c = riga[i];
        if (dentro) {
            if (c === '"' && riga[i + 1] === '"') {
                cella += '"';
                i++;
            } else if (c === '"') {
                dentro = false;
            } else {
                cella += c;
            }
        } else if (c === '"') {
            dentro = true;
        } else if (c === separatore) {
            celle.push(cella);
            cella = '';
        } else {
            cella += c;
        }
    }
    celle.push(cella);
    return celle;
}
// The rows of what --csv wrote, a row ending at a line end outside quotes.
function righeCsv(byte) {
    let inizio = byte[0] === 0xef && byte[1] === 0xbb && byte[2] === 0xbf ? 3 : 0;
    const tutte = [];
    let dentro = false;
    for (let i = inizio; i < byte.length; i++) {
        if (byte[i] === 0x22)
            dentro = !dentro;
        else if (byte[i] === 0x0a && !dentro) {
            tutte.push(byte.subarray(inizio, i));
            inizio = i + 1;
        }
    }
    return tutte;
}

async function confronta(scheda, caso, opzioni) {
    // The page names the file as the teacher chose it, without its folder, and so does the program
    // run in that folder.
    const dove = dirname(caso.file), nome = basename(caso.file);
    const frasi = esegui(['--classe', nome, ...opzioni], undefined, dove);
    const foglio = esegui(['--classe', nome, '--csv', ...opzioni], undefined, dove);
    const visto = await mostrato(scheda);

    // Every line of standard error, in the page's words, and the lines of the other run.
    const attesi = righe(foglio.errore).map(nellaPagina);
    assert.deepEqual(visto.messaggi.slice(0, attesi.length), attesi, `the messages of ${caso.nome}`);
    for (const riga of righe(frasi.errore).map(nellaPagina))
        assert.ok(visto.messaggi.includes(riga), `the message ${riga} of ${caso.nome} is not shown`);
    assert.doesNotMatch(visto.stato, /stato di uscita/);
    assert.match(visto.stato, new RegExp(`^${basename(caso.file).replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}, letto alle \\d\\d:\\d\\d: `));

    // A download is offered exactly when it is not empty, and is the native program's bytes; one
    // that is not offered says why.
    for (const [quale, nome, atteso] of [['frasi', 'risultati.txt', frasi], ['csv', 'risultati.csv', foglio]]) {
        const stato = visto[quale];
        if (atteso.uscita.length === 0 || (foglio.stato !== 0 && /fermata|non è stata valutata/.test(stato.nota))) {
            assert.ok(stato.spento, `${nome} of ${caso.nome} is offered`);
            assert.match(stato.nota, /^Niente da scaricare: /, `why ${nome} of ${caso.nome} is not offered`);
            continue;
        }
        assert.ok(!stato.spento, `${nome} of ${caso.nome} is not offered: ${stato.nota}`);
        const dato = await scheda.scaricato(() => scheda.clic(`#scarica-${quale}`));
        assert.equal(dato.nome, nome);
        assert.ok(dato.byte.equals(atteso.uscita), `${nome} of ${caso.nome} is not the native output`);
    }

    // The counts are those of the sentences.
    const conteggio = parola => righe(frasi.uscita).filter(f => f.endsWith(` ${parola} `)).length;
    if (visto.conteggi.length > 0 || frasi.uscita.length > 0)
        assert.deepEqual(visto.conteggi, ['positivo', 'incerto', 'negativo'].map(p => `${p}: ${conteggio(p)}`),
                         `the counts of ${caso.nome}`);

    // Row N of the table is row N of the sheet that --csv wrote, cell for cell; a cell marked as
    // a result holds the result word or a message, and the sentences' words come in its order.
    const sheet = righeCsv(foglio.uscita).map(testo);
    if (visto.righeMostrate === null) {
        assert.ok(sheet.length === 0 || foglio.stato !== 0, `the sheet of ${caso.nome} is not shown`);
        return;
    }
    if (sheet.length <= 200)
        assert.equal(visto.righeMostrate, `Tutte le righe del foglio: ${sheet.length}.`);
    const parole = [];
    visto.righe.forEach((riga, r) => {
        assert.equal(riga.numero, String(r + 1), `row ${r + 1} of ${caso.nome}`);
        const marcata = riga.esiti.findIndex(e => e.startsWith('esito'));
        if (marcata >= 0) {
            const esito = riga.esiti[marcata].split(' ')[1];
            const cella = riga.celle[marcata];
            if (esito === 'messaggio')
                assert.ok(attesi.some(m => m.startsWith(`valutazione: riga ${r + 1}: `)), `row ${r + 1} of ${caso.nome} got no message`);
            else {
                assert.equal(cella, esito);
                parole.push(esito);
            }
        }
    });
    const tutteLeParole = righe(frasi.uscita).map(f => f.split(' ').at(-2));
    assert.deepEqual(parole, visto.righe.length === sheet.length ? tutteLeParole : tutteLeParole.slice(0, parole.length),
                     `the results in the table of ${caso.nome}`);
    // Each row that a message is about is marked, in the cell that holds the message.
    for (const riga of attesi) {
        const trovato = /^valutazione: riga (\d+): (.*)$/.exec(riga);
        if (!trovato || Number(trovato[1]) > visto.righe.length || Number(trovato[1]) > sheet.length)
            continue;
        const mostrata = visto.righe[Number(trovato[1]) - 1];
        const marcata = mostrata.esiti.indexOf('esito messaggio');
        assert.ok(marcata >= 0, `row ${trovato[1]} of ${caso.nome} is not marked: ${riga}`);
        assert.equal(mostrata.celle[marcata], trovato[2], `row ${trovato[1]} of ${caso.nome}`);
    }
    // The cells themselves: the sheet split by the separator that the program names, which the
    // table's own cells must give back, joined, as each row's bytes.
    for (const [r, riga] of visto.righe.entries()) {
        const attese = sheet[r];
        const unite = [';', '\t', ','].some(s => celleCsv(attese, s).length === riga.celle.length &&
                                                 celleCsv(attese, s).every((c, i) => c === riga.celle[i]));
        assert.ok(unite || (riga.celle.length === 1 && riga.celle[0] === attese),
                  `row ${r + 1} of ${caso.nome}: ${JSON.stringify(riga.celle)} against ${JSON.stringify(attese)}`);
    }
}

for (const caso of tutti) {
    test(`the class ${caso.nome}, chosen, gives the native program's bytes`, async () => {
        const scheda = await apri();
        await scheda.riempi('#colonna', caso.colonna);
        await scheda.riempi('#nome-foglio', caso.foglio);
        await scheda.scegli('#file', caso.file);
        await risultati(scheda);
        await confronta(scheda, caso, opzioniDi(caso));
        assert.deepEqual(scheda.guasti, []);
        await scheda.chiudi();
    });
}

function basename(percorso) {
    return percorso.split(/[/\\]/).pop();
}

// Drops files on the page, as from a file manager.
async function lascia(scheda, file) {
    await scheda.valuta(elenco => {
        const dati = new DataTransfer();
        for (const { nome, byte } of elenco)
            dati.items.add(new File([new Uint8Array(byte)], nome, { type: 'text/csv' }));
        const zona = document.getElementById('zona');
        zona.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dati }));
        zona.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dati }));
    }, file.map(f => ({ nome: basename(f), byte: [...readFileSync(f)] })));
}

test('a file dropped on the page is evaluated as if chosen', async () => {
    const caso = { nome: 'foglio dropped', file: join(qui, 'classi', 'foglio.csv') };
    const scheda = await apri();
    await lascia(scheda, [caso.file]);
    await risultati(scheda);
    await confronta(scheda, caso, []);
    assert.equal((await mostrato(scheda)).avviso, '');
    await scheda.chiudi();
});

test('two files dropped: the page says that it reads one class at a time, and reads the first', async () => {
    const caso = { nome: 'semplice of two', file: join(qui, 'classi', 'semplice.csv') };
    const scheda = await apri();
    await lascia(scheda, [caso.file, join(qui, 'classi', 'foglio.csv')]);
    await risultati(scheda);
    await confronta(scheda, caso, []);
    assert.equal((await mostrato(scheda)).avviso,
                 'La pagina legge una classe alla volta: dei 2 file trascinati è letto solo semplice.csv.');
    await scheda.chiudi();
});

test('Colonna dei punti is passed as --colonna, and a new name evaluates the file again', async () => {
    const caso = { nome: 'prove', file: join(qui, 'classi', 'prove.csv') };
    const scheda = await apri();
    await scheda.scegli('#file', caso.file);
    await risultati(scheda, 1);
    await confronta(scheda, caso, []);
    for (const [volta, colonna] of [[2, 'Prova 1'], [3, 'prova 2']]) {
        await scheda.riempi('#colonna', colonna);
        await scheda.invio('#colonna');
        await risultati(scheda, volta);
        await confronta(scheda, caso, ['--colonna', colonna]);
    }
    await scheda.chiudi();
});

test('a file chosen again is read again, and the chooser is emptied after each choice', async () => {
    const file = join(cartella, 'registro.csv');
    writeFileSync(file, 'Cognome;Nome;Punti\r\nRossi;Mario;14\r\n');
    const scheda = await apri();
    await scheda.scegli('#file', file);
    await risultati(scheda, 1);
    assert.equal(await scheda.valuta(() => document.getElementById('file').files.length), 0);
    await confronta(scheda, { nome: 'registro', file }, []);
    writeFileSync(file, 'Cognome;Nome;Punti\r\nRossi;Mario;14\r\nBianchi;Anna;3\r\nVerdi;Luca;\r\n');
    await scheda.scegli('#file', file);
    await risultati(scheda, 2);
    await confronta(scheda, { nome: 'registro edited', file }, []);
    assert.deepEqual(scheda.guasti, []);
    await scheda.chiudi();
});

test('a file that can no longer be read is said to be so, naming it, and the earlier results go', async () => {
    const file = join(cartella, 'sparito.csv');
    writeFileSync(file, 'Cognome;Nome;Punti\r\nRossi;Mario;14\r\n');
    const scheda = await apri();
    await scheda.scegli('#file', file);
    await risultati(scheda, 1);
    rmSync(file);
    await scheda.riempi('#colonna', 'Punti');
    await scheda.invio('#colonna');
    await scheda.attendi(() => document.querySelector('#risultati[data-guasto="2"]') !== null);
    const visto = await mostrato(scheda);
    assert.match(visto.stato, /^Il file sparito\.csv non si può più leggere: /);
    assert.ok(visto.risultatiNascosti);
    assert.ok(visto.csv.spento && visto.frasi.spento);
    assert.deepEqual(scheda.guasti, []);
    await scheda.chiudi();
});

test('a class too large for the browser\'s memory is said to be so, naming it, and the earlier results go', async () => {
    // A sparse file: it takes no room on the disk, and the page must not read it.
    const grande = join(cartella, 'enorme.csv');
    writeFileSync(grande, '');
    truncateSync(grande, 2 ** 30 + 1);
    const scheda = await apri();
    await scheda.scegli('#file', join(qui, 'classi', 'foglio.csv'));
    await risultati(scheda, 1);
    await scheda.scegli('#file', grande);
    await scheda.attendi(() => document.querySelector('#risultati[data-guasto="2"]') !== null);
    const visto = await mostrato(scheda);
    assert.match(visto.stato, /^Il file enorme\.csv è troppo grande per la memoria di questo browser: /);
    assert.ok(visto.risultatiNascosti);
    assert.ok(visto.csv.spento && visto.frasi.spento);
    assert.deepEqual(scheda.guasti, []);
    rmSync(grande);
    await scheda.chiudi();
});

test('a stop says why in the page\'s words, and offers no download', async () => {
    const scheda = await apri();
    await scheda.scegli('#file', join(qui, 'classi', 'prove.csv'));
    await risultati(scheda);
    const visto = await mostrato(scheda);
    assert.deepEqual(visto.messaggi, ['valutazione: riga 1: quale colonna ha i punti? "Prova 1", "Prova 2": ' +
                                      'sceglierla in «Colonna dei punti»']);
    assert.match(visto.stato, /: la valutazione si è fermata alla riga 1: il motivo è qui sotto\.$/);
    for (const quale of ['csv', 'frasi']) {
        assert.ok(visto[quale].spento);
        assert.equal(visto[quale].nota, 'Niente da scaricare: la valutazione si è fermata alla riga 1 (il motivo è qui sopra).');
    }
    await scheda.chiudi();
});

test('the dialogue gives the sentence of the native program for the two answers', async () => {
    const scheda = await apri();
    for (const [nome, punti] of [['Mario', '14'], ['Niccolò', '13.5'], ['Anna', '13,5'],
                                 ['Luca', '6'], ['Zoe', '-2'], ['Maria Grazia', '14']]) {
        const risposte = Buffer.from(`${nome}\n${punti}\n`);
        const attesa = esegui([], risposte).uscita.toString('utf8');
        const domande = 'Nome dello studente: Punti totalizzati: ';
        assert.ok(attesa.startsWith(domande));
        await scheda.riempi('#nome', nome);
        await scheda.riempi('#punti', punti);
        await scheda.valuta(() => { document.getElementById('frase').textContent = ''; });
        await scheda.clic('#valuta');
        await scheda.attendi(() => document.getElementById('frase').textContent.startsWith('Lo'));
        assert.equal(await scheda.valuta(() => document.getElementById('frase').textContent),
                     attesa.slice(domande.length).replace(/\n$/, ''));
    }
    await scheda.chiudi();
});

test('a long sheet is shown a part at a time, with a way to a row and to the next message', async () => {
    const file = join(cartella, 'lunga.csv');
    const righeFile = ['Cognome;Nome;Punti'];
    for (let i = 1; i < 1500; i++)
        righeFile.push(`Rossi ${i};Mario;${i % 400 === 0 ? 'assente' : i % 31}`);
    writeFileSync(file, `${righeFile.join('\r\n')}\r\n`);
    const attese = esegui(['--classe', file, '--csv']).uscita.toString('utf8').split('\n');
    attese.pop();
    const scheda = await apri();
    await scheda.scegli('#file', file);
    await risultati(scheda);
    const numero = n => n.toLocaleString('it-IT');
    let visto = await mostrato(scheda);
    assert.equal(visto.righeMostrate, `Righe da 1 a ${numero(visto.righe.length)} di ${numero(attese.length)}.`);
    // The headers of the columns are the sheet's own.
    assert.deepEqual(visto.colonne, ['Riga', 'Cognome', 'Nome', 'Punti', 'Risultato']);
    // A row by its number, then each row with a message in turn, and back to the first.
    const scelta = () => scheda.valuta(() => {
        const riga = document.querySelector('#tabella tr.scelta');
        return riga && document.activeElement === riga.cells[0] ? riga.cells[0].textContent : null;
    });
    const vai = async n => {
        await scheda.riempi('#numero-riga', String(n));
        await scheda.invio('#numero-riga');
    };
    await vai(1234);
    assert.equal(await scelta(), '1234');
    visto = await mostrato(scheda);
    assert.equal(visto.righeMostrate, `Righe da ${numero(1234)} a ${numero(1433)} di ${numero(attese.length)}.`);
    assert.deepEqual(visto.righe[0].celle, attese[1233].split(';'));
    for (const [volta, riga] of ['401', '801', '1201', '401'].entries()) {
        await scheda.clic('#prossimo');
        assert.equal(await scelta(), riga, `message ${volta + 1}`);
    }
    // Each message leads to its row.
    await scheda.clic('#elenco-messaggi li:nth-child(2) button');
    assert.equal(await scelta(), '801');

    // From the first row again, more rows at each press, to the last.
    await vai(1);
    assert.equal(await scelta(), '1');
    while (await scheda.valuta(() => !document.getElementById('altre-righe').hidden))
        await scheda.clic('#altre-righe');
    visto = await mostrato(scheda);
    assert.equal(visto.righe.length, attese.length);
    assert.equal(visto.righeMostrate, `Tutte le righe del foglio: ${numero(attese.length)}.`);
    for (const n of [1, 2, 201, attese.length])
        assert.deepEqual(visto.righe[n - 1].celle, attese[n - 1].split(';'), `row ${n}`);
    await scheda.chiudi();
});

test('the page allows no connection and names nothing outside itself', async () => {
    const html = readFileSync(pagina, 'utf8');
    const politica = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(html);
    assert.ok(politica, 'the page has no Content-Security-Policy');
    assert.match(politica[1], /^default-src 'none';/);
    assert.doesNotMatch(politica[1], /connect-src|https?:|\*/);
    assert.doesNotMatch(html, /\b(src|href)=["']?(https?:|\/\/)/i);
    const scheda = await apri();
    // A data: URL needs no network, so only the policy can refuse it.
    const tentativo = await scheda.valuta(() =>
        fetch('data:text/plain,x').then(() => 'sent', () => 'refused'));
    assert.equal(tentativo, 'refused');
    scheda.guasti.length = 0;
    await scheda.chiudi();
});

// Past about 537 MB a browser's TextDecoder gives back an empty string, so a page that decoded
// the whole sheet at once would show none of it.
test('a class whose sheet is larger than 537 MB is counted and shown, its last row too', async () => {
    const file = join(cartella, 'grande.csv');
    const fd = openSync(file, 'w');
    writeSync(fd, 'Cognome;Nome;Punti\n');
    const cognome = 'R'.repeat(470);
    let blocco = '';
    const quanti = 1150000;
    for (let i = 0; i < quanti; i++) {
        blocco += `${cognome} ${i};Mario;${i % 31}\n`;
        if (blocco.length > 1 << 22) {
            writeSync(fd, blocco);
            blocco = '';
        }
    }
    writeSync(fd, blocco);
    closeSync(fd);
    // What the native program writes, counted outside Node.js, which holds no string that long.
    const conta = comando => Number(spawnSync('sh', ['-c', comando, nativo, file], { encoding: 'utf8' }).stdout.trim());
    assert.ok(conta('"$0" --classe "$1" --csv | wc -c') > 537e6);
    const attesi = ['positivo', 'incerto', 'negativo'].map(
        parola => `${parola}: ${conta(`"$0" --classe "$1" | grep -c ' ${parola} $'`)}`);
    const ultima = spawnSync('sh', ['-c', '"$0" --classe "$1" --csv | tail -n 1', nativo, file]).stdout.toString().trim();

    const scheda = await apri();
    await scheda.scegli('#file', file);
    await scheda.attendi(() => document.querySelector('#risultati[data-pronto="1"]') !== null, undefined, 180000);
    let visto = await mostrato(scheda);
    const numero = n => n.toLocaleString('it-IT');
    assert.equal(visto.righeMostrate, `Righe da 1 a 200 di ${numero(quanti + 1)}.`);
    assert.deepEqual(visto.conteggi, attesi);
    assert.ok(!visto.csv.spento && !visto.frasi.spento);
    await scheda.riempi('#numero-riga', String(quanti + 1));
    await scheda.invio('#numero-riga');
    visto = await mostrato(scheda);
    assert.equal(visto.righeMostrate, `Righe da ${numero(quanti + 1)} a ${numero(quanti + 1)} di ${numero(quanti + 1)}.`);
    assert.deepEqual(visto.righe[0].celle, ultima.split(';'));
    assert.deepEqual(scheda.guasti, []);
    await scheda.chiudi();
    rmSync(file);
});

// Presses Tab until the element is focused, as a person with no mouse would reach it.
async function tabulaFino(scheda, selettore) {
    for (let i = 0; i < 30; i++) {
        await scheda.keyboard.press('Tab');
        if (await scheda.evaluate(s => document.activeElement === document.querySelector(s), selettore))
            return;
    }
    assert.fail(`Tab never reached ${selettore}`);
}

test('the chooser, the downloads and the dialogue work from the keyboard alone', chromiumSolo, async () => {
    const caso = { nome: 'semplice by keyboard', file: join(qui, 'classi', 'semplice.csv') };
    const scheda = (await apri()).scheda;
    // The chooser is awaited from the start: Playwright takes over the browser's file dialog
    // only once it is asked for one.
    const scelta = scheda.waitForEvent('filechooser', { timeout: 60000 });
    await tabulaFino(scheda, '#file');
    await scheda.keyboard.press('Space');
    await (await scelta).setFiles(caso.file);
    await scheda.waitForSelector('#risultati[data-pronto="1"]');
    await tabulaFino(scheda, '#scarica-frasi');
    const atteso = scheda.waitForEvent('download');
    await scheda.keyboard.press('Enter');
    const frasi = readFileSync(await (await atteso).path());
    assert.ok(frasi.equals(esegui(['--classe', caso.file]).uscita));
    await scheda.keyboard.press('Shift+Tab');
    const altro = scheda.waitForEvent('download');
    await scheda.keyboard.press('Enter');
    assert.ok(readFileSync(await (await altro).path()).equals(esegui(['--classe', caso.file, '--csv']).uscita));
    await tabulaFino(scheda, '#nome');
    await scheda.keyboard.type('Mario');
    await scheda.keyboard.press('Tab');
    await scheda.keyboard.type('14');
    await scheda.keyboard.press('Enter');
    await scheda.waitForFunction(() => document.getElementById('frase').textContent.startsWith('Lo'));
    assert.equal(await scheda.textContent('#frase'),
                 'Lo studente Mario ha conseguito il risultato: positivo ');
    await scheda.close();
});

// A phone's width, and a laptop's at 200 % zoom, which gives the page 640 CSS pixels: only the
// table's own region may scroll sideways.
test('at a phone\'s width and at 200 % zoom nothing but the table is wider than the window', chromiumSolo, async () => {
    const scheda = (await apri()).scheda;
    await scheda.setInputFiles('#file', join(qui, 'classi', 'foglio.csv'));
    await scheda.waitForSelector('#risultati[data-pronto="1"]');
    await scheda.fill('#nome', 'Mario');
    await scheda.fill('#punti', '14');
    await scheda.click('#valuta');
    for (const larghezza of [320, 640]) {
        await scheda.setViewportSize({ width: larghezza, height: 800 });
        const larga = await scheda.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(larga <= larghezza, `the page is ${larga} pixels wide in a window of ${larghezza}`);
    }
    await scheda.close();
});

// The picture of the page that the README shows, taken when VALUTAZIONE_FOTO names a PNG file.
test('a picture of the page with a class evaluated', { skip: firefox || !process.env.VALUTAZIONE_FOTO }, async () => {
    const scheda = (await apri()).scheda;
    await scheda.setViewportSize({ width: 900, height: 800 });
    await scheda.setInputFiles('#file', join(qui, 'classi', 'foglio.csv'));
    await scheda.waitForSelector('#risultati[data-pronto="1"]');
    await scheda.screenshot({ path: process.env.VALUTAZIONE_FOTO, fullPage: true });
    await scheda.close();
});
