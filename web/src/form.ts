// The values on screen and where each came from, without the DOM. null is a value nobody knows:
// the board did not announce it, and neither a profile nor the user set it.
import { BoardFacts, Key, Value, Values, keysOf } from './rules';

// initial: the window's starting values, before any read; board: as the board announced it;
// page: opened from a profile or set by the user, which a read does not overwrite.
export type Origin = 'initial' | 'board' | 'page';

export class Form {
    private readonly keys: readonly Key[];
    private current: Values = {};
    private origins = new Map<Key, Origin>();

    // The fields the board's rules report, at their starting values; one they give none is unknown.
    // changed: the keys of values that the board, as last read or checked, does not hold as they
    // are (the board's rules say which: a value it holds out of range counts, as does one nobody knows).
    constructor(board: Pick<BoardFacts, 'fields' | 'defaults'>, private readonly changed: (values: Values) => Key[]) {
        this.keys = keysOf(board);
        for (const key of this.keys) {
            this.current[key] = board.defaults[key] ?? null;
            this.origins.set(key, 'initial');
        }
    }

    get values(): Values {
        return { ...this.current };
    }

    origin(key: Key): Origin {
        return this.origins.get(key)!;
    }

    set(key: Key, value: Value): void {
        this.current[key] = value;
        this.origins.set(key, 'page');
    }

    // A profile's null leaves the value as it is, as roipvoxctl lays a profile over the board.
    setAll(values: Partial<Values>): void {
        for (const key of this.keys) {
            const value = values[key];
            if (value !== null && value !== undefined)
                this.set(key, value);
        }
    }

    // What the board announced replaces every value but those set in the page; those stay, and
    // become the board's once they are what it holds. board: the one last read or checked.
    takeBoard(board: { values: Values }): void {
        const differs = this.changed(this.current);
        for (const key of this.keys) {
            const held = board.values[key] ?? null;
            if (this.origins.get(key) !== 'page' || !differs.includes(key)) {
                this.current[key] = held;
                this.origins.set(key, 'board');
            }
        }
    }

    // Drops what was set in the page.
    revert(board: { values: Values }): void {
        for (const key of this.keys)
            this.origins.set(key, 'board');
        this.takeBoard(board);
    }

    // Values set in the page that the board, as last read or checked, does not hold.
    edits(board: { values: Values } | null): Key[] {
        if (!board)
            return [];
        const differs = this.changed(this.current);
        return this.keys.filter((key) => this.origins.get(key) === 'page' && differs.includes(key));
    }
}
