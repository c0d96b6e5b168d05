// The monitor's scrollback: decoded text in, shown as text (never markup), the newest kept.

const kMonitorKeep = 2 * 1000 * 1000; // characters of scrollback, as the window's memo keeps

export class MonitorView {
    private readonly shown: Text;
    private pending = '';
    private pausedFlag = false;

    constructor(private readonly view: HTMLElement) {
        this.shown = document.createTextNode('');
        view.append(this.shown);
    }

    get paused(): boolean {
        return this.pausedFlag;
    }

    set paused(paused: boolean) {
        this.pausedFlag = paused;
        if (!paused)
            this.flush();
    }

    append(text: string): void {
        this.pending += text;
        if (this.pending.length > kMonitorKeep)
            this.pending = this.pending.slice(this.pending.length - kMonitorKeep);
        if (!this.pausedFlag)
            this.flush();
    }

    clear(): void {
        this.shown.data = '';
        this.pending = '';
    }

    text(): string {
        return this.shown.data + this.pending;
    }

    private flush(): void {
        if (!this.pending)
            return;
        const view = this.view;
        const atEnd = view.scrollTop + view.clientHeight >= view.scrollHeight - 4;
        this.shown.appendData(this.pending);
        this.pending = '';
        const excess = this.shown.length - kMonitorKeep;
        if (excess > 0) {
            // Drop the oldest text, up to the end of a line where there is one near.
            const cut = this.shown.data.indexOf('\n', excess);
            this.shown.deleteData(0, cut >= 0 && cut - excess < 4096 ? cut + 1 : excess);
        }
        if (atEnd)
            view.scrollTop = view.scrollHeight;
    }
}
