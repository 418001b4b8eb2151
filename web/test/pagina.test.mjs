// The page in a real browser: valutazione.html, copied into an empty folder and opened from disk
// in Chromium, against the native program run on the same bytes with the same options. Each class
// file of the suite's case table (tests/fixtures/cases.tsv) and of the page's own
// (web/test/casi.tsv) is chosen in the page; both downloads must be the native program's standard
// output byte for byte, and every line of its standard error must be shown. Then the dialogue, a
// dropped file, keyboard-only use, and that the page asks for nothing but itself.
//
// VALUTAZIONE_PAGINA is the built page, VALUTAZIONE_NATIVE the native program, CHROMIUM the
// browser (else the chromium found on PATH); CTest sets the first two.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// playwright-core comes from web/node_modules, which `npm ci` in web/ makes.
const { chromium } = await import('playwright-core').catch(guasto => {
    throw new Error(`playwright-core could not be loaded (run npm ci in web/): ${guasto.message}`);
});

const qui = dirname(fileURLToPath(import.meta.url));
const sorgenti = process.env.VALUTAZIONE_SORGENTI ?? join(qui, '..', '..');
const pagina = process.env.VALUTAZIONE_PAGINA ?? join(sorgenti, 'build-web', 'valutazione.html');
const nativo = process.env.VALUTAZIONE_NATIVE ?? join(sorgenti, 'build', 'valutazione');

function trovaChromium() {
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    const trovato = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
    assert.equal(trovato.status, 0, 'chromium is not on PATH: install it, or set CHROMIUM');
    return trovato.stdout.trim();
}

// The native program on a file, with its bytes of standard output and standard error.
function esegui(argomenti, ingresso = Buffer.alloc(0)) {
    const fatto = spawnSync(nativo, argomenti, { input: ingresso, maxBuffer: 1 << 28 });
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

// The cases: name, file, exit status, arguments. The page gives a class the options --csv and
// --colonna; a case with any other argument is one the page cannot be asked, and is left out.
function casi(tabella, cartella) {
    if (!existsSync(tabella))
        return [];
    return readFileSync(tabella, 'utf8').split('\n')
        .filter(riga => riga !== '' && !riga.startsWith('#'))
        .map(riga => {
            const [nome, file, , ...argomenti] = riga.split('\t');
            let colonna = '';
            for (let i = 0; i < argomenti.length; i++) {
                if (argomenti[i] === '--colonna' && i + 1 < argomenti.length)
                    colonna = argomenti[++i];
                else if (!['--classe', '--csv', file, 'FILE'].includes(argomenti[i]))
                    return null;
            }
            return { nome, file: join(cartella, file), colonna };
        })
        .filter(caso => caso !== null);
}
// The page runs both forms for every file, so a case that differs from another only by --csv
// is the same case here.
const tutti = [
    ...casi(join(sorgenti, 'tests', 'fixtures', 'cases.tsv'), join(sorgenti, 'tests', 'fixtures')),
    ...casi(join(qui, 'casi.tsv'), join(qui, 'classi')),
].filter((caso, i, elenco) =>
    elenco.findIndex(altro => altro.file === caso.file && altro.colonna === caso.colonna) === i);

// Whether the native program gives the sheet back with --csv: the page's table and its first
// download need it.
const conCsv = esegui(['--classe', '/dev/null', '--csv']).stato !== 2;

// The work folder holds the browser's profile and the files a test writes; the page is alone in
// a folder of its own inside it.
let cartella, contesto, indirizzo;
const richieste = [];

before(async () => {
    assert.ok(existsSync(pagina), `no page at ${pagina}: build it with emcmake (see README.md)`);
    assert.ok(existsSync(nativo), `no native program at ${nativo}: build it, or set VALUTAZIONE_NATIVE`);
    cartella = mkdtempSync(join(tmpdir(), 'valutazione-pagina-'));
    mkdirSync(join(cartella, 'pagina'));
    copyFileSync(pagina, join(cartella, 'pagina', 'valutazione.html'));
    indirizzo = pathToFileURL(join(cartella, 'pagina', 'valutazione.html')).href;
    const root = process.getuid?.() === 0;
    contesto = await chromium.launchPersistentContext(join(cartella, 'profilo'), {
        executablePath: trovaChromium(),
        headless: true,
        chromiumSandbox: !root,
        acceptDownloads: true,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    // Every request of every page is kept: only the page itself and the blob URLs it makes for
    // its worker and its downloads, which never leave the browser, are allowed.
    contesto.on('request', richiesta => richieste.push(richiesta.url()));
});

after(async () => {
    await contesto?.close();
    if (cartella)
        rmSync(cartella, { recursive: true, force: true });
    const estranee = richieste.filter(url => url !== indirizzo && !url.startsWith('blob:'));
    assert.deepEqual(estranee, [], 'the page made requests');
});

async function apri() {
    const scheda = await contesto.newPage();
    const guasti = [];
    scheda.on('pageerror', guasto => guasti.push(guasto.message));
    scheda.on('console', messaggio => {
        if (messaggio.type() === 'error')
            guasti.push(messaggio.text());
    });
    await scheda.goto(indirizzo);
    scheda.guasti = guasti;
    return scheda;
}

// Waits for the results of the nth class the page has evaluated.
async function risultati(scheda, volta = 1) {
    await scheda.waitForSelector(`#risultati[data-pronto="${volta}"]`, { timeout: 60000 });
}

// Saves a download, started by a click on the button or by the given action.
async function scaricato(scheda, pulsante, azione = () => scheda.click(pulsante)) {
    const atteso = scheda.waitForEvent('download');
    await azione();
    const scaricamento = await atteso;
    return { nome: scaricamento.suggestedFilename(), byte: readFileSync(await scaricamento.path()) };
}

async function confronta(scheda, caso, opzioni) {
    const frasi = esegui(['--classe', caso.file, ...opzioni]);
    const date = await scaricato(scheda, '#scarica-frasi');
    assert.equal(date.nome, 'risultati.txt');
    assert.ok(date.byte.equals(frasi.uscita), `risultati.txt of ${caso.nome} is not the native output`);

    // The page shows the messages and the exit status of its run with --csv, then any line of the
    // other run's that differs.
    const foglio = esegui(['--classe', caso.file, '--csv', ...opzioni]);
    const mostrati = await scheda.locator('#elenco-messaggi li').allTextContents();
    const attesi = righe(foglio.errore);
    assert.deepEqual(mostrati.slice(0, attesi.length), attesi, `the messages of ${caso.nome}`);
    for (const riga of righe(frasi.errore))
        assert.ok(mostrati.includes(riga), `the message ${riga} of ${caso.nome} is not shown`);
    assert.match(await scheda.textContent('#stato'), new RegExp(`stato di uscita ${foglio.stato}\\)`));
    if (!conCsv)
        return;
    assert.deepEqual(mostrati, attesi, `the messages of ${caso.nome}`);
    const dato = await scaricato(scheda, '#scarica-csv');
    assert.equal(dato.nome, 'risultati.csv');
    assert.ok(dato.byte.equals(foglio.uscita), `risultati.csv of ${caso.nome} is not the native output`);
    // Row N of the table is row N of the sheet, which is row N of what --csv wrote.
    const tabella = await scheda.locator('#tabella tbody tr').count();
    const quante = await scheda.textContent('#righe-mostrate');
    if (foglio.uscita.length > 0 && tabella < 200)
        assert.match(quante, new RegExp(`: ${tabella}\\.$`));
    // The counts are those of the sentences.
    const conteggi = await scheda.locator('#conteggi li').allTextContents();
    if (conteggi.length > 0)
        for (const parola of ['positivo', 'incerto', 'negativo']) {
            const quanti = righe(frasi.uscita).filter(f => f.endsWith(` ${parola} `)).length;
            assert.ok(conteggi.includes(`${parola}: ${quanti}`), `${parola} in ${conteggi}`);
        }
}

for (const caso of tutti) {
    test(`the class ${caso.nome}, chosen, gives the native program's bytes`, async () => {
        const scheda = await apri();
        await scheda.fill('#colonna', caso.colonna);
        await scheda.setInputFiles('#file', caso.file);
        await risultati(scheda);
        await confronta(scheda, caso, caso.colonna ? ['--colonna', caso.colonna] : []);
        assert.deepEqual(scheda.guasti, []);
        await scheda.close();
    });
}

test('a file dropped on the page is evaluated as if chosen', async () => {
    const caso = { nome: 'foglio dropped', file: join(qui, 'classi', 'foglio.csv') };
    const scheda = await apri();
    const trasferimento = await scheda.evaluateHandle(byte => {
        const dati = new DataTransfer();
        dati.items.add(new File([new Uint8Array(byte)], 'foglio.csv', { type: 'text/csv' }));
        return dati;
    }, [...readFileSync(caso.file)]);
    await scheda.dispatchEvent('#zona', 'dragover', { dataTransfer: trasferimento });
    await scheda.dispatchEvent('#zona', 'drop', { dataTransfer: trasferimento });
    await risultati(scheda);
    await confronta(scheda, caso, []);
    await scheda.close();
});

test('Colonna dei punti is passed as --colonna, and a new name evaluates the file again', async () => {
    const caso = { nome: 'prove', file: join(qui, 'classi', 'prove.csv') };
    const scheda = await apri();
    await scheda.setInputFiles('#file', caso.file);
    await risultati(scheda, 1);
    await confronta(scheda, caso, []);
    for (const [volta, colonna] of [[2, 'Prova 1'], [3, 'prova 2']]) {
        await scheda.fill('#colonna', colonna);
        await scheda.press('#colonna', 'Enter');
        await risultati(scheda, volta);
        await confronta(scheda, caso, ['--colonna', colonna]);
    }
    await scheda.close();
});

test('the dialogue gives the sentence of the native program for the two answers', async () => {
    const scheda = await apri();
    for (const [nome, punti] of [['Mario', '14'], ['Niccolò', '13.5'], ['Anna', '13,5'],
                                 ['Luca', '6'], ['Zoe', '-2'], ['Maria Grazia', '14']]) {
        const risposte = Buffer.from(`${nome}\n${punti}\n`);
        const attesa = esegui([], risposte).uscita.toString('utf8');
        const domande = 'Nome dello studente: Punti totalizzati: ';
        assert.ok(attesa.startsWith(domande));
        await scheda.fill('#nome', nome);
        await scheda.fill('#punti', punti);
        await scheda.evaluate(() => { document.getElementById('frase').textContent = ''; });
        await scheda.click('#valuta');
        await scheda.waitForFunction(() => document.getElementById('frase').textContent.startsWith('Lo'));
        assert.equal(await scheda.textContent('#frase'), attesa.slice(domande.length).replace(/\n$/, ''));
    }
    await scheda.close();
});

test('a long sheet is shown a part at a time, every row in its place', async () => {
    const file = join(cartella, 'lunga.csv');
    const righeFile = ['Cognome;Nome;Punti'];
    for (let i = 1; i < 1500; i++)
        righeFile.push(`Rossi ${i};Mario;${i % 31}`);
    writeFileSync(file, `${righeFile.join('\r\n')}\r\n`);
    const attese = esegui(['--classe', file, '--csv']).uscita.toString('utf8').split('\n');
    attese.pop();
    const scheda = await apri();
    await scheda.setInputFiles('#file', file);
    await risultati(scheda);
    const mostrate = () => scheda.locator('#tabella tbody tr').count();
    const numero = n => n.toLocaleString('it-IT');
    assert.equal(await scheda.textContent('#righe-mostrate'),
                 `Righe da 1 a ${numero(await mostrate())} di ${numero(attese.length)}.`);
    while (await scheda.isVisible('#altre-righe'))
        await scheda.click('#altre-righe');
    assert.equal(await mostrate(), attese.length);
    assert.equal(await scheda.textContent('#righe-mostrate'),
                 `Tutte le righe del foglio: ${numero(attese.length)}.`);
    for (const n of [1, 2, 201, attese.length]) {
        const celle = await scheda.locator(`#tabella tbody tr:nth-child(${n}) td`).allTextContents();
        assert.deepEqual(celle, attese[n - 1].split(';'), `row ${n}`);
    }
    await scheda.close();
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

test('the chooser, the downloads and the dialogue work from the keyboard alone', async () => {
    const caso = { nome: 'semplice by keyboard', file: join(qui, 'classi', 'semplice.csv') };
    const scheda = await apri();
    // The chooser is awaited from the start: Playwright takes over the browser's file dialog
    // only once it is asked for one.
    const scelta = scheda.waitForEvent('filechooser', { timeout: 60000 });
    await tabulaFino(scheda, '#file');
    await scheda.keyboard.press('Space');
    await (await scelta).setFiles(caso.file);
    await risultati(scheda);
    await tabulaFino(scheda, '#scarica-frasi');
    const frasi = await scaricato(scheda, null, () => scheda.keyboard.press('Enter'));
    assert.ok(frasi.byte.equals(esegui(['--classe', caso.file]).uscita));
    if (conCsv) {
        await scheda.keyboard.press('Shift+Tab');
        const foglio = await scaricato(scheda, null, () => scheda.keyboard.press('Enter'));
        assert.ok(foglio.byte.equals(esegui(['--classe', caso.file, '--csv']).uscita));
    }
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
test('at a phone\'s width and at 200 % zoom nothing but the table is wider than the window', async () => {
    const scheda = await apri();
    await scheda.setInputFiles('#file', join(qui, 'classi', 'foglio.csv'));
    await risultati(scheda);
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

test('the page allows no connection and names nothing outside itself', async () => {
    const html = readFileSync(pagina, 'utf8');
    const politica = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(html);
    assert.ok(politica, 'the page has no Content-Security-Policy');
    assert.match(politica[1], /^default-src 'none';/);
    assert.doesNotMatch(politica[1], /connect-src|https?:|\*/);
    assert.doesNotMatch(html, /\b(src|href)=["']?(https?:|\/\/)/i);
    const scheda = await apri();
    // A data: URL needs no network, so only the policy can refuse it.
    const tentativo = await scheda.evaluate(() =>
        fetch('data:text/plain,x').then(() => 'sent', () => 'refused'));
    assert.equal(tentativo, 'refused');
    await scheda.close();
});

// The picture of the page that the README shows, taken when VALUTAZIONE_FOTO names a PNG file.
test('a picture of the page with a class evaluated', { skip: !process.env.VALUTAZIONE_FOTO }, async () => {
    const scheda = await apri();
    await scheda.setViewportSize({ width: 900, height: 800 });
    await scheda.setInputFiles('#file', join(qui, 'classi', 'foglio.csv'));
    await risultati(scheda);
    await scheda.screenshot({ path: process.env.VALUTAZIONE_FOTO, fullPage: true });
    await scheda.close();
});
