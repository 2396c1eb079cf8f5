// The files a page stands on (the engine's module, engine.js, worklet.js):
// in the one-file page each is inlined in an element marked data-file with
// its name, text or base64; on a served page it is fetched from beside it.

export function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++)
        bytes[i] = binary.charCodeAt(i);
    return bytes;
}

function inlined(name) {
    return document.querySelector(`script[data-file="${name}"]`);
}

async function fetched(name) {
    const response = await fetch(name);
    if (!response.ok)
        throw new Error(`cannot load ${name}: HTTP ${response.status}`);
    return response;
}

export async function fileText(name) {
    const element = inlined(name);
    if (element)
        return element.textContent;
    return (await fetched(name)).text();
}

export async function fileBytes(name) {
    const element = inlined(name);
    if (element)
        return fromBase64(element.textContent.trim());
    return new Uint8Array(await (await fetched(name)).arrayBuffer());
}
