// A song in a link: its stream compressed by the browser's own deflate
// (CompressionStream "deflate-raw"), then base64url without padding, as the
// address's fragment #song=. Both pages open such a link after the same
// checks as a file.

export const LinkKey = "song";

async function pipe(bytes, transform) {
    const stream = new Blob([bytes]).stream().pipeThrough(transform);
    return new Uint8Array(await new Response(stream).arrayBuffer());
}

export function deflate(bytes) {
    return pipe(bytes, new CompressionStream("deflate-raw"));
}

// The inflated bytes, or null past `limit` bytes: a short link may stand
// for a huge stream, which is not read to its end.
export async function inflate(bytes, limit = Infinity) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
    const chunks = [];
    let length = 0;
    for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        length += value.length;
        if (length > limit) {
            reader.cancel();
            return null;
        }
        chunks.push(value);
    }
    const out = new Uint8Array(length);
    let at = 0;
    for (const chunk of chunks) {
        out.set(chunk, at);
        at += chunk.length;
    }
    return out;
}

export function base64url(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// The bytes of base64url text, or null when it is not base64url.
export function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    const padded = text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4);
    const binary = atob(padded);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

export async function linkFragment(streamBytes) {
    return `#${LinkKey}=${base64url(await deflate(streamBytes))}`;
}

// The fragment's song: null when the address has none; otherwise
// { bytes } or { error } with the reason it cannot be read, one line.
// limit: the most bytes a song may have.
export async function songOfFragment(hash, limit) {
    const m = /^#(?:.*&)?song=([^&]*)/.exec(hash || "");
    if (!m) return null;
    const packed = fromBase64url(m[1]);
    if (packed === null) return { error: "not base64url text (cut short or changed?)" };
    try {
        const bytes = await inflate(packed, limit);
        return bytes === null ? { error: `longer than the ${limit} bytes a song may have` } : { bytes };
    } catch (error) {
        return { error: "its deflated bytes do not inflate (cut short or changed?)" };
    }
}
