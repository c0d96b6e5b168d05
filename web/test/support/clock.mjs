// The page tests' clock: it only moves when everything else waits, so a six-second write takes no
// time and every run is the same.
// Virtual time: a sleep resolves when nothing else is left to run, in the order they are due.
export class VirtualClock {
    // stalledLineMs: lateOnce never makes a wait as long as the line's limit late.
    constructor(stalledLineMs = Infinity) {
        this.stalledLineMs = stalledLineMs;
        this.t = 0;
        this.timers = [];
        this.seq = 0;
        this.kicked = false;
        this.lateOnce = 0; // the next step's sleep (a long one, short of the line's limit) ends this much later
    }
    now() {
        return this.t;
    }
    sleep(ms) {
        let late = 0;
        if (this.lateOnce && ms >= 1000 && ms < this.stalledLineMs) {
            late = this.lateOnce;
            this.lateOnce = 0;
        }
        return new Promise((resolve) => this.at(this.t + Math.max(0, ms) + late, resolve));
    }
    at(time, action) {
        this.timers.push({ time, seq: this.seq++, action });
        if (!this.kicked) {
            this.kicked = true;
            setImmediate(() => this.tick());
        }
    }
    tick() {
        this.kicked = false;
        this.timers.sort((a, b) => a.time - b.time || a.seq - b.seq);
        const next = this.timers.shift();
        if (!next)
            return;
        this.t = Math.max(this.t, next.time);
        next.action();
        if (this.timers.length && !this.kicked) {
            this.kicked = true;
            setImmediate(() => this.tick());
        }
    }
}

