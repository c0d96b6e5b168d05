// Where a text stops being JSON, as a person finds it in an editor: the line and column (from 1)
// of the first character that cannot go on from what came before, or of the end of the text.
// Browsers word and place their own parse errors differently; this is the same in all of them.
export function jsonErrorPlace(text: string): { line: number; column: number } {
    let at = 0;
    const fail = (): never => {
        throw new SyntaxError();
    };
    const blanks = () => {
        while (at < text.length && ' \t\n\r'.includes(text[at]))
            ++at;
    };
    const expect = (c: string) => (text[at] === c ? ++at : fail());
    const digits = () => {
        const start = at;
        while (at < text.length && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at === start)
            fail();
    };
    const string = () => {
        expect('"');
        for (;;) {
            const c = text[at];
            if (c === undefined || c < ' ')
                fail();
            ++at;
            if (c === '"')
                return;
            if (c === '\\') {
                const escaped = text[at];
                if (escaped !== undefined && '"\\/bfnrt'.includes(escaped)) {
                    ++at;
                } else if (escaped === 'u') {
                    ++at;
                    for (let i = 0; i < 4; ++i) {
                        if (!/[0-9a-fA-F]/.test(text[at] ?? ''))
                            fail();
                        ++at;
                    }
                } else {
                    fail();
                }
            }
        }
    };
    const number = () => {
        if (text[at] === '-')
            ++at;
        if (text[at] === '0')
            ++at;
        else
            digits();
        if (text[at] === '.') {
            ++at;
            digits();
        }
        if (text[at] === 'e' || text[at] === 'E') {
            ++at;
            if (text[at] === '+' || text[at] === '-')
                ++at;
            digits();
        }
    };
    const value = (): void => {
        blanks();
        const c = text[at];
        if (c === '{' || c === '[') {
            const close = c === '{' ? '}' : ']';
            ++at;
            blanks();
            if (text[at] === close) {
                ++at;
                return;
            }
            for (;;) {
                if (c === '{') {
                    blanks();
                    string();
                    blanks();
                    expect(':');
                }
                value();
                blanks();
                if (text[at] === close) {
                    ++at;
                    return;
                }
                expect(',');
            }
        }
        if (c === '"')
            return string();
        for (const word of ['true', 'false', 'null']) {
            if (c === word[0]) {
                for (const letter of word)
                    expect(letter);
                return;
            }
        }
        if (c === '-' || (c >= '0' && c <= '9'))
            return number();
        fail();
    };
    try {
        value();
        blanks();
    } catch {
        // `at` is where it stopped (a nesting too deep for the stack stops there too).
    }
    const before = text.slice(0, at);
    const lineStart = before.lastIndexOf('\n') + 1;
    return { line: before.split('\n').length, column: at - lineStart + 1 };
}
