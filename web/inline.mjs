// Puts the page together: node inline.mjs OUTPUT PAGE.html STYLE.css SCRIPT.js WORKER.js GLUE.js
// PROGRAM.wasm. The style, the script, the worker (Emscripten's loader followed by the worker's
// own code) and the WebAssembly, in base64, go inline into the page, which then needs no other
// file; the Content-Security-Policy allows exactly the inline script and style it holds, by their
// hashes.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [output, page, style, script, worker, glue, wasm] = process.argv.slice(2);
const read = path => readFileSync(path, 'utf8');
const hash = text => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// An inline script or style ends at the first "</script" or "</style", whatever the JavaScript
// around it means, so none may hold one.
function inline(text, tag, path) {
    if (new RegExp(`</${tag}|<!--`, 'i').test(text))
        throw new Error(`${path} holds </${tag} or <!--, which would end the inline ${tag} early`);
    return text;
}

const parts = {
    STYLE: inline(read(style), 'style', style),
    SCRIPT: inline(read(script), 'script', script),
    WORKER: inline(`${read(glue)}\n${read(worker)}`, 'script', `${glue} with ${worker}`),
    WASM: readFileSync(wasm).toString('base64'),
};
parts.STYLE_HASH = hash(parts.STYLE);
parts.SCRIPT_HASH = hash(parts.SCRIPT);

// One pass, so that nothing inserted is read again for a placeholder.
const template = read(page);
for (const name of Object.keys(parts)) {
    if (!template.includes(`@${name}@`))
        throw new Error(`${page} has no @${name}@`);
}
const html = template.replace(/@([A-Z_]+)@/g, (whole, name) => parts[name] ?? whole);
writeFileSync(output, html);
