// Keys derived from the data key: sealing of birth dates and keyed hashes of e-mail addresses and
// codes, so that neither a birth date nor a code is ever stored in the clear and a stolen database
// alone cannot reverse them.
namespace crypto {
    function subkey(nk: nkruntime.Nakama, dataKey: string, purpose: string): string {
        return nk.base16Encode(nk.hmacSha256Hash('quillo:' + purpose, dataKey));
    }

    export function hmacHex(nk: nkruntime.Nakama, message: string, key: string): string {
        return nk.base16Encode(nk.hmacSha256Hash(message, key));
    }

    // Compares two texts in time that depends only on their length.
    export function sameText(a: string, b: string): boolean {
        if (a.length !== b.length)
            return false;
        let diff = 0;
        for (let i = 0; i < a.length; ++i)
            diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
        return diff === 0;
    }

    export function addressHash(nk: nkruntime.Nakama, s: Settings, address: string): string {
        return hmacHex(nk, text.trimmed(address).toLowerCase(), subkey(nk, s.dataKey, 'address'));
    }

    export function codeHash(nk: nkruntime.Nakama, s: Settings, addressHashHex: string, purpose: string,
                             code: string): string {
        return hmacHex(nk, addressHashHex + purpose + '\u0000' + code, subkey(nk, s.dataKey, 'code'));
    }

    // AES-256 from the runtime (random IV), then an HMAC over the owner and the cipher text: a
    // sealed value is tamper-evident and cannot be moved to another account.
    export function seal(nk: nkruntime.Nakama, s: Settings, plain: string, owner: string): string {
        const cipher = nk.aes256Encrypt(plain, subkey(nk, s.dataKey, 'seal').substring(0, 32));
        return cipher + '.' + hmacHex(nk, owner + '\n' + cipher, subkey(nk, s.dataKey, 'seal-mac'));
    }

    export function open(nk: nkruntime.Nakama, s: Settings, sealed: string, owner: string): string | null {
        const dot = sealed.lastIndexOf('.');
        if (dot < 0)
            return null;
        const cipher = sealed.substring(0, dot);
        if (!sameText(sealed.substring(dot + 1), hmacHex(nk, owner + '\n' + cipher, subkey(nk, s.dataKey, 'seal-mac'))))
            return null;
        try {
            // The runtime pads to the block size with blanks.
            return nk.aes256Decrypt(cipher, subkey(nk, s.dataKey, 'seal').substring(0, 32)).replace(/ +$/, '');
        } catch (e) {
            return null;
        }
    }

    // Random hex digits from the runtime's version-4 UUIDs (crypto/rand), without their fixed digits.
    export function randomHex(nk: nkruntime.Nakama, digits: number): string {
        let out = '';
        while (out.length < digits) {
            const u = nk.uuidv4().replace(/-/g, '');
            out += u.substring(0, 12) + u.substring(13, 16) + u.substring(17);
        }
        return out.substring(0, digits);
    }

    // Six digits, uniform: 32 random bits below the largest multiple of a million.
    export function sixDigits(nk: nkruntime.Nakama): string {
        for (;;) {
            const n = parseInt(randomHex(nk, 8), 16);
            if (n < 4294000000) {
                const code = String(n % 1000000);
                return '000000'.substring(code.length) + code;
            }
        }
    }

    // A hash for long random secrets and session tokens.
    export function tokenHash(nk: nkruntime.Nakama, token: string): string {
        return nk.sha256Hash(token);
    }
}
