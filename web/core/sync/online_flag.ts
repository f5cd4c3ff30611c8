// The online flag: a reachability answer at start, every 15 s and whenever the
// system says the network is back; the system's offline event turns it off
// at once. Answers that arrive after the loop stopped are dropped.
//
// While the flag is on, a turn that shares its wake with API requests (the
// status poll, every other turn all day long) waits for them instead of
// probing: a success among them is as fresh an answer as the probe's. It waits
// no longer than the probe itself may take, and probes when none succeeded.
import { every } from '../scheduler';
import { ANSWER_SHARED_MS, type Reachability } from './reachability';

export const PROBE_PERIOD_MS = 15_000;
/** The probe's own time limit. */
export const ANSWER_WAIT_MS = 4_000;

/** Where the system's online and offline events arrive (the window). */
export type NetworkEvents = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

export interface OnlineFlagPorts {
  reachability: Reachability;
  /** Whether the API requests in flight now (or started on this wake) succeed, waiting up to `limitMs`. */
  succeedsNow(limitMs: number): Promise<boolean>;
  network: NetworkEvents;
}

/** Runs the flag's loop from `true`; `set` gets every answer. Returns the stop function. */
export function runOnlineFlag(ports: OnlineFlagPorts, set: (online: boolean) => void): () => void {
  const { reachability, network } = ports;
  let stopped = false;
  let flag = true;
  const update = (value: boolean) => {
    if (stopped) return;
    flag = value;
    set(value);
  };
  const ask = (maxAgeMs: number) => void reachability.answer(maxAgeMs).then(update);
  const probe = () => ask(ANSWER_SHARED_MS);
  const turn = () => {
    if (!flag) return probe();
    ports.succeedsNow(ANSWER_WAIT_MS).then(
      (succeeded) => {
        if (stopped) return;
        if (succeeded && flag) reachability.record(true);
        else probe();
      },
      () => probe(),
    );
  };
  // The system's word is newer than any answer held.
  const cameBack = () => ask(0);
  const wentAway = () => {
    reachability.record(false);
    update(false);
  };
  probe();
  const stopTurns = every(PROBE_PERIOD_MS, turn);
  network.addEventListener('online', cameBack);
  network.addEventListener('offline', wentAway);
  return () => {
    stopped = true;
    stopTurns();
    network.removeEventListener('online', cameBack);
    network.removeEventListener('offline', wentAway);
  };
}
