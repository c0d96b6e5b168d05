import { Line } from './line';
import { MonitorView } from './monitorview';
import { Key, Rules, Value, Values } from './rules';
import { Lang, Texts, chooseLang, texts } from './texts';

const kPauseBetweenExchangesMs = 300; // the board announces again only after seeing the line closed

function element<T extends HTMLElement>(id: string): T {
    return document.getElementById(id) as T;
}

function sleep(ms: number): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));
}

function hex4(n: number | undefined): string {
    return (n ?? 0).toString(16).padStart(4, '0');
}

type ReadOutcome =
    | { kind: 'opened-failed' }
    | { kind: 'lost' }
    | { kind: 'none'; bytes: number }
    | { kind: 'malformed'; bytes: number }
    | { kind: 'ok'; decoded: ReturnType<Rules['decode']> };

class Page {
    private lang: Lang;
    private t: Texts;
    private ports: SerialPort[] = [];
    private line: Line | null = null;
    private busy = false;
    private boardValues: Values | null = null; // as announced at the last read, held to the ranges
    private notAsAnnounced = new Set<Key>(); // shown values that differ from what the board holds
    private monitorOn = false;
    private readonly monitor = new MonitorView(element('monitor-view'));
    private monitorDecoder = new TextDecoder();
    private lastWasCR = false;

    constructor(private readonly rules: Rules) {
        this.lang = chooseLang(location.search, navigator.languages ?? [navigator.language]);
        this.t = texts[this.lang];
        this.buildControls();
        this.connectEvents();
        this.applyTexts();
        this.setValues(this.defaults());
        if (!navigator.serial) {
            this.status(this.t.noWebSerial, true);
            for (const id of ['connect', 'read', 'write', 'monitor', 'port'])
                (element(id) as HTMLButtonElement).disabled = true;
        } else {
            this.status(this.t.ready);
            void this.refreshPorts();
        }
        document.body.dataset.ready = 'true';
        // Ready once the controls are on screen: the benchmark reads this mark.
        requestAnimationFrame(() => performance.mark('roipvox-ready'));
    }

    // ---- controls -------------------------------------------------------------------------

    private field(key: Key) {
        return this.rules.board.fields.find((f) => f.key === key)!;
    }

    private buildControls(): void {
        for (const key of ['sensitivity', 'release_ms', 'anti_loop_ms'] as const) {
            const slider = element<HTMLInputElement>(key);
            slider.min = String(this.field(key).min);
            slider.max = String(this.field(key).max);
            slider.addEventListener('input', () => this.showSlider(key));
        }
        this.fillTones();
        this.fillIntervals();
    }

    private fillTones(): void {
        const select = element<HTMLSelectElement>('roger_tone');
        const chosen = select.value;
        const tone = this.field('roger_tone');
        select.replaceChildren();
        for (let n = tone.min; n <= tone.max; ++n)
            select.append(new Option(this.t.tone(n), String(n)));
        if (chosen)
            select.value = chosen;
    }

    private fillIntervals(): void {
        const select = element<HTMLSelectElement>('beacon_interval_min');
        const chosen = select.value;
        select.replaceChildren();
        for (const minutes of this.rules.board.intervalsMin)
            select.append(new Option(this.t.interval(minutes), String(minutes)));
        if (chosen)
            select.value = chosen;
    }

    private showSlider(key: 'sensitivity' | 'release_ms' | 'anti_loop_ms'): void {
        element<HTMLOutputElement>(`${key}-shown`).value = element<HTMLInputElement>(key).value;
    }

    private syncEnabled(): void {
        element<HTMLSelectElement>('roger_tone').disabled = !element<HTMLInputElement>('roger_beep').checked;
        const beacon = element<HTMLInputElement>('beacon').checked;
        element<HTMLInputElement>('callsign').disabled = !beacon;
        element<HTMLSelectElement>('beacon_interval_min').disabled = !beacon;
        const serial = Boolean(navigator.serial);
        const idle = serial && !this.busy && !this.monitorOn;
        element<HTMLButtonElement>('connect').disabled = !idle;
        element<HTMLSelectElement>('port').disabled = !idle;
        element<HTMLButtonElement>('read').disabled = !idle || !this.port();
        element<HTMLButtonElement>('write').disabled = !idle || !this.port() || !this.boardValues;
        element<HTMLButtonElement>('monitor').disabled = !serial || this.busy || !this.port();
    }

    private defaults(): Values {
        // The window's initial controls: the lowest sensitivity, 1200 ms, 300 ms, Bip 1, full wave.
        const intervals = this.rules.board.intervalsMin;
        return {
            sensitivity: this.field('sensitivity').min, release_ms: 1200, anti_loop_ms: 300, roger_beep: false,
            roger_tone: this.field('roger_tone').min, wave: 'full', debug: false, beacon: false, callsign: '',
            beacon_interval_min: intervals[0],
        };
    }

    private values(): Values {
        const checked = (id: string) => element<HTMLInputElement>(id).checked;
        const number = (id: string) => Number(element<HTMLInputElement | HTMLSelectElement>(id).value);
        return {
            sensitivity: number('sensitivity'),
            release_ms: number('release_ms'),
            anti_loop_ms: number('anti_loop_ms'),
            roger_beep: checked('roger_beep'),
            roger_tone: number('roger_tone'),
            wave: checked('wave-half') ? 'half' : 'full',
            debug: checked('debug'),
            beacon: checked('beacon'),
            callsign: this.rules.boardCallsign(element<HTMLInputElement>('callsign').value),
            beacon_interval_min: number('beacon_interval_min'),
        };
    }

    // Null and missing values leave their control as it is.
    private setValues(values: Partial<Values>): void {
        const set = (key: Key, apply: (value: Value) => void) => {
            const value = values[key];
            if (value !== null && value !== undefined)
                apply(value);
        };
        for (const key of ['sensitivity', 'release_ms', 'anti_loop_ms'] as const) {
            set(key, (v) => (element<HTMLInputElement>(key).value = String(v)));
            this.showSlider(key);
        }
        for (const key of ['roger_beep', 'debug', 'beacon'] as const)
            set(key, (v) => (element<HTMLInputElement>(key).checked = Boolean(v)));
        set('roger_tone', (v) => (element<HTMLSelectElement>('roger_tone').value = String(v)));
        set('wave', (v) => (element<HTMLInputElement>(v === 'half' ? 'wave-half' : 'wave-full').checked = true));
        set('callsign', (v) => (element<HTMLInputElement>('callsign').value = String(v)));
        set('beacon_interval_min', (v) => (element<HTMLSelectElement>('beacon_interval_min').value = String(v)));
        this.syncEnabled();
    }

    private shown(value: Value): string {
        if (value === null || value === undefined)
            return this.t.unknown;
        if (typeof value === 'boolean')
            return value ? this.t.on : this.t.off;
        return typeof value === 'string' && value !== 'full' && value !== 'half' ? JSON.stringify(value) : String(value);
    }

    // ---- language --------------------------------------------------------------------------

    private applyTexts(): void {
        document.documentElement.lang = this.lang === 'pt' ? 'pt-BR' : 'en';
        element<HTMLSelectElement>('lang').value = this.lang;
        for (const node of document.querySelectorAll<HTMLElement>('[data-text]')) {
            const text = this.t[node.dataset.text as keyof Texts];
            if (typeof text === 'string')
                node.textContent = text;
        }
        document.title = `roipvox: ${this.t.title}`;
        this.fillTones();
        this.fillIntervals();
        this.fillPorts();
    }

    // ---- ports -----------------------------------------------------------------------------

    private port(): SerialPort | null {
        const index = Number(element<HTMLSelectElement>('port').value);
        return Number.isInteger(index) && index >= 0 ? this.ports[index] ?? null : null;
    }

    private async refreshPorts(select?: SerialPort): Promise<void> {
        const current = select ?? this.port();
        this.ports = await navigator.serial!.getPorts();
        this.fillPorts(current);
    }

    private fillPorts(select: SerialPort | null = this.port()): void {
        const list = element<HTMLSelectElement>('port');
        list.replaceChildren();
        if (!this.ports.length)
            list.append(new Option(this.t.noPort, '-1'));
        this.ports.forEach((port, index) => {
            const info = port.getInfo();
            const name = info.usbVendorId !== undefined
                ? `USB ${hex4(info.usbVendorId)}:${hex4(info.usbProductId)}` : `${this.t.port.replace(':', '')} ${index + 1}`;
            list.append(new Option(name, String(index)));
        });
        const chosen = select ? this.ports.indexOf(select) : -1;
        list.value = String(chosen >= 0 ? chosen : this.ports.length ? 0 : -1);
        this.syncEnabled();
    }

    // ---- status ----------------------------------------------------------------------------

    private status(text: string, fault = false): void {
        const box = element('status');
        box.textContent = text;
        box.classList.toggle('fault', fault);
    }

    private progress(step: number, label: string | null): void {
        const row = element('progressrow');
        row.hidden = label === null;
        element<HTMLProgressElement>('progress').max = this.rules.board.writeSteps.length + 1;
        element<HTMLProgressElement>('progress').value = step;
        element('step').textContent = label ?? '';
    }

    // ---- exchanges -------------------------------------------------------------------------

    private async openLine(port: SerialPort): Promise<Line | null> {
        const line = new Line(port);
        try {
            await line.open();
        } catch {
            this.status(this.t.openFailed, true);
            return null;
        }
        this.line = line;
        return line;
    }

    private async closeLine(line: Line): Promise<void> {
        await line.close();
        if (this.line === line)
            this.line = null;
    }

    // The board announces itself on the open; the read ends once all of it came, or at the
    // window's wait.
    private async readBoard(port: SerialPort): Promise<ReadOutcome> {
        const line = await this.openLine(port);
        if (!line)
            return { kind: 'opened-failed' };
        await new Promise<void>((resolve) => {
            const timer = setTimeout(resolve, this.rules.board.readWaitMs);
            line.onData(() => {
                if (this.rules.decode(line.peek()).complete) {
                    clearTimeout(timer);
                    resolve();
                }
            });
            void line.whenLost().then(() => {
                clearTimeout(timer);
                resolve();
            });
        });
        const received = line.take();
        const lost = line.lost;
        await this.closeLine(line);
        if (lost)
            return { kind: 'lost' };
        const decoded = this.rules.decode(received);
        if (!decoded.announcement)
            return { kind: 'none', bytes: received.length };
        if (!decoded.values)
            return { kind: 'malformed', bytes: received.length };
        return { kind: 'ok', decoded };
    }

    private async read(): Promise<void> {
        const port = this.port();
        if (!port || this.busy)
            return;
        this.busy = true;
        this.syncEnabled();
        this.status(this.t.reading);
        try {
            const outcome = await this.readBoard(port);
            this.reportRead(outcome);
        } finally {
            this.busy = false;
            this.syncEnabled();
        }
    }

    private reportRead(outcome: ReadOutcome): void {
        switch (outcome.kind) {
        case 'opened-failed':
            return;
        case 'lost':
            this.status(this.t.lostRead, true);
            return;
        case 'none':
            this.status(this.t.noAnswer, true);
            return;
        case 'malformed':
            this.status(this.t.malformed(outcome.bytes), true);
            return;
        case 'ok':
            break;
        }
        const { values, limited, announcedInterval } = outcome.decoded;
        this.setValues(values!);
        this.boardValues = values;
        this.notAsAnnounced = new Set(limited.map((l) => l.key));
        const notes = [this.t.readDone, ...limited.map((l) => this.t.limited(l.key, l.announced, l.shown))];
        if (values!.beacon === null)
            notes.push(this.t.beaconUnknown);
        if (announcedInterval !== null)
            notes.push(this.t.intervalUnknown(announcedInterval));
        this.status(notes.join('\n'));
        this.syncEnabled();
    }

    private changedKeys(wanted: Values): Key[] {
        return (Object.keys(wanted) as Key[]).filter(
            (key) => !this.boardValues || this.boardValues[key] !== wanted[key] || this.notAsAnnounced.has(key));
    }

    private async write(): Promise<void> {
        const port = this.port();
        if (!port || this.busy)
            return;
        const wanted = this.values();
        element<HTMLInputElement>('callsign').value = String(wanted.callsign);
        if (!element<HTMLInputElement>('force').checked && this.changedKeys(wanted).length === 0) {
            this.status(this.t.nothingChanged);
            return;
        }
        this.busy = true;
        this.syncEnabled();
        try {
            await this.writeBoard(port, wanted);
        } finally {
            this.busy = false;
            this.progress(0, null);
            this.syncEnabled();
        }
    }

    private async writeBoard(port: SerialPort, wanted: Values): Promise<void> {
        const settingsText = this.rules.encodeSettings(wanted);
        const beaconText = this.rules.encodeBeacon(wanted);
        const labels = {
            wakeUp: this.t.stepWakeUp, settings: this.t.stepSettings, acknowledgement: this.t.stepAcknowledgement,
            stored: this.t.stepStored,
        };
        const steps = this.rules.board.writeSteps;
        this.progress(0, labels[steps[0].step]);
        this.status('');
        const line = await this.openLine(port);
        if (!line)
            return;
        // Each step is due at its time from the open, so a late step does not make the next late.
        const start = line.openedAt;
        let due = 0;
        let acknowledged = false;
        for (const [index, { step, afterMs }] of steps.entries()) {
            due += afterMs;
            await Promise.race([sleep(start + due - performance.now()), line.whenLost()]);
            if (line.lost)
                break;
            const next = steps[index + 1];
            this.progress(index + 1, next ? labels[next.step] : this.t.stepVerify);
            if (step === 'wakeUp') {
                await line.write(new TextEncoder().encode(this.rules.board.wakeUp));
                line.take(); // the board's announcement: it is not an answer to us
            } else if (step === 'settings') {
                await line.write(settingsText);
            } else if (step === 'acknowledgement') {
                acknowledged = this.rules.isAcknowledgement(line.take());
                if (!acknowledged)
                    break;
                await line.write(beaconText);
            }
        }
        const lost = line.lost;
        await this.closeLine(line);
        if (lost) {
            this.status(this.t.lostWrite, true);
            return;
        }
        if (!acknowledged) {
            this.status(this.t.writeFailed, true);
            return;
        }
        await sleep(kPauseBetweenExchangesMs);
        const check = await this.readBoard(port);
        if (check.kind !== 'ok') {
            this.status(check.kind === 'lost' ? this.t.lostWrite : this.t.verifyFailed, true);
            return;
        }
        const kept = check.decoded.values!;
        this.boardValues = kept;
        this.notAsAnnounced = new Set(check.decoded.limited.map((l) => l.key));
        const lostKeys = this.changedKeys(wanted);
        if (lostKeys.length) {
            const names = lostKeys.map((key) => this.t.wroteReads(key, this.shown(wanted[key]), this.shown(kept[key])));
            this.status(this.t.notKept(names.join(', ')), true);
            return;
        }
        this.status(this.t.writeDone);
    }

    private async connect(): Promise<void> {
        let port: SerialPort;
        try {
            port = await navigator.serial!.requestPort();
        } catch {
            this.status(this.t.pickerCancelled, true);
            return;
        }
        await this.refreshPorts(port);
        if (!this.ports.includes(port)) {
            this.ports.push(port);
            this.fillPorts(port);
        }
        await this.read();
    }

    // ---- profiles --------------------------------------------------------------------------

    private saveFile(name: string, text: string, type: string): void {
        const url = URL.createObjectURL(new Blob([text], { type }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
    }

    // As roipvoxctl read --json writes it: keys in order, four-space indents, a final newline.
    private profileText(values: Values): string {
        const all: Record<string, Value> = { ...values, format: this.rules.board.formatVersion };
        const sorted = Object.fromEntries(Object.keys(all).sort().map((key) => [key, all[key]]));
        return JSON.stringify(sorted, null, 4) + '\n';
    }

    private saveProfile(): void {
        const name = 'roipvox-profile.json';
        this.saveFile(name, this.profileText(this.values()), 'application/json');
        this.status(this.t.profileSaved(name));
    }

    private async openProfile(file: File): Promise<void> {
        const checked = this.rules.checkProfile(await file.text());
        if ('problem' in checked) {
            this.status(this.t.profileProblem(file.name, checked.problem), true);
            return;
        }
        this.setValues(checked.values);
        this.status(this.t.profileOpened(file.name));
    }

    // ---- monitor ---------------------------------------------------------------------------

    private async toggleMonitor(): Promise<void> {
        const button = element<HTMLButtonElement>('monitor');
        if (this.monitorOn) {
            this.monitorOn = false;
            button.setAttribute('aria-pressed', 'false');
            if (this.line)
                await this.closeLine(this.line);
            this.syncEnabled();
            return;
        }
        const port = this.port();
        if (!port)
            return;
        this.monitorOn = true;
        button.setAttribute('aria-pressed', 'true');
        this.syncEnabled();
        this.clearMonitor();
        const line = await this.openLine(port);
        if (!line) {
            this.monitorOn = false;
            button.setAttribute('aria-pressed', 'false');
            this.syncEnabled();
            return;
        }
        this.monitorDecoder = new TextDecoder();
        this.lastWasCR = false;
        line.onData(() => this.appendMonitor(line.take()));
        void line.whenLost().then(async () => {
            if (this.line !== line)
                return;
            this.status(this.t.lostMonitor, true);
            this.monitorOn = false;
            button.setAttribute('aria-pressed', 'false');
            await this.closeLine(line);
            this.syncEnabled();
        });
    }

    // Lines end at CR LF, CR or LF; shown as text, never as markup.
    private appendMonitor(bytes: Uint8Array): void {
        let text = this.monitorDecoder.decode(bytes, { stream: true });
        if (this.lastWasCR && text.startsWith('\n'))
            text = text.slice(1);
        this.lastWasCR = text.endsWith('\r');
        this.monitor.append(text.replace(/\r\n?/g, '\n'));
    }

    private clearMonitor(): void {
        this.monitor.clear();
    }

    private togglePause(): void {
        this.monitor.paused = !this.monitor.paused;
        element('pause').setAttribute('aria-pressed', String(this.monitor.paused));
    }

    private saveMonitor(): void {
        const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
        this.saveFile(`roipvox-monitor-${stamp}.txt`, this.monitor.text(), 'text/plain');
    }

    // ---- wiring ----------------------------------------------------------------------------

    private connectEvents(): void {
        element('connect').addEventListener('click', () => void this.connect());
        element('read').addEventListener('click', () => void this.read());
        element('write').addEventListener('click', () => void this.write());
        element('port').addEventListener('change', () => {
            this.boardValues = null;
            this.syncEnabled();
        });
        element('save-profile').addEventListener('click', () => this.saveProfile());
        element('open-profile').addEventListener('click', () => element<HTMLInputElement>('profile-file').click());
        element<HTMLInputElement>('profile-file').addEventListener('change', (event) => {
            const input = event.target as HTMLInputElement;
            const file = input.files?.[0];
            input.value = '';
            if (file)
                void this.openProfile(file);
        });
        element('monitor').addEventListener('click', () => void this.toggleMonitor());
        element('pause').addEventListener('click', () => this.togglePause());
        element('clear').addEventListener('click', () => this.clearMonitor());
        element('save-log').addEventListener('click', () => this.saveMonitor());
        for (const id of ['roger_beep', 'beacon'])
            element(id).addEventListener('change', () => this.syncEnabled());
        const callsign = element<HTMLInputElement>('callsign');
        callsign.addEventListener('input', () => {
            // The board's rule as you type; a blank just typed may be the one between two words.
            const typed = callsign.value;
            const kept = this.rules.boardCallsign(typed);
            const blank = /\s$/.test(typed) && kept && kept.length < this.rules.board.callsignMaxLength ? ' ' : '';
            if (kept + blank !== typed)
                callsign.value = kept + blank;
        });
        callsign.addEventListener('change', () => (callsign.value = this.rules.boardCallsign(callsign.value)));
        element<HTMLSelectElement>('lang').addEventListener('change', (event) => {
            this.lang = (event.target as HTMLSelectElement).value as Lang;
            this.t = texts[this.lang];
            this.applyTexts();
            const url = new URL(location.href);
            url.searchParams.set('lang', this.lang);
            try {
                history.replaceState(null, '', url);
            } catch {
                // Some file:// pages may not rewrite their address; the switch still works.
            }
        });
        if (navigator.serial) {
            navigator.serial.addEventListener('connect', () => void this.refreshPorts());
            navigator.serial.addEventListener('disconnect', () => void this.refreshPorts());
        }
        // The next page or program gets the port.
        window.addEventListener('pagehide', () => this.line?.releaseNow());
    }
}

void Rules.load().then((rules) => new Page(rules));
