// The serial monitor's view: what the board sent, as text, the most recent kKeep characters of it.
//
// One text node appended to on every read makes the browser lay the whole of it out again each
// time: at a few hundred kB the page is busy most of the time. So the text lives in blocks of
// about kChunk characters, each ending at a line end: an append touches only the last block,
// dropping the oldest text removes whole first blocks, and the blocks off screen are skipped when
// the page is laid out and painted (content-visibility in page.css). What comes is shown at most
// every kEveryMs, in an animation frame: a serial line may hand over a few bytes every millisecond
// or two, and each change, however small, costs the page a new frame.

const kKeep = 2 * 1000 * 1000; // characters of scrollback, as the window's memo keeps
const kChunk = 8 * 1024;
// A block ends at the first line end past kChunk; one that never comes ends it here, in the
// middle of a line: the one place the view breaks a line the board did not.
const kChunkMax = 2 * kChunk;
const kNearLineEnd = 4096; // the oldest text goes up to a line end this near, or exactly kKeep stays
const kAtEnd = 4; // px: the view follows the end when scrolled to within this of it
const kEveryMs = 100;

interface Chunk {
    element: HTMLElement;
    text: Text;
}

export class MonitorView {
    private chunks: Chunk[] = [];
    private shown = 0; // characters in the chunks
    private pending: string[] = []; // appended, not shown yet
    private pendingLength = 0;
    private timer = 0;
    private frame = 0;
    private lastShown = -Infinity; // ms, by performance.now()
    private scrolledTo = -1; // where the view last put the scroll to follow the end
    private pausedFlag = false;

    constructor(private readonly view: HTMLElement) {}

    // Text as decoded from the line, its line ends already "\n".
    append(text: string): void {
        if (!text)
            return;
        this.pending.push(text);
        this.pendingLength += text.length;
        // A hidden page gets no frames, and a paused view waits: either may go on for hours.
        if (this.pendingLength > 2 * kKeep) {
            const kept = this.pendingText();
            this.pending = [kept];
            this.pendingLength = kept.length;
        }
        this.schedule();
    }

    // A line of its own between what is held and what comes next; an empty view needs none.
    separate(line: string): void {
        const last = this.pending.length ? this.pending[this.pending.length - 1]
            : this.chunks.length ? this.chunks[this.chunks.length - 1].text.data : '';
        if (last)
            this.append((last.endsWith('\n') ? '' : '\n') + line + '\n');
    }

    clear(): void {
        this.cancel();
        this.clearShown();
        this.pending = [];
        this.pendingLength = 0;
    }

    get paused(): boolean {
        return this.pausedFlag;
    }

    set paused(paused: boolean) {
        this.pausedFlag = paused;
        this.cancel();
        if (!paused)
            this.flush();
    }

    // Everything kept, shown or not, for saving.
    text(): string {
        const all = this.chunks.map((chunk) => chunk.text.data).join('') + this.pendingText();
        return all.slice(cutFor(all.length, (from) => all.indexOf('\n', from)));
    }

    // What waits to be shown, as much of it as is kept.
    private pendingText(): string {
        const text = this.pending.join('');
        return text.slice(cutFor(text.length, (from) => text.indexOf('\n', from)));
    }

    private schedule(): void {
        if (this.pausedFlag || this.timer || this.frame)
            return;
        const wait = this.lastShown + kEveryMs - performance.now();
        if (wait <= 0) {
            this.frame = requestAnimationFrame(() => this.flush());
            return;
        }
        this.timer = window.setTimeout(() => {
            this.timer = 0;
            this.frame = requestAnimationFrame(() => this.flush());
        }, wait);
    }

    private cancel(): void {
        clearTimeout(this.timer);
        cancelAnimationFrame(this.frame);
        this.timer = 0;
        this.frame = 0;
    }

    private flush(): void {
        this.cancel();
        const text = this.pendingText();
        this.pending = [];
        this.pendingLength = 0;
        if (!text)
            return;
        this.lastShown = performance.now();
        // Read before the change, while the layout of the last frame still holds: no extra layout.
        // Where nobody moved it since the view followed the end, it is still following: a block
        // that went off screen may have taken its estimated height since.
        const view = this.view;
        const atEnd = view.scrollTop === this.scrolledTo
            || view.scrollTop + view.clientHeight >= view.scrollHeight - kAtEnd;
        // Text that alone fills what is kept replaces everything shown.
        if (text.length >= kKeep)
            this.clearShown();
        for (let at = 0; at < text.length;)
            at += this.fill(text, at);
        this.dropOldest();
        if (atEnd) {
            view.scrollTop = view.scrollHeight;
            this.scrolledTo = view.scrollTop;
        }
    }

    // Appends the text from this offset to the last chunk, or to a new one; says how much it took.
    private fill(text: string, from: number): number {
        let chunk = this.chunks[this.chunks.length - 1];
        if (!chunk || full(chunk.text.data)) {
            const element = document.createElement('span');
            element.className = 'chunk';
            chunk = { element, text: document.createTextNode('') };
            element.append(chunk.text);
            this.view.append(element);
            this.chunks.push(chunk);
        }
        const length = chunk.text.length;
        const toSize = Math.max(kChunk - length, 0);
        const toMax = kChunkMax - length;
        const left = text.length - from;
        let take = left;
        if (left > toSize) {
            const lineEnd = text.indexOf('\n', from + Math.max(toSize - 1, 0)) - from;
            take = lineEnd >= 0 && lineEnd < toMax ? lineEnd + 1 : Math.min(left, toMax);
        }
        chunk.text.appendData(from === 0 && take === text.length ? text : text.slice(from, from + take));
        this.shown += take;
        return take;
    }

    private dropOldest(): void {
        const cut = cutFor(this.shown, (from) => this.lineEndFrom(from));
        let left = cut;
        while (left > 0 && this.chunks.length) {
            const first = this.chunks[0];
            if (first.text.length > left) {
                first.text.deleteData(0, left);
                break;
            }
            left -= first.text.length;
            first.element.remove();
            this.chunks.shift();
        }
        this.shown -= cut;
    }

    private clearShown(): void {
        this.view.replaceChildren();
        this.chunks = [];
        this.shown = 0;
        this.scrolledTo = -1;
    }

    // Where the first "\n" at or after this offset of the shown text is, or -1.
    private lineEndFrom(from: number): number {
        let start = 0;
        for (const chunk of this.chunks) {
            const length = chunk.text.length;
            if (from < start + length) {
                const at = chunk.text.data.indexOf('\n', Math.max(from - start, 0));
                if (at >= 0)
                    return start + at;
            }
            start += length;
            if (start > from + kNearLineEnd)
                break;
        }
        return -1;
    }
}

// A chunk ends at a line end past kChunk, or at kChunkMax.
function full(data: string): boolean {
    return data.length >= kChunkMax || (data.length >= kChunk && data.endsWith('\n'));
}

// How much of the oldest text goes, of this much held: the excess over kKeep, up to the end of a
// line where there is one near.
function cutFor(length: number, lineEndFrom: (from: number) => number): number {
    const excess = length - kKeep;
    if (excess <= 0)
        return 0;
    const lineEnd = lineEndFrom(excess);
    return lineEnd >= 0 && lineEnd - excess < kNearLineEnd ? lineEnd + 1 : excess;
}
