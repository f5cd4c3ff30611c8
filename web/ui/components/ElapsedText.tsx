// The running timer's count, h:mm:ss. Its own component, so that the beat
// re-renders this text alone and not the card around it.
import { formatElapsed } from '../format';
import type { ActiveTimer } from '../services';
import { useElapsed } from '../use_elapsed';

export function ElapsedText({ timer }: { timer: ActiveTimer | null }) {
  return <>{formatElapsed(useElapsed(timer))}</>;
}
