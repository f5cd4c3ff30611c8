// After a load that failed for want of an answer, try again by itself as soon
// as the API answers: at each turn (every 5 s) and whenever the system says
// the network is back. Other failures wait for the user's "Try again".
import { every } from '../scheduler';
import type { NetworkEvents } from './online_flag';
import { ANSWER_SHARED_MS, type Reachability } from './reachability';

export const RECONNECT_PROBE_MS = 5_000;

/** Calls `retry` once, at the first answer that the API is reachable. Returns the stop function. */
export function retryWhenReachable(reachability: Reachability, network: NetworkEvents, retry: () => void): () => void {
  let done = false;
  const stop = () => {
    done = true;
    stopTurns();
    network.removeEventListener('online', cameBack);
  };
  const ask = async (maxAgeMs: number) => {
    const reachable = await reachability.answer(maxAgeMs);
    if (!reachable || done) return;
    stop();
    retry();
  };
  // The system's word is newer than any answer held.
  const cameBack = () => void ask(0);
  const stopTurns = every(RECONNECT_PROBE_MS, () => void ask(ANSWER_SHARED_MS));
  network.addEventListener('online', cameBack);
  return stop;
}
