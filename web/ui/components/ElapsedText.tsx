// The running timer's count, h:mm:ss. Its own component, so that the beat
// re-renders this text alone and not the card around it; each second's count
// is a new text node (see ReplacedText).
import { formatElapsed } from '../format';
import type { ActiveTimer } from '../services';
import { useElapsed } from '../use_elapsed';
import { ReplacedText } from './ReplacedText';

export function ElapsedText({ timer }: { timer: ActiveTimer | null }) {
  return <ReplacedText text={formatElapsed(useElapsed(timer))} />;
}
