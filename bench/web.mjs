// The page on a class of 1,000,000 students: node bench/web.mjs [PAIRS]
//
// Times valutazione.html in headless Chromium, from the choice of the file to the table shown,
// against the native program's `--classe FILE --csv` on the same file, in pairs taken in turn,
// and prints the median of each and their ratio, with the time until the counts and both
// downloads are ready too; the target is at most 2.5 times the native time.
// While the page works it also measures the longest gap between two animation frames, which is
// how long the page could not answer a person. Needs web/node_modules (`npm ci` in web/), the
// page (build-web/valutazione.html, or VALUTAZIONE_PAGINA), the native program
// (build/valutazione, or VALUTAZIONE_NATIVE) and chromium on PATH (or CHROMIUM). Exits 1 when the
// target is missed.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const radice = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(radice, 'web', 'package.json'))('playwright-core');
const pagina = process.env.VALUTAZIONE_PAGINA ?? join(radice, 'build-web', 'valutazione.html');
const nativo = process.env.VALUTAZIONE_NATIVE ?? join(radice, 'build', 'valutazione');
const coppie = Number(process.argv[2] ?? 7);
const studenti = Number(process.env.STUDENTI ?? 1000000);
const bersaglio = 2.5;

// A class as an Italian spreadsheet exports it: a title, an empty row, the header with an
// absences column after the score, CR LF, decimal commas, and a Media row; from a fixed seed.
function classe() {
    let seme = 12345;
    const caso = n => {
        seme = (seme * 1103515245 + 12345) % 2147483648;
        return seme % n;
    };
    const cognomi = ['Rossi', 'Russo', 'Ferrari', 'Esposito', 'Bianchi', 'Romano', 'Colombo',
                     'Ricci', 'Marino', 'Greco', 'Bruno', 'Gallo', 'Conti', "D'Amico", 'Mancini'];
    const nomi = ['Mario', 'Chiara', 'Niccolò', 'Maria Grazia', 'Luca', 'Aurora', 'Andrea',
                  'Giulia', 'Francesco', 'Sofia', 'Matteo', 'Zoë', 'Lorenzo', 'Alessia'];
    const righe = ['Classe 3B - verifica di matematica;;;', ';;;', 'Cognome;Nome;Punti;Assenze'];
    for (let i = 0; i < studenti; i++) {
        const punti = caso(4) === 0 ? `${caso(31)},${caso(10)}` : String(caso(31));
        righe.push(`${cognomi[caso(cognomi.length)]};${nomi[caso(nomi.length)]};${punti};${caso(20)}`);
    }
    righe.push(';;;', 'Media;;15,1;');
    return `${righe.join('\r\n')}\r\n`;
}

function mediana(valori) {
    const ordinati = [...valori].sort((a, b) => a - b);
    const m = ordinati.length >> 1;
    return ordinati.length % 2 ? ordinati[m] : (ordinati[m - 1] + ordinati[m]) / 2;
}

const cartella = mkdtempSync(join(tmpdir(), 'valutazione-bench-web-'));
const file = join(cartella, 'classe.csv');
writeFileSync(file, classe());
copyFileSync(pagina, join(cartella, 'valutazione.html'));
const uscita = join(cartella, 'risultati.csv');

// The native run, its output to a file, timed from outside as a person would see it.
function tempoNativo() {
    const inizio = process.hrtime.bigint();
    const fatto = spawnSync('sh', ['-c', 'exec "$0" --classe "$1" --csv > "$2"', nativo, file, uscita]);
    const fine = process.hrtime.bigint();
    if (fatto.status !== 0)
        throw new Error(`${nativo} failed: ${fatto.stderr}`);
    return Number(fine - inizio) / 1e6;
}

const trovato = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
const contesto = await chromium.launchPersistentContext(join(cartella, 'profilo'), {
    executablePath: process.env.CHROMIUM ?? trovato.stdout.trim(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// One run in the page: opened afresh, the program compiled, then, a second later, the file chosen. The time runs
// from the change event of the chooser to the first frame after the table is in the page.
async function tempoPagina() {
    const scheda = await contesto.newPage();
    await scheda.goto(pathToFileURL(join(cartella, 'valutazione.html')).href);
    // A person takes a moment to choose a file; by then the browser has finished compiling.
    await scheda.waitForSelector('html[data-programma="pronto"]');
    await scheda.waitForTimeout(1000);
    await scheda.evaluate(() => {
        window.misura = new Promise(risolvi => {
            let inizio = 0;
            let ultimo = 0;
            let fermo = 0;
            let tabella = 0;
            const fotogramma = adesso => {
                if (ultimo)
                    fermo = Math.max(fermo, adesso - ultimo);
                ultimo = adesso;
                if (!tabella && document.querySelector('#risultati[data-tabella]'))
                    tabella = adesso - inizio;
                if (tabella && document.querySelector('#risultati[data-pronto]'))
                    risolvi({ tempo: tabella, tutto: adesso - inizio, fermo });
                else
                    requestAnimationFrame(fotogramma);
            };
            document.getElementById('file').addEventListener('change', () => {
                inizio = performance.now();
                requestAnimationFrame(fotogramma);
            }, { capture: true, once: true });
        });
    });
    await scheda.setInputFiles('#file', file);
    const misura = await scheda.evaluate(() => window.misura);
    const righe = await scheda.locator('#tabella tbody tr').count();
    if (righe === 0)
        throw new Error('the page showed no table');
    await scheda.close();
    return misura;
}

const tempi = { nativo: [], pagina: [], tutto: [], fermo: [] };
try {
    await tempoPagina();
    tempoNativo();
    for (let i = 0; i < coppie; i++) {
        tempi.nativo.push(tempoNativo());
        const { tempo, tutto, fermo } = await tempoPagina();
        tempi.pagina.push(tempo);
        tempi.tutto.push(tutto);
        tempi.fermo.push(fermo);
    }
} finally {
    await contesto.close();
    rmSync(cartella, { recursive: true, force: true });
}

const native = mediana(tempi.nativo);
const page = mediana(tempi.pagina);
const ratio = page / native;
console.log(`${studenti.toLocaleString('en')} students, table export, median of ${coppie} pairs:`);
console.log('');
console.log('| run | median ms | runs ms |');
console.log('|-----|----------:|---------|');
console.log(`| native --classe FILE --csv | ${native.toFixed(1)} | ${tempi.nativo.map(t => t.toFixed(1)).join(', ')} |`);
console.log(`| page, file chosen to table shown | ${page.toFixed(1)} | ${tempi.pagina.map(t => t.toFixed(1)).join(', ')} |`);
console.log(`| page, file chosen to counts and both downloads ready | ${mediana(tempi.tutto).toFixed(1)} | ${tempi.tutto.map(t => t.toFixed(1)).join(', ')} |`);
console.log('');
console.log(`page / native: ${ratio.toFixed(2)} (target at most ${bersaglio}); ` +
            `longest frame gap while the page worked: median ${mediana(tempi.fermo).toFixed(1)} ms`);
process.exit(ratio <= bersaglio ? 0 : 1);
