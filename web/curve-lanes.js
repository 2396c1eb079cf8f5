// The automation curves of the cursor's track in the pattern shown, under the
// grid: the track's routing (on or off, and the parameter each slot
// drives), and a lane per curve with its points over the pattern's rows,
// drawn as the sequencer evaluates them (the page's engine gives the value
// at every row: before the first point the first segment goes on backwards,
// after the last the value holds). Points are added, moved and deleted by
// mouse and by keys; the lanes ask the page for every edit.

export const CurveSlots = 14;
const LaneHeight = 64;

export class CurveLanes {
    // actions: routing(routed, map), addCurve(), removeCurve(index),
    // setCurve(index, curve), valuesOf(index) -> a value per row from the
    // engine, settingText(parameter, value) -> the value in the driven
    // parameter's unit, parameterNames -> the 35 names.
    constructor(box, actions) {
        this.box = box;
        this.actions = actions;
        this.view = null;           // {song, pattern, track}
        this.selected = null;       // {curve, point} of the point the keys move
        this.drag = null;
        this.header = document.createElement("div");
        this.header.className = "curve-header";
        this.lanes = document.createElement("div");
        this.lanes.className = "curve-lanes";
        box.append(this.header, this.lanes);
        this.routed = checkbox("routing on", (on) => this.setRouting(on, null));
        this.add = button("Add curve", () => this.actions.addCurve());
        this.title = document.createElement("span");
        this.header.append(this.title, this.routed.label, this.add);
    }

    show(song, pattern, track) {
        this.view = {song, pattern, track};
        const p = song.patterns[pattern];
        const curves = p && track < p.sections.length ? p.sections[track].curves : [];
        const routing = song.tracks[track];
        this.title.textContent = `Curves of track ${track}, pattern ${pattern}`;
        this.routed.input.checked = routing ? routing.routed : false;
        while (this.lanes.children.length > curves.length)
            this.lanes.lastChild.remove();
        while (this.lanes.children.length < curves.length)
            this.lanes.appendChild(this.makeLane(this.lanes.children.length));
        if (this.selected && (this.selected.curve >= curves.length ||
                              this.selected.point >= curves[this.selected.curve].points.length))
            this.selected = null;
        curves.forEach((curve, i) => this.drawLane(this.lanes.children[i], i, curve, p.rows, routing));
        // What the lanes show, for tests: each curve as drawn.
        this.shown = curves.map((curve) => ({slot: curve.slot, parameter: routing.map[curve.slot],
                                             interpolate: curve.interpolate, length: curve.length,
                                             points: curve.points.map(([r, v]) => [r, v])}));
    }

    setRouting(routed, map) {
        const routing = this.view.song.tracks[this.view.track];
        this.actions.routing(routed === null ? routing.routed : routed, map || routing.map.slice());
    }

    makeLane(index) {
        const lane = document.createElement("div");
        lane.className = "curve-lane";
        const controls = document.createElement("div");
        controls.className = "curve-controls";
        const slot = document.createElement("select");
        for (let k = 0; k < CurveSlots; k++)
            slot.appendChild(new Option(`slot ${k}`, String(k)));
        slot.addEventListener("change", () => this.editCurve(index, (c) => ({...c, slot: Number(slot.value)})));
        const drives = document.createElement("select");
        this.actions.parameterNames.forEach((name, j) => drives.appendChild(new Option(`→ ${name}`, String(j))));
        drives.addEventListener("change", () => {
            const curve = this.curve(index);
            const map = this.view.song.tracks[this.view.track].map.slice();
            map[curve.slot] = Number(drives.value);
            this.setRouting(null, map);
        });
        const linear = checkbox("linear", (on) => this.editCurve(index, (c) => ({...c, interpolate: on ? 1 : 0})));
        const remove = button("Remove", () => this.actions.removeCurve(index));
        const readout = document.createElement("span");
        readout.className = "curve-readout";
        controls.append(slot, drives, linear.label, remove, readout);
        const canvas = document.createElement("canvas");
        canvas.className = "curve-canvas";
        canvas.tabIndex = 0;
        canvas.height = LaneHeight;
        canvas.setAttribute("aria-label", `curve ${index}: click to add a point, drag to move it, Delete removes it`);
        canvas.addEventListener("mousedown", (e) => this.press(e, index, canvas));
        canvas.addEventListener("keydown", (e) => this.key(e, index));
        lane.append(controls, canvas);
        lane.parts = {slot, drives, linear: linear.input, readout, canvas};
        return lane;
    }

    curve(index) {
        return this.view.song.patterns[this.view.pattern].sections[this.view.track].curves[index];
    }

    editCurve(index, change) {
        this.actions.setCurve(index, change(this.curve(index)));
    }

    drawLane(lane, index, curve, rows, routing) {
        const {slot, drives, linear, readout, canvas} = lane.parts;
        slot.value = String(curve.slot);
        const parameter = routing.map[curve.slot];
        drives.value = String(parameter);
        linear.checked = curve.interpolate !== 0;
        const width = Math.max(100, Math.floor(canvas.getBoundingClientRect().width) || 600);
        if (canvas.width !== width)
            canvas.width = width;
        const c = canvas.getContext("2d");
        const h = canvas.height;
        c.fillStyle = "#10141a";
        c.fillRect(0, 0, width, h);
        const values = this.actions.valuesOf(index);
        // The lane spans the curve's own values (a tenth more each way, and
        // a twentieth of the whole range at least), so a curve that keeps
        // to a corner of 0 to 1 still shows its shape.
        const all = values.concat(curve.points.map(([, v]) => v)).filter(Number.isFinite);
        let lo = Math.min(...all), hi = Math.max(...all);
        const pad = Math.max(0.05 - (hi - lo), 0) / 2 + 0.1 * (hi - lo);
        lo = Math.max(Math.min(0, lo), lo - pad);
        hi = Math.min(Math.max(1, hi), hi + pad);
        lane.range = {lo, hi};
        const x = (row) => (row + 0.5) * width / Math.max(1, rows);
        const y = (v) => h - 4 - (Math.max(lo, Math.min(hi, v)) - lo) / (hi - lo) * (h - 8);
        c.strokeStyle = "#80c0ff";
        c.beginPath();
        for (let r = 0; r < rows; r++) {
            if (r === 0)
                c.moveTo(x(r), y(values[r]));
            else
                c.lineTo(x(r), y(values[r]));
        }
        c.stroke();
        curve.points.forEach(([row, value], k) => {
            const chosen = this.selected && this.selected.curve === index && this.selected.point === k;
            c.fillStyle = chosen ? "#f0a040" : "#e8eef4";
            c.fillRect(x(row) - 3, y(value) - 3, 6, 6);
        });
        const s = this.selected && this.selected.curve === index ? curve.points[this.selected.point] : null;
        readout.textContent = s ? `row ${s[0]}: ${this.actions.settingText(parameter, s[1])}` : "";
        lane.dataset.rows = String(rows);
    }

    // The row and value under a point of a lane's canvas.
    at(e, canvas) {
        const box = canvas.getBoundingClientRect();
        const lane = canvas.parentElement;
        const rows = Number(lane.dataset.rows) || 1;
        const {lo, hi} = lane.range || {lo: 0, hi: 1};
        const row = Math.max(0, Math.min(rows - 1, Math.floor((e.clientX - box.left) / box.width * rows)));
        const t = Math.max(0, Math.min(1, (box.height - 4 - (e.clientY - box.top)) / (box.height - 8)));
        return {row, value: Math.fround(lo + t * (hi - lo))};
    }

    press(e, index, canvas) {
        e.preventDefault();
        canvas.focus();
        const {row, value} = this.at(e, canvas);
        const curve = this.curve(index);
        let k = curve.points.findIndex(([r]) => Math.abs(r - row) <= 1);
        if (k < 0) {
            const points = withPoint(curve.points, row, value);
            k = points.findIndex(([r]) => r === row);
            this.selected = {curve: index, point: k};
            this.actions.setCurve(index, {...curve, points});
        } else {
            this.selected = {curve: index, point: k};
            this.show(this.view.song, this.view.pattern, this.view.track);
        }
        // Dragging moves the point; the edit is made once, where it is let go.
        const move = (m) => {
            const to = this.at(m, canvas);
            this.drag = to;
        };
        const up = () => {
            window.removeEventListener("mousemove", move);
            window.removeEventListener("mouseup", up);
            if (this.drag)
                this.movePoint(index, this.drag.row, this.drag.value);
            this.drag = null;
        };
        window.addEventListener("mousemove", move);
        window.addEventListener("mouseup", up);
    }

    // The selected point to another row and value.
    movePoint(index, row, value) {
        const curve = this.curve(index);
        const k = this.selected.point;
        const [oldRow] = curve.points[k];
        const others = curve.points.filter((_, i) => i !== k);
        if (row !== oldRow && others.some(([r]) => r === row))
            return;
        const points = withPoint(others, row, value);
        this.selected = {curve: index, point: points.findIndex(([r]) => r === row)};
        this.actions.setCurve(index, {...curve, points});
    }

    // Keys on a lane: ← and → choose a point, Shift with them moves it a
    // row, ↑ and ↓ change its value (Page Up/Down ten times as much),
    // Insert adds one at the grid cursor's row, Delete removes it.
    key(e, index) {
        const curve = this.curve(index);
        const chosen = this.selected && this.selected.curve === index ? this.selected.point : -1;
        const point = chosen >= 0 ? curve.points[chosen] : null;
        const rows = this.view.song.patterns[this.view.pattern].rows;
        let done = true;
        if ((e.code === "ArrowLeft" || e.code === "ArrowRight") && !e.shiftKey) {
            const k = chosen < 0 ? 0 : chosen + (e.code === "ArrowRight" ? 1 : -1);
            if (k >= 0 && k < curve.points.length)
                this.selected = {curve: index, point: k};
            this.show(this.view.song, this.view.pattern, this.view.track);
        } else if ((e.code === "ArrowLeft" || e.code === "ArrowRight") && point) {
            const row = point[0] + (e.code === "ArrowRight" ? 1 : -1);
            if (row >= 0 && row < rows)
                this.movePoint(index, row, point[1]);
        } else if (["ArrowUp", "ArrowDown", "PageUp", "PageDown"].includes(e.code) && point) {
            const step = (e.code === "PageUp" || e.code === "PageDown" ? 0.1 : 0.01) *
                (e.code === "ArrowUp" || e.code === "PageUp" ? 1 : -1);
            this.movePoint(index, point[0], Math.fround(Math.max(0, Math.min(1, point[1] + step))));
        } else if (e.code === "Insert") {
            const row = this.actions.cursorRow();
            const points = withPoint(curve.points, row, this.actions.valuesOf(index)[row] ?? 0);
            this.selected = {curve: index, point: points.findIndex(([r]) => r === row)};
            this.actions.setCurve(index, {...curve, points});
        } else if ((e.code === "Delete" || e.code === "Backspace") && point) {
            if (curve.points.length === 1) {
                this.actions.refused("a curve keeps one point at least (Remove takes the curve)");
            } else {
                this.selected = {curve: index, point: Math.max(0, chosen - 1)};
                this.actions.setCurve(index, {...curve, points: curve.points.filter((_, i) => i !== chosen)});
            }
        } else {
            done = false;
        }
        if (done) {
            e.preventDefault();
            e.stopPropagation();
        }
    }
}

// A curve's points with one at row set to value, in row order.
export function withPoint(points, row, value) {
    const kept = points.filter(([r]) => r !== row);
    kept.push([row, value]);
    return kept.sort((a, b) => a[0] - b[0]);
}

function checkbox(text, onChange) {
    const label = document.createElement("label");
    const input = document.createElement("input");
    input.type = "checkbox";
    input.addEventListener("change", () => onChange(input.checked));
    label.append(input, ` ${text}`);
    return {label, input};
}

function button(text, onClick) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    b.addEventListener("click", onClick);
    return b;
}
