// The settings form, built from the fields the board's rules report: a group for each piece they
// travel in, a row for each field in the rules' order, and a control for its kind of value. The
// rules come from the module; a field added there shows here without a line of the page changed.
import type { FieldRule, Key, Value, Values } from './rules';
import { Texts, choiceOptions, label, numberedChoice, pieceTitle } from './texts';

export interface ViewHooks {
    // A value the user set in a control.
    edited(key: Key, value: Value): void;
    // What a text field shows of what was typed: as the board would keep it, and, while the typing
    // goes on (done false), a blank just typed that may be the one between two words.
    typedText(key: Key, typed: string, done: boolean): string;
    // Why a typed number cannot be the field's (in the page's words), or null when it can.
    numberProblem(key: Key, value: number): string | null;
    // A typed number that was not taken, and why: said where the page says what went wrong.
    refused(problem: string): void;
    values(): Values;
}

interface Control {
    field: FieldRule;
    row: HTMLElement;
    show(value: Value, t: Texts): void;
    retext(t: Texts, value: Value): void;
    // Controls a fieldset's disabled does not reach: a field that waits on another.
    enable(enabled: boolean): void;
}

function make<K extends keyof HTMLElementTagNameMap>(tag: K, attributes: Record<string, string> = {},
    ...children: (Node | string)[]): HTMLElementTagNameMap[K] {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes))
        element.setAttribute(name, value);
    element.append(...children);
    return element;
}

export class SettingsView {
    private readonly controls = new Map<Key, Control>();
    private readonly legends = new Map<string, HTMLLegendElement>();

    constructor(form: HTMLFormElement, fields: readonly FieldRule[], private readonly hooks: ViewHooks, t: Texts) {
        const groups = new Map<string, HTMLFieldSetElement>();
        for (const field of fields) {
            let group = groups.get(field.piece);
            if (!group) {
                const legend = make('legend');
                group = make('fieldset', {}, legend);
                groups.set(field.piece, group);
                this.legends.set(field.piece, legend);
                form.append(group);
            }
            const control = this.build(field);
            group.append(control.row);
            this.controls.set(field.key, control);
        }
        this.retext(t, hooks.values());
    }

    mark(key: Key): HTMLElement {
        return this.controls.get(key)!.row.querySelector<HTMLElement>('.board')!;
    }

    note(key: Key): HTMLElement | null {
        return this.controls.get(key)?.row.querySelector<HTMLElement>('.note') ?? null;
    }

    show(values: Values, t: Texts): void {
        for (const [key, control] of this.controls)
            control.show(values[key] ?? null, t);
    }

    retext(t: Texts, values: Values): void {
        for (const [piece, legend] of this.legends)
            legend.textContent = pieceTitle(t, piece);
        for (const [key, control] of this.controls)
            control.retext(t, values[key] ?? null);
    }

    enable(key: Key, enabled: boolean): void {
        this.controls.get(key)?.enable(enabled);
    }

    private build(field: FieldRule): Control {
        switch (field.kind) {
        case 'number': return this.number(field);
        case 'flag': return this.flag(field);
        case 'tone': return this.list(field, (t) => Array.from({ length: field.max - field.min + 1 },
            (_, i) => ({ value: String(field.min + i), text: t.tone(field.min + i) })));
        case 'choice':
            return field.choices.every((choice) => typeof choice === 'number')
                ? this.list(field, (t) => field.choices.map((n) => ({ value: String(n), text: numberedChoice(t, field.unit, Number(n)) })))
                : this.radios(field);
        default: return this.text(field);
        }
    }

    // A row: the field's name in the label column, its controls beside it, and a place kept for
    // what the board holds, so that a mark coming or going moves no control.
    private row(field: FieldRule, name: HTMLElement, controls: HTMLElement, attributes: Record<string, string> = {}): HTMLElement {
        return make('div', { class: 'row', ...attributes }, name, controls,
            make('span', { class: 'board', id: `${field.key}-board`, hidden: '' }));
    }

    private named(field: FieldRule): HTMLLabelElement {
        return make('label', { for: field.key });
    }

    // A slider to move through the range, and a box to type an exact value: one pixel of a long
    // range is several of its steps.
    private number(field: FieldRule): Control {
        const range = { min: String(field.min), max: String(field.max), step: String(field.step) };
        const slider = make('input', { id: field.key, type: 'range', ...range, 'aria-describedby': `${field.key}-board` });
        const box = make('input', { id: `${field.key}-shown`, type: 'number', ...range, inputmode: 'numeric',
            class: 'exact', 'aria-describedby': `${field.key}-board` });
        const name = this.named(field);
        const held = () => this.hooks.values()[field.key] ?? null;
        const showBox = (value: Value) => {
            box.value = value === null ? '' : String(value);
            box.removeAttribute('aria-invalid');
        };
        slider.addEventListener('input', () => {
            showBox(slider.value);
            this.hooks.edited(field.key, Number(slider.value));
        });
        // Taken as typed once the rules allow it; what they do not is said when the typing ends,
        // not at every keystroke on the way to a good value.
        box.addEventListener('input', () => {
            const typed = box.valueAsNumber;
            const good = box.value !== '' && !Number.isNaN(typed) && this.hooks.numberProblem(field.key, typed) === null;
            box.toggleAttribute('aria-invalid', box.value !== '' && !good);
            if (!good)
                return;
            slider.value = String(typed);
            this.hooks.edited(field.key, typed);
        });
        box.addEventListener('change', () => {
            const typed = box.valueAsNumber;
            const problem = box.value === '' || Number.isNaN(typed) ? null : this.hooks.numberProblem(field.key, typed);
            if (problem !== null)
                this.hooks.refused(problem);
            if (problem !== null || box.value === '' || Number.isNaN(typed))
                showBox(held());
        });
        return {
            field,
            row: this.row(field, name, make('span', { class: 'controls' }, slider, box)),
            show: (value) => {
                if (value !== null)
                    slider.value = String(value);
                showBox(value);
            },
            retext: (t) => {
                name.textContent = label(t, field.key);
                box.setAttribute('aria-label', t.exactValue(label(t, field.key)));
                box.placeholder = '?';
            },
            enable: (enabled) => {
                slider.disabled = !enabled;
                box.disabled = !enabled;
            },
        };
    }

    private flag(field: FieldRule): Control {
        const box = make('input', { id: field.key, type: 'checkbox', 'aria-describedby': `${field.key}-board` });
        const name = this.named(field);
        box.addEventListener('change', () => this.hooks.edited(field.key, box.checked));
        return {
            field,
            row: this.row(field, name, make('span', { class: 'controls' }, box)),
            show: (value) => {
                box.indeterminate = value === null;
                box.checked = value === true;
            },
            retext: (t) => (name.textContent = label(t, field.key)),
            enable: (enabled) => (box.disabled = !enabled),
        };
    }

    // A list, with an entry for a value nobody knows while it is one.
    private list(field: FieldRule, options: (t: Texts) => { value: string; text: string }[]): Control {
        const select = make('select', { id: field.key, 'aria-describedby': `${field.key}-board` });
        const name = this.named(field);
        let texts: Texts | null = null;
        const fill = (t: Texts, value: Value) => {
            texts = t;
            select.replaceChildren();
            if (value === null)
                select.append(new Option(t.unknown, ''));
            for (const option of options(t))
                select.append(new Option(option.text, option.value));
            select.value = value === null ? '' : String(value);
        };
        select.addEventListener('change', () => {
            const value = select.value === '' ? null : Number(select.value);
            this.hooks.edited(field.key, value);
            fill(texts!, value);
        });
        return {
            field,
            row: this.row(field, name, make('span', { class: 'controls' }, select)),
            show: (value, t) => fill(t, value),
            retext: (t, value) => {
                name.textContent = label(t, field.key);
                fill(t, value);
            },
            enable: (enabled) => (select.disabled = !enabled),
        };
    }

    // Named choices, all in sight: a radio each.
    private radios(field: FieldRule): Control {
        const names = field.choices.map(String);
        const title = make('span', { id: `${field.key}-label` });
        const controls = make('span', { class: 'controls' });
        const radios = new Map<string, { input: HTMLInputElement; text: HTMLSpanElement }>();
        let order: string[] = [];
        const place = (t: Texts) => {
            const options = choiceOptions(t, field.key, names);
            order = options.map((option) => option.name);
            for (const option of options) {
                let radio = radios.get(option.name);
                if (!radio) {
                    radio = { input: make('input', { type: 'radio', name: field.key, id: `${field.key}-${option.name}`,
                        value: option.name }), text: make('span') };
                    const input = radio.input;
                    input.addEventListener('change', () => {
                        if (input.checked)
                            this.hooks.edited(field.key, input.value);
                    });
                    radios.set(option.name, radio);
                }
                radio.text.textContent = option.text;
            }
            controls.replaceChildren(...order.map((name) => {
                const radio = radios.get(name)!;
                return make('label', { class: 'inline' }, radio.input, ' ', radio.text);
            }));
        };
        return {
            field,
            row: this.row(field, title, controls, { role: 'radiogroup', 'aria-labelledby': `${field.key}-label`,
                'aria-describedby': `${field.key}-board` }),
            show: (value) => {
                for (const [name, radio] of radios)
                    radio.input.checked = value === name;
            },
            retext: (t, value) => {
                title.textContent = label(t, field.key);
                place(t);
                for (const [name, radio] of radios)
                    radio.input.checked = value === name;
            },
            enable: (enabled) => radios.forEach((radio) => (radio.input.disabled = !enabled)),
        };
    }

    private text(field: FieldRule): Control {
        const input = make('input', { id: field.key, type: 'text', spellcheck: 'false', autocapitalize: 'characters',
            size: String(field.width + 2), 'aria-describedby': `${field.key}-board ${field.key}-note` });
        const note = make('span', { class: 'note', id: `${field.key}-note`, hidden: '' });
        const name = this.named(field);
        const settle = (done: boolean) => {
            const shown = this.hooks.typedText(field.key, input.value, done);
            if (shown !== input.value)
                input.value = shown;
        };
        input.addEventListener('input', () => {
            input.placeholder = '';
            settle(false);
        });
        input.addEventListener('change', () => settle(true));
        return {
            field,
            row: this.row(field, name, make('span', { class: 'controls' }, input, note)),
            show: (value, t) => {
                input.value = value === null ? '' : String(value);
                input.placeholder = value === null ? t.unknown : '';
            },
            retext: (t, value) => {
                name.textContent = label(t, field.key);
                input.placeholder = value === null ? t.unknown : '';
            },
            enable: (enabled) => (input.disabled = !enabled),
        };
    }
}
