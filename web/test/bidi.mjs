// A small WebDriver BiDi client for Debian's firefox-esr, over the WebSocket that Firefox opens
// itself with --remote-debugging-port: enough for the browser test to open a page, choose a file,
// fill and press, read the page and catch its downloads. Playwright's Firefox needs a build of
// its own and fails with Debian's. Needs a WebSocket in Node.js (node --experimental-websocket
// before Node.js 22).
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export async function avviaFirefox(eseguibile, profilo, scaricamenti) {
    if (typeof WebSocket !== 'function')
        throw new Error('this Node.js has no WebSocket: run it with --experimental-websocket');
    mkdirSync(profilo, { recursive: true });
    mkdirSync(scaricamenti, { recursive: true });
    // No network of its own: no updates, no telemetry, no first-run pages, no captive portal.
    const preferenze = {
        'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false,
        'browser.startup.homepage_override.mstone': 'ignore', 'browser.startup.page': 0,
        'datareporting.policy.dataSubmissionEnabled': false, 'toolkit.telemetry.enabled': false,
        'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
        'browser.safebrowsing.malware.enabled': false, 'browser.safebrowsing.phishing.enabled': false,
        'extensions.update.enabled': false, 'browser.search.update': false,
        'network.dns.disablePrefetch': true, 'network.prefetch-next': false,
        'browser.download.folderList': 2, 'browser.download.dir': scaricamenti,
        'browser.download.useDownloadDir': true, 'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        'remote.prefs.recommended': true,
    };
    writeFileSync(join(profilo, 'user.js'), Object.entries(preferenze)
        .map(([nome, valore]) => `user_pref(${JSON.stringify(nome)}, ${JSON.stringify(valore)});\n`).join(''));
    const processo = spawn(eseguibile, ['--headless', '--no-remote', '--remote-debugging-port=0',
                                        '--profile', profilo, 'about:blank'],
                           { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' } });
    let detto = '';
    const indirizzo = await new Promise((risolvi, rifiuta) => {
        const leggi = pezzo => {
            detto += pezzo;
            const trovato = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(detto);
            if (trovato)
                risolvi(trovato[1]);
        };
        processo.stderr.setEncoding('utf8').on('data', leggi);
        processo.stdout.setEncoding('utf8').on('data', leggi);
        processo.on('exit', codice => rifiuta(new Error(`firefox exited with ${codice}: ${detto}`)));
        setTimeout(() => rifiuta(new Error(`firefox opened no WebDriver BiDi socket: ${detto}`)), 60000).unref();
    });
    const presa = new WebSocket(`${indirizzo}/session`);
    await new Promise((risolvi, rifiuta) => {
        presa.onopen = risolvi;
        presa.onerror = () => rifiuta(new Error(`no connection to ${indirizzo}`));
    });
    const browser = new Firefox(processo, presa, scaricamenti);
    await browser.comando('session.new', { capabilities: {} });
    await browser.comando('session.subscribe', {
        events: ['log.entryAdded', 'browsingContext.downloadWillBegin', 'browsingContext.downloadEnd',
                 'network.beforeRequestSent'],
    });
    return browser;
}

class Firefox {
    constructor(processo, presa, scaricamenti) {
        this.processo = processo;
        this.presa = presa;
        this.scaricamenti = scaricamenti;
        this.attese = new Map();
        this.ultimo = 0;
        this.ascolti = new Set();
        this.richieste = [];
        presa.onmessage = ({ data }) => {
            const messaggio = JSON.parse(data);
            if (messaggio.id !== undefined) {
                const attesa = this.attese.get(messaggio.id);
                this.attese.delete(messaggio.id);
                if (messaggio.type === 'error')
                    attesa.rifiuta(new Error(`${attesa.metodo}: ${messaggio.error}: ${messaggio.message}`));
                else
                    attesa.risolvi(messaggio.result);
                return;
            }
            if (messaggio.method === 'network.beforeRequestSent')
                this.richieste.push(messaggio.params.request.url);
            for (const ascolto of this.ascolti)
                ascolto(messaggio);
        };
    }

    // A command the browser does not answer in a minute fails, rather than the test waiting on.
    comando(metodo, params) {
        const id = ++this.ultimo;
        return new Promise((risolvi, rifiuta) => {
            const scaduto = setTimeout(() => {
                this.attese.delete(id);
                rifiuta(new Error(`${metodo} got no answer in a minute`));
            }, 60000);
            // A command left unanswered as the browser closes keeps nothing waiting.
            scaduto.unref();
            const fatto = esito => valore => {
                clearTimeout(scaduto);
                esito(valore);
            };
            this.attese.set(id, { risolvi: fatto(risolvi), rifiuta: fatto(rifiuta), metodo });
            this.presa.send(JSON.stringify({ id, method: metodo, params }));
        });
    }

    // Every page opens in the browser's one tab, anew: Firefox, given a new tab for each of many
    // pages, each with its workers, stops answering in time.
    async apri(url) {
        if (this.contesto === undefined)
            this.contesto = (await this.comando('browsingContext.getTree', {})).contexts[0].context;
        const scheda = new Scheda(this, this.contesto);
        this.ascolti.add(scheda.ascolta);
        await this.comando('browsingContext.navigate', { context: this.contesto, url, wait: 'complete' });
        return scheda;
    }

    async chiudi() {
        try {
            await Promise.race([this.comando('browser.close', {}), new Promise(r => setTimeout(r, 5000).unref())]);
        } catch {
            // The browser may close its socket before it answers.
        }
        this.presa.close();
        if (this.processo.exitCode === null) {
            const finito = new Promise(r => this.processo.on('exit', r));
            setTimeout(() => this.processo.kill('SIGKILL'), 10000).unref();
            await finito;
        }
    }
}

// A tab, with what the page logs as an error and the downloads it makes.
class Scheda {
    constructor(browser, contesto) {
        this.browser = browser;
        this.contesto = contesto;
        this.guasti = [];
        this.finiti = [];
        this.nomi = new Map();
        this.ascolta = ({ method, params }) => {
            if (params?.context !== undefined && params.context !== contesto &&
                params?.source?.context !== contesto)
                return;
            if (method === 'log.entryAdded' && params.level === 'error')
                this.guasti.push(params.text);
            if (method === 'browsingContext.downloadWillBegin')
                this.nomi.set(params.navigation, params.suggestedFilename);
            if (method === 'browsingContext.downloadEnd')
                this.finiti.push(params);
        };
    }

    // Runs fn in the page with the arguments, and gives its result, through JSON.
    async valuta(fn, ...argomenti) {
        const risultato = await this.browser.comando('script.callFunction', {
            functionDeclaration: `async (json) => JSON.stringify(await (${fn})(...JSON.parse(json)) ?? null)`,
            arguments: [{ type: 'string', value: JSON.stringify(argomenti) }],
            target: { context: this.contesto },
            awaitPromise: true,
        });
        if (risultato.type === 'exception')
            throw new Error(`in the page: ${risultato.exceptionDetails.text}`);
        return JSON.parse(risultato.result.value);
    }

    async attendi(fn, argomento, tempo = 60000) {
        const fine = Date.now() + tempo;
        while (!(await this.valuta(fn, argomento))) {
            if (Date.now() > fine)
                throw new Error(`timed out waiting for ${fn} (${argomento})`);
            await new Promise(r => setTimeout(r, 50));
        }
    }

    async elemento(selettore) {
        const risultato = await this.browser.comando('script.evaluate', {
            expression: `document.querySelector(${JSON.stringify(selettore)})`,
            target: { context: this.contesto },
            awaitPromise: false,
        });
        if (risultato.result?.type !== 'node')
            throw new Error(`no element ${selettore}`);
        return { sharedId: risultato.result.sharedId };
    }

    async scegli(selettore, percorsi) {
        await this.browser.comando('input.setFiles', {
            context: this.contesto, element: await this.elemento(selettore),
            files: Array.isArray(percorsi) ? percorsi : [percorsi],
        });
    }

    // Types the keys, as from a keyboard, into the focused element: Enter is \uE007.
    async tasti(testo) {
        const azioni = [];
        for (const tasto of testo)
            azioni.push({ type: 'keyDown', value: tasto }, { type: 'keyUp', value: tasto });
        await this.browser.comando('input.performActions', {
            context: this.contesto, actions: [{ type: 'key', id: 'tastiera', actions: azioni }],
        });
    }

    async clic(selettore) {
        await this.valuta(s => document.querySelector(s).scrollIntoView({ block: 'center' }), selettore);
        await this.browser.comando('input.performActions', {
            context: this.contesto,
            actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
                { type: 'pointerMove', x: 0, y: 0, origin: { type: 'element', element: await this.elemento(selettore) } },
                { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }],
        });
    }

    // The file that an action downloads, once the download is over.
    async scaricato(azione) {
        const prima = this.finiti.length;
        await azione();
        const fine = Date.now() + 60000;
        while (this.finiti.length === prima) {
            if (Date.now() > fine)
                throw new Error('no download ended');
            await new Promise(r => setTimeout(r, 50));
        }
        const finito = this.finiti[prima];
        if (finito.status !== 'complete')
            throw new Error(`the download ended as ${finito.status}`);
        // The file is read and removed, so that the next download of the same name keeps it.
        const byte = readFileSync(finito.filepath);
        rmSync(finito.filepath);
        return { nome: this.nomi.get(finito.navigation), byte };
    }

    async chiudi() {
        this.browser.ascolti.delete(this.ascolta);
        await this.browser.comando('browsingContext.navigate', { context: this.contesto, url: 'about:blank', wait: 'complete' });
    }
}

