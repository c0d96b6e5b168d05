// The view: renders the exchange's state and the form's values, and hands it the user's presses.
import { Board, Exchange, Report } from './exchange';
import { Form } from './form';
import { Line } from './line';
import { MonitorView } from './monitorview';
import { Key, Rules, Value, keysOf } from './rules';
import { SettingsView } from './settingsview';
import { Lang, Texts, choiceOptions, chooseLang, label, problemText as sayProblem, texts } from './texts';

function element<T extends HTMLElement>(id: string): T {
    return document.getElementById(id) as T;
}

function hex4(n: number | undefined): string {
    return (n ?? 0).toString(16).padStart(4, '0');
}

// The usual USB serial chips of these boards, as their drivers and the README name them.
const chips: Record<string, string> = { '1a86:7523': 'CH340', '10c4:ea60': 'CP210x', '0403:6001': 'FTDI' };

function problemText(error: unknown): string {
    return error instanceof Error ? error.message : String(error);
}

// A field that means something only while another is on: the roger beep's tone, the beacon's
// callsign and interval.
const needs: Record<Key, Key> = { roger_tone: 'roger_beep', callsign: 'beacon', beacon_interval_min: 'beacon' };

class Page {
    private lang: Lang;
    private t: Texts;
    private ports: SerialPort[] = [];
    private chosen: SerialPort | null = null;
    private listed = false;
    private names = new WeakMap<SerialPort, string>();
    // Unplugged, as the browser said, until it says the port is back.
    private gone = new WeakSet<SerialPort>();
    // The chosen port that was unplugged, to choose again when it comes back; and whether the
    // status still says that nothing is chosen because of it.
    private wentAway: SerialPort | null = null;
    private saidGone = false;
    private readonly exchange: Exchange<SerialPort>;
    private readonly form: Form;
    private readonly keys: Key[];
    private readonly view: SettingsView;
    private readonly monitorView: MonitorView;
    // The control that had the focus when an exchange disabled it.
    private focusBefore: HTMLElement | null = null;
    // The values a Write was warned about; pressed again with the same ones, it writes them.
    private warnedFor: string | null = null;
    // What the status line says, kept as a way to say it: a switch of language says it again.
    private said: { text: (t: Texts) => string; fault: boolean } = { text: () => '', fault: false };
    // What a text field says of what the board could not take, the same way.
    private notes = new Map<Key, (t: Texts) => string>();
    // Whether the monitor was on at the last change: its start and stop are told once.
    private monitorWasOn = false;
    private monitorWasPressed = false;

    constructor(private readonly rules: Rules) {
        this.lang = chooseLang(location.search, navigator.languages ?? [navigator.language]);
        this.t = texts[this.lang];
        this.form = new Form(rules.board, (values) => rules.exchange.changed(values));
        this.keys = keysOf(rules.board);
        this.monitorView = new MonitorView(element('monitor-view'));
        this.exchange = new Exchange<SerialPort>(rules, async (port) => {
            const line = new Line(port, rules.board.keptBytes);
            await line.open();
            return line;
        }, { now: () => performance.now(), sleep: (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms))) });
        this.exchange.onChange = (report) => this.changed(report);
        this.exchange.onMonitorText = (text) => this.monitorView.append(text);
        this.view = new SettingsView(element('settings'), rules.board.fields, {
            edited: (key, value) => this.edited(key, value),
            typedText: (key, typed, done) => this.typedText(key, typed, done),
            numberProblem: (key, value) => this.rules.checkValue(key, value),
            refused: (problem) => this.status((t) => sayProblem(t, this.rules.board, problem), true),
            values: () => this.form.values,
        }, this.t);
        this.connectEvents();
        this.applyTexts();
        this.showValues();
        if (!navigator.serial) {
            this.status((t) => t.noWebSerial, true);
            this.render();
            document.body.dataset.ready = 'true';
        } else {
            this.render();
            this.run(this.refreshPorts().then((listed) => {
                if (listed)
                    this.status((t) => (this.chosen ? t.ready : this.ports.length ? t.readyChoose : t.readyNoPort));
                document.body.dataset.ready = 'true';
            }));
        }
        // Ready once the controls are on screen: the benchmark reads this mark.
        requestAnimationFrame(() => performance.mark('roipvox-ready'));
    }

    // ---- controls -------------------------------------------------------------------------

    private field(key: Key) {
        return this.rules.board.fields.find((f) => f.key === key)!;
    }

    // Every control from the form; an unknown value shows as one.
    private showValues(): void {
        this.view.show(this.form.values, this.t);
        // What was typed is gone from the fields: so is what was said of it.
        this.notes.clear();
        this.drawNotes();
    }

    private shown(t: Texts, key: Key, value: Value): string {
        if (value === null || value === undefined)
            return t.unknown;
        if (typeof value === 'boolean')
            return value ? t.on : t.off;
        if (typeof value === 'number')
            return String(value);
        const field = this.field(key);
        if (field?.kind === 'choice')
            return choiceOptions(t, key, field.choices.map(String)).find((option) => option.name === value)?.text ?? value;
        // Quoted, so that blanks at its ends show; nothing at all is said in words.
        return value === '' ? t.empty : JSON.stringify(value);
    }

    // What the board holds beside each value it does not hold as shown. A starting value nobody
    // read, opened or set is the window's, not the board's: it says so, or a board that kept a
    // write would look as if it had not.
    private showDifferences(board: Board<SerialPort> | null): void {
        const edits = this.form.edits(board);
        for (const key of this.keys) {
            const mark = this.view.mark(key);
            const limited = board?.limited.find((l) => l.key === key);
            const text = this.form.origin(key) === 'initial' ? this.t.notReadYet
                : !board || (!edits.includes(key) && !limited) ? ''
                : this.t.boardHolds(limited ? String(limited.announced) : this.shown(this.t, key, board.values[key]));
            mark.textContent = text;
            mark.hidden = !text;
        }
    }

    // Enabled and pressed states, progress and marks, from the exchange's state.
    private render(): void {
        const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        const state = this.exchange.state;
        const idle = this.exchange.idle;
        const serial = Boolean(navigator.serial);
        const board = this.exchange.board;
        const values = this.form.values;
        // Watching the monitor changes nothing on the board: the values stay open to edits then.
        const locked = this.locked();
        for (const fieldset of document.querySelectorAll<HTMLFieldSetElement>('#settings fieldset'))
            fieldset.disabled = locked;
        for (const [key, need] of Object.entries(needs)) {
            if (this.keys.includes(need))
                this.view.enable(key, values[need] === true);
        }
        for (const id of ['lang', 'open-profile', 'force'])
            element<HTMLButtonElement>(id).disabled = locked;
        for (const id of ['connect', 'port'])
            element<HTMLButtonElement>(id).disabled = !serial || !idle;
        element<HTMLButtonElement>('read').disabled = !serial || !idle || !this.chosen;
        element<HTMLButtonElement>('write').disabled = !this.canWrite();
        element<HTMLButtonElement>('show-board').disabled = locked || this.form.edits(board).length === 0;
        const monitoring = state.phase === 'monitoring';
        const monitor = element<HTMLButtonElement>('monitor');
        monitor.disabled = !serial || (monitoring ? state.stopping : !idle || !this.chosen);
        monitor.setAttribute('aria-pressed', String(monitoring && !state.stopping));
        // Named for what a press does next; pressed while the view waits.
        const pause = element('pause');
        pause.setAttribute('aria-pressed', String(this.monitorView.paused));
        pause.textContent = this.monitorView.paused ? this.t.resume : this.t.pause;

        const row = element('progressrow');
        row.hidden = state.phase !== 'writing';
        if (state.phase === 'writing') {
            const progress = element<HTMLProgressElement>('progress');
            progress.max = state.of;
            progress.value = state.done;
            element('step').textContent = this.stepLabel(state.step);
        }
        const connection = board && board.port === this.chosen ? this.t.boardOn(this.portName(board.port)) : '';
        element('connection').textContent = connection;
        this.showDifferences(board);

        // A pressed button that turns off keeps the focus near: on the status, and back after.
        if (focused && focused !== document.body && focused.matches(':disabled')) {
            this.focusBefore = focused;
            element('status').focus();
        } else if (idle && this.focusBefore && document.activeElement === element('status')) {
            if (!this.focusBefore.matches(':disabled'))
                this.focusBefore.focus();
            this.focusBefore = null;
        }
    }

    private locked(): boolean {
        const phase = this.exchange.state.phase;
        return phase === 'reading' || phase === 'writing';
    }

    private canWrite(): boolean {
        const board = this.exchange.board;
        return this.exchange.idle && board !== null && this.chosen !== null && board.port === this.chosen
            && !this.gone.has(this.chosen);
    }

    private stepLabel(step: string): string {
        switch (step) {
        case 'wakeUp': return this.t.stepWakeUp;
        case 'settings': return this.t.stepSettings;
        case 'acknowledgement': return this.t.stepAcknowledgement;
        case 'stored': return this.t.stepStored;
        default: return this.t.stepVerify;
        }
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
        this.view.retext(this.t, this.form.values);
        this.fillPorts();
        this.drawStatus();
        this.drawNotes();
    }

    // ---- ports -----------------------------------------------------------------------------

    private portName(port: SerialPort): string {
        return this.names.get(port) ?? this.t.port.replace(':', '');
    }

    // Whether the browser listed them.
    private async refreshPorts(): Promise<boolean> {
        let listed = true;
        try {
            this.ports = await navigator.serial!.getPorts();
        } catch (error) {
            const problem = problemText(error);
            this.status((t) => t.noPortList(problem), true);
            listed = false;
        }
        if (!this.listed && !this.chosen)
            this.chosen = this.ports[0] ?? null;
        this.listed = true;
        if (this.chosen && !this.ports.includes(this.chosen))
            this.unchoose(this.chosen);
        this.fillPorts();
        this.render();
        return listed;
    }

    // The chosen port went away: nothing else is chosen in its place.
    private unchoose(port: SerialPort): void {
        if (this.chosen !== port)
            return;
        this.chosen = null;
        this.wentAway = port;
        this.exchange.forget();
        // An exchange that lost its line says so itself.
        if (this.exchange.state.phase === 'idle') {
            this.status((t) => t.portGone(this.portName(port)), true);
            this.saidGone = true;
        }
    }

    // A port plugged in again. The one that went away while chosen is chosen again, so that Read,
    // which the messages of an unplugged adapter name, works; a browser may hand it back as a new
    // port, known then by its USB ids. Anything else chosen meanwhile stays chosen.
    private cameBack(port: SerialPort): void {
        const went = this.wentAway;
        if (!went || !this.ports.includes(port))
            return;
        const ids = (p: SerialPort) => `${p.getInfo().usbVendorId}:${p.getInfo().usbProductId}`;
        if (port !== went && (went.getInfo().usbVendorId === undefined || ids(port) !== ids(went)))
            return;
        // Two adapters alike: which one is the board's, only the user knows.
        const alike = this.ports.filter((p) => !this.gone.has(p) && ids(p) === ids(went));
        const name = this.portName(port);
        if (this.chosen || !this.exchange.idle || (port !== went && alike.length !== 1)) {
            this.status((t) => t.portBackChoose(name));
            return;
        }
        const saidGone = this.saidGone;
        this.wentAway = null;
        this.chosen = port;
        this.fillPorts();
        this.render();
        if (saidGone)
            this.status((t) => t.portBack(name));
    }

    private fillPorts(): void {
        const list = element<HTMLSelectElement>('port');
        list.replaceChildren();
        if (!this.ports.length)
            list.append(new Option(this.t.noPort, '-1'));
        else if (!this.chosen)
            list.append(new Option(this.t.choosePort, '-1'));
        this.ports.forEach((port, index) => {
            const info = port.getInfo();
            const ids = `${hex4(info.usbVendorId)}:${hex4(info.usbProductId)}`;
            const name = info.usbVendorId === undefined ? `${this.t.port.replace(':', '')} ${index + 1}`
                : chips[ids] ? `${chips[ids]} (USB ${ids})` : `USB ${ids}`;
            this.names.set(port, name);
            list.append(new Option(this.gone.has(port) ? this.t.unplugged(name) : name, String(index)));
        });
        list.value = String(this.chosen ? this.ports.indexOf(this.chosen) : -1);
    }

    // ---- status ----------------------------------------------------------------------------

    private status(text: (t: Texts) => string, fault = false): void {
        this.said = { text, fault };
        this.saidGone = false;
        this.drawStatus();
    }

    private drawStatus(): void {
        const box = element('status');
        box.textContent = this.said.text(this.t);
        box.classList.toggle('fault', this.said.fault);
    }

    private labels(t: Texts, list: readonly Key[]): string {
        return list.map((key) => label(t, key)).join(', ');
    }

    // ---- exchanges -------------------------------------------------------------------------

    // Whatever a press starts ends here, thrown or not: nothing is left unhandled.
    private run(task: Promise<void>): void {
        task.catch((error) => {
            const problem = problemText(error);
            this.status((t) => t.unexpected(problem), true);
            this.render();
        });
    }

    private changed(report: Report<SerialPort> | null): void {
        if (report)
            this.tell(report);
        const state = this.exchange.state;
        const monitorOn = state.phase === 'monitoring' && !state.opening;
        if (monitorOn && !this.monitorWasOn)
            this.status((t) => t.monitorOn);
        // Stopped while its open was still pending, it was never on, but the press that stopped it
        // is answered all the same; an open that failed has said why instead.
        else if (this.monitorWasPressed && state.phase === 'idle' && !report)
            this.status((t) => t.monitorOff);
        this.monitorWasOn = monitorOn;
        this.monitorWasPressed = state.phase === 'monitoring';
        this.render();
    }

    private tell(report: Report<SerialPort>): void {
        switch (report.kind) {
        case 'open-failed':
            if (this.gone.has(report.port))
                return this.status((t) => t.openFailedUnplugged(this.portName(report.port)), true);
            return this.status((t) => t.openFailed, true);
        case 'lost-reading':
            return this.status((t) => t.lostRead, true);
        case 'lost-writing':
            return this.status((t) => (report.sent === 'nothing' ? t.lostWriteNothing
                : report.sent === 'settings' ? t.lostWriteSettings : t.lostWriteEverything), true);
        case 'lost-monitoring':
            return this.status((t) => t.lostMonitor, true);
        case 'no-answer':
            return this.status((t) => t.noAnswer, true);
        case 'malformed':
            return this.status((t) => t.malformed(report.bytes), true);
        case 'read': {
            const board = report.board;
            this.gone.delete(board.port);
            this.form.takeBoard(board);
            this.showValues();
            const edits = this.form.edits(board);
            return this.status((t) => {
                const notes = [t.readDone, ...board.limited.map((l) => t.limited(label(t, l.key), l.announced, l.shown))];
                if (board.values.beacon === null)
                    notes.push(t.beaconUnknown);
                notes.push(...board.unlisted.map((u) => t.unlisted(label(t, u.key), u.announced)));
                if (edits.length)
                    notes.push(t.keptEdits(this.labels(t, edits)));
                return notes.join('\n');
            });
        }
        case 'not-read':
            return this.status((t) => t.notRead, true);
        case 'unknown':
            return this.status((t) => t.unknownValues(this.labels(t, report.keys)), true);
        case 'refused':
            return this.status((t) => t.refused(sayProblem(t, this.rules.board, report.problem)), true);
        case 'nothing-changed':
            return this.status((t) => t.nothingChanged);
        case 'not-acknowledged':
            return this.status((t) => t.writeFailed, true);
        case 'not-checked':
            return this.status((t) => t.verifyFailed, true);
        case 'not-kept': {
            this.form.takeBoard(report.board);
            this.showValues();
            return this.status((t) => t.notKept(report.keys.map((key) => t.wroteReads(label(t, key),
                this.shown(t, key, report.wanted[key]), this.shown(t, key, report.board.values[key]))).join(', ')), true);
        }
        case 'written':
            this.form.takeBoard(report.board);
            this.showValues();
            return this.status((t) => t.writeDone);
        }
    }

    private read(): void {
        const port = this.chosen;
        if (!port || !this.exchange.idle)
            return;
        this.status((t) => t.reading);
        this.run(this.exchange.read(port));
    }

    private write(): void {
        const port = this.chosen;
        if (!port || !this.canWrite())
            return;
        const wanted = this.form.values;
        // The board takes a beacon with a blank callsign, and roipvoxctl writes one; it is seldom
        // meant, so the page says so once before it writes it.
        const asked = JSON.stringify(wanted);
        if (wanted.beacon === true && wanted.callsign === '' && this.warnedFor !== asked) {
            this.warnedFor = asked;
            this.status((t) => t.blankCallsign, true);
            return;
        }
        this.warnedFor = null;
        this.status((t) => t.writingNow);
        this.run(this.exchange.write(port, wanted, element<HTMLInputElement>('force').checked));
    }

    private async connect(): Promise<void> {
        if (!this.exchange.idle)
            return;
        let port: SerialPort;
        try {
            port = await navigator.serial!.requestPort();
        } catch {
            this.status((t) => t.pickerCancelled, true);
            return;
        }
        this.gone.delete(port);
        await this.refreshPorts();
        // Something began while the picker was open: the port it uses stays chosen.
        if (!this.exchange.idle) {
            this.status((t) => t.pickedWhileBusy, true);
            return;
        }
        if (!this.ports.includes(port))
            this.ports.push(port);
        this.chosen = port;
        this.exchange.forget();
        this.fillPorts();
        this.render();
        this.read();
    }

    private toggleMonitor(): void {
        const port = this.chosen;
        if (this.exchange.state.phase !== 'monitoring') {
            if (!port || !this.exchange.idle)
                return;
            // What the last run showed may be all there is of a fault, its adapter gone since:
            // kept, above a line that says where this run begins. Clear empties the view.
            this.monitorView.separate(this.t.monitorAgain(new Date().toTimeString().slice(0, 8)));
        }
        this.run(this.exchange.toggleMonitor(port!));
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

    // As roipvoxctl read --json writes it: keys in order, four-space indents, a final newline,
    // null for what is not known. The window's starting values are on screen, but nobody read,
    // opened or set them.
    private profileText(): string {
        const known = Object.fromEntries(this.keys.map((key) =>
            [key, this.form.origin(key) === 'initial' ? null : this.form.values[key]]));
        const all: Record<string, Value> = { ...known, format: this.rules.board.formatVersion };
        const sorted = Object.fromEntries(Object.keys(all).sort().map((key) => [key, all[key]]));
        return JSON.stringify(sorted, null, 4) + '\n';
    }

    private saveProfile(): void {
        const name = 'roipvox-profile.json';
        // The browser does not say whether, or where, the file was kept.
        this.saveFile(name, this.profileText(), 'application/json');
        this.status((t) => t.profileOffered(name));
    }

    private async openProfile(file: File): Promise<void> {
        let text: string;
        try {
            text = await file.text();
        } catch {
            this.status((t) => t.profileUnreadable(file.name), true);
            return;
        }
        // The settings are locked while an exchange runs.
        if (this.locked()) {
            this.status((t) => t.profileNotOpened(file.name), true);
            return;
        }
        const checked = this.rules.checkProfile(text);
        if ('notJson' in checked) {
            const { line, column } = checked.notJson;
            this.status((t) => t.profileProblem(file.name, t.notJson(line, column)), true);
            return;
        }
        if ('problem' in checked) {
            const problem = checked.problem;
            this.status((t) => t.profileProblem(file.name, sayProblem(t, this.rules.board, problem)), true);
            return;
        }
        this.form.setAll(checked.values);
        this.showValues();
        this.render();
        const board = this.exchange.board;
        const read = board !== null && this.chosen !== null && board.port === this.chosen && !this.gone.has(this.chosen);
        const canWrite = this.canWrite();
        this.status((t) => (canWrite ? t.profileOpened(file.name)
            : read ? t.profileOpenedMonitor(file.name) : t.profileOpenedRead(file.name)));
    }

    // ---- monitor ---------------------------------------------------------------------------

    private togglePause(): void {
        this.monitorView.paused = !this.monitorView.paused;
        this.render();
    }

    private saveMonitor(): void {
        const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
        this.saveFile(`roipvox-monitor-${stamp}.txt`, this.monitorView.text(), 'text/plain');
    }

    // A text field as typed: the board's rule as you type; a blank just typed may be the one
    // between two words. Once the typing ends, as the board keeps it.
    private typedText(key: Key, typed: string, done: boolean): string {
        const kept = this.rules.boardCallsign(typed);
        if (done)
            return kept;
        const blank = /\s$/.test(typed) && kept && kept.length < this.field(key).width ? ' ' : '';
        this.noteText(key, typed, kept);
        this.edited(key, kept);
        return kept + blank;
    }

    // What the board's rule took from a typed text, said beside it: a paste or a long call would
    // otherwise lose letters without a word. Raised case and outer blanks go unsaid.
    private noteText(key: Key, typed: string, kept: string): void {
        const most = this.field(key).width;
        const dropped = [...typed].filter((c) => c !== ' ' && this.rules.boardCallsign(c) === '');
        const whole = [...typed].filter((c) => !dropped.includes(c)).join('').trim().toUpperCase();
        const cut = kept.length >= most && whole.length > kept.length ? whole.slice(kept.length) : '';
        const notes = [...(cut ? [(t: Texts) => t.callsignCut(most, cut)] : []),
            ...(dropped.length ? [(t: Texts) => t.callsignDropped(dropped.join(''))] : [])];
        if (notes.length)
            this.notes.set(key, (t) => notes.map((note) => note(t)).join(' '));
        else
            this.notes.delete(key);
        this.drawNotes();
    }

    private drawNotes(): void {
        for (const key of this.keys) {
            const note = this.view.note(key);
            if (!note)
                continue;
            const said = this.notes.get(key);
            note.textContent = said?.(this.t) ?? '';
            note.hidden = !said;
        }
    }

    // ---- wiring ----------------------------------------------------------------------------

    // A value the user set: it is known from now on, and a read keeps it.
    private edited(key: Key, value: Value): void {
        if (this.locked())
            return;
        this.form.set(key, value);
        this.render();
    }

    private connectEvents(): void {
        element('connect').addEventListener('click', () => this.run(this.connect()));
        element('read').addEventListener('click', () => this.read());
        element('write').addEventListener('click', () => this.write());
        element('port').addEventListener('change', (event) => {
            const index = Number((event.target as HTMLSelectElement).value);
            this.chosen = this.ports[index] ?? null;
            this.exchange.forget();
            this.fillPorts();
            this.render();
        });
        element('save-profile').addEventListener('click', () => this.saveProfile());
        element('open-profile').addEventListener('click', () => element<HTMLInputElement>('profile-file').click());
        element<HTMLInputElement>('profile-file').addEventListener('change', (event) => {
            const input = event.target as HTMLInputElement;
            const file = input.files?.[0];
            input.value = '';
            if (file)
                this.run(this.openProfile(file));
        });
        element('show-board').addEventListener('click', () => {
            const board = this.exchange.board;
            if (!board || this.locked())
                return;
            this.form.revert(board);
            this.showValues();
            this.render();
        });
        element('monitor').addEventListener('click', () => this.toggleMonitor());
        element('pause').addEventListener('click', () => this.togglePause());
        element('clear').addEventListener('click', () => this.monitorView.clear());
        element('save-log').addEventListener('click', () => this.saveMonitor());

        // Enter in the callsign would send the form away, and the page with it.
        element('settings').addEventListener('submit', (event) => event.preventDefault());
        element<HTMLSelectElement>('lang').addEventListener('change', (event) => {
            this.lang = (event.target as HTMLSelectElement).value as Lang;
            this.t = texts[this.lang];
            this.applyTexts();
            this.render();
            const url = new URL(location.href);
            url.searchParams.set('lang', this.lang);
            try {
                history.replaceState(null, '', url);
            } catch {
                // Some file:// pages may not rewrite their address; the switch still works.
            }
        });
        if (navigator.serial) {
            navigator.serial.addEventListener('connect', (event) => {
                const port = event.target as SerialPort;
                this.gone.delete(port);
                this.run(this.refreshPorts().then(() => this.cameBack(port)));
            });
            navigator.serial.addEventListener('disconnect', (event) => {
                const port = event.target as SerialPort;
                this.gone.add(port);
                this.exchange.portGone(port);
                this.unchoose(port);
                this.fillPorts();
                this.render();
                this.run(this.refreshPorts().then(() => {}));
            });
        }
        // A write cut between the settings and the beacon leaves the board half-written.
        window.addEventListener('beforeunload', (event) => {
            if (this.exchange.writing) {
                event.preventDefault();
                event.returnValue = '';
            }
        });
        // The next page or program gets the port.
        window.addEventListener('pagehide', () => this.exchange.releaseNow());
    }
}

// A page whose rules did not load can still say why.
function startFailed(error: unknown): void {
    const t = texts[chooseLang(location.search, navigator.languages ?? [navigator.language])];
    const box = element('status');
    box.textContent = t.noModule(problemText(error));
    box.classList.add('fault');
    for (const control of document.querySelectorAll<HTMLButtonElement>('button, select, input'))
        control.disabled = true;
    document.body.dataset.ready = 'true';
}

Rules.load().then((rules) => new Page(rules)).catch(startFailed);
