// The instrument panel: every parameter of an instrument under the
// musician's hand, grouped as the voice runs, each in its unit. A control's
// setting becomes the normalised float through the preset reader's own code
// (the composer's module), so the panel and songtool cannot disagree, and
// shows a value as a preset writes it. The panel only reads the song and
// says what was asked: the page makes the edits and sends the live values.

// Parameters by the part of the voice they shape, in the voice's order.
export const Groups = [
    ["Oscillator 1", ["osc1_level", "osc1_octave", "osc1_wave", "osc1_phase"]],
    ["Oscillator 2", ["osc2_level", "osc2_octave", "osc2_wave", "osc2_phase"]],
    ["Mix and noise", ["mix", "noise_level", "noise_mode"]],
    ["Amplitude envelope", ["amp_scale", "amp_attack", "amp_decay", "amp_sustain", "amp_release", "amp_start",
                            "amp_peak"]],
    ["Pitch envelope", ["pitch_scale", "pitch_attack", "pitch_decay", "pitch_sustain", "pitch_release",
                        "pitch_start", "pitch_peak"]],
    ["Filter", ["filter", "cutoff", "resonance"]],
    ["Shaper", ["distortion"]],
    ["Equaliser", ["eq", "eq_low_split", "eq_high_split", "eq_low_gain", "eq_mid_gain", "eq_high_gain"]],
];

// Steps of a slider's travel: the arrow keys and the wheel move one, Page
// Up and Page Down (and Shift with either) a coarse step of many.
export const SliderSteps = 1000;
export const CoarseStep = 50;

// A control's travel t (0 ... 1) as a setting in the parameter's unit and
// back: frequencies on a logarithmic scale, as they are heard, the rest
// straight. The setting is rounded to what a person would type.
function isFrequency(info) {
    return info.unit === "Hz";
}

export function settingAt(info, t) {
    const lo = Math.min(info.low, info.high), hi = Math.max(info.low, info.high);
    const x = isFrequency(info) ? lo * Math.pow(hi / lo, t) : lo + t * (hi - lo);
    return Number(x.toPrecision(isFrequency(info) ? 5 : 4));
}

export function travelOf(info, setting) {
    const lo = Math.min(info.low, info.high), hi = Math.max(info.low, info.high);
    const t = isFrequency(info) ? Math.log(setting / lo) / Math.log(hi / lo) : (setting - lo) / (hi - lo);
    return Math.max(0, Math.min(1, Number.isFinite(t) ? t : 0));
}

// The setting a preset's value text stands for: the text itself, or the
// value of a { value = ..., normalised = ... } table.
export function settingPart(text) {
    const m = /^\{\s*value\s*=\s*(.*?),\s*normalised\s*=/.exec(text);
    return m ? m[1] : text;
}

export function settingNumber(text) {
    return Number(settingPart(text));
}

export class InstrumentPanel {
    // composer: the composer's module (parameters, settingValue,
    // valueSetting); actions: change(parameter, value, final) while a
    // control moves (final at its end), reset(parameter).
    constructor(box, composer, actions) {
        this.box = box;
        this.composer = composer;
        this.actions = actions;
        this.parameters = composer.parameters();
        this.byName = new Map(this.parameters.map((p) => [p.name, p]));
        this.controls = [];     // by parameter index: {input, slider, select, check, shown}
        this.values = null;     // the instrument's row as shown
        this.build();
    }

    build() {
        for (const [title, names] of Groups) {
            const group = document.createElement("fieldset");
            group.className = "parameter-group";
            const legend = document.createElement("legend");
            legend.textContent = title;
            group.appendChild(legend);
            for (const name of names)
                group.appendChild(this.control(this.byName.get(name)));
            this.box.appendChild(group);
        }
    }

    control(info) {
        const row = document.createElement("label");
        row.className = "parameter";
        row.dataset.parameter = info.name;
        row.title = `${info.name}: ${info.unit}, ${info.low} to ${info.high}`;
        const name = document.createElement("span");
        name.className = "parameter-name";
        name.textContent = info.name.replace(/_/g, " ");
        row.appendChild(name);
        const c = {info};
        if (info.names || info.kind === "octave") {
            c.select = document.createElement("select");
            const names = info.names || range(Math.round(info.low), Math.round(info.high));
            for (const n of names) {
                const option = document.createElement("option");
                option.value = String(n);
                option.textContent = String(n);
                c.select.appendChild(option);
            }
            c.select.addEventListener("change", () => this.pick(info, c.select.value));
            row.appendChild(c.select);
        } else if (info.kind === "switch") {
            c.check = document.createElement("input");
            c.check.type = "checkbox";
            c.check.addEventListener("change", () => this.set(info, c.check.checked ? "true" : "false", true));
            row.appendChild(c.check);
        } else {
            c.slider = document.createElement("input");
            c.slider.type = "range";
            c.slider.min = "0";
            c.slider.max = String(SliderSteps);
            c.slider.step = "1";
            c.slider.addEventListener("input", () => this.slide(info, false));
            c.slider.addEventListener("change", () => this.slide(info, true));
            c.slider.addEventListener("keydown", (e) => this.step(e, info));
            c.slider.addEventListener("wheel", (e) => this.wheel(e, info), {passive: false});
            c.slider.addEventListener("dblclick", () => this.actions.reset(info.index));
            c.input = document.createElement("input");
            c.input.type = "text";
            c.input.className = "parameter-value";
            c.input.spellcheck = false;
            c.input.addEventListener("change", () => this.set(info, c.input.value, true));
            c.input.addEventListener("dblclick", () => this.actions.reset(info.index));
            const unit = document.createElement("span");
            unit.className = "parameter-unit";
            unit.textContent = info.unit;
            row.append(c.slider, c.input, unit);
        }
        this.controls[info.index] = c;
        return row;
    }

    // A setting (a TOML value's text) for the parameter: its float, as a
    // preset with that setting gives it.
    set(info, text, final) {
        const r = this.composer.settingValue(info.index, text);
        if (r.error !== null) {
            this.actions.refused(r.error);
            this.show(this.values);
            return;
        }
        this.actions.change(info.index, r.value, final);
    }

    pick(info, choice) {
        this.set(info, info.names ? JSON.stringify(choice) : choice, true);
    }

    slide(info, final) {
        const c = this.controls[info.index];
        const setting = settingAt(info, Number(c.slider.value) / SliderSteps);
        c.input.value = String(setting);
        this.set(info, String(setting), final);
    }

    // Fine and coarse steps by keys: a slider takes its own arrows; these
    // make Page Up/Down and Shift coarse.
    step(e, info) {
        const coarse = e.shiftKey || e.code === "PageUp" || e.code === "PageDown";
        const up = e.code === "ArrowUp" || e.code === "ArrowRight" || e.code === "PageUp";
        const down = e.code === "ArrowDown" || e.code === "ArrowLeft" || e.code === "PageDown";
        if (!up && !down)
            return;
        e.preventDefault();
        e.stopPropagation();
        this.move(info, (up ? 1 : -1) * (coarse ? CoarseStep : 1));
    }

    wheel(e, info) {
        e.preventDefault();
        this.move(info, (e.deltaY < 0 ? 1 : -1) * (e.shiftKey ? CoarseStep : 1));
    }

    move(info, steps) {
        const c = this.controls[info.index];
        c.slider.value = String(Math.max(0, Math.min(SliderSteps, Number(c.slider.value) + steps)));
        this.slide(info, true);
    }

    // Shows a row of normalised values (an instrument's, with its
    // constructed values past its end).
    show(values) {
        this.values = values;
        for (const info of this.parameters) {
            const c = this.controls[info.index];
            const value = info.index < values.length ? values[info.index] : info.constructed;
            const text = this.composer.valueSetting(info.index, value);
            c.shown = value;
            const setting = settingPart(text);
            if (c.select)
                c.select.value = info.names ? JSON.parse(setting) : setting;
            else if (c.check)
                c.check.checked = setting === "true";
            else {
                if (document.activeElement !== c.input)
                    c.input.value = setting;
                if (document.activeElement !== c.slider)
                    c.slider.value = String(Math.round(travelOf(info, settingNumber(text)) * SliderSteps));
            }
        }
    }
}

function range(from, to) {
    const out = [];
    for (let x = from; x <= to; x++)
        out.push(x);
    return out;
}
