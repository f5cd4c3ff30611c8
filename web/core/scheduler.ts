// One timer for every periodic loop of the page. The agent spends the day
// hidden in the tray, where each wake of the web process costs more than the
// work it does; so loops whose turns fall within a second of each other run
// on the same wake. Loops started together (the dashboard's polls, and the
// tracking loops that start on its first answer) keep sharing wakes, as their
// periods have common multiples. A loop may run up to a second early but
// keeps its period: its next turn counts from when it was due, not from when
// it ran.

/** Turns due within this much of the earliest one run on the same wake. */
export const SHARE_MS = 1_000;

interface Loop {
  period: number;
  due: number;
  run: () => void;
}

const loops = new Set<Loop>();
// The one pending wake: an interval cleared when it fires, so that clocks
// which drive only intervals (the loops' own tests fake just those) drive it.
let timer: ReturnType<typeof setInterval> | undefined;

function arm() {
  let next = Infinity;
  for (const loop of loops) next = Math.min(next, loop.due);
  if (timer !== undefined) clearInterval(timer);
  timer = undefined;
  if (next !== Infinity) timer = setInterval(wake, Math.max(0, next - Date.now()));
}

function wake() {
  clearInterval(timer);
  timer = undefined;
  const now = Date.now();
  const due = [...loops].filter((loop) => loop.due <= now + SHARE_MS);
  for (const loop of due) {
    loop.due += loop.period;
    // After a suspend, one turn now rather than a burst of the missed ones.
    if (loop.due <= now) loop.due = now + loop.period;
  }
  arm();
  for (const loop of due) {
    // A loop stopped by another one on this wake does not run.
    if (!loops.has(loop)) continue;
    try {
      loop.run();
    } catch (error) {
      console.error(error);
    }
  }
}

/** Runs `run` every `periodMs`, first one period from now; returns the stop function. */
export function every(periodMs: number, run: () => void): () => void {
  const loop: Loop = { period: periodMs, due: Date.now() + periodMs, run };
  loops.add(loop);
  arm();
  return () => {
    if (!loops.delete(loop)) return;
    arm();
  };
}
