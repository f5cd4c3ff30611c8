// The running timer's count, h:mm:ss. Its own component, so that the beat
// re-renders this text alone and not the card around it.
//
// Each second's count is a new text node (keyed by its text), never the old
// node's text changed in place: the web engine answers a text node whose data
// changes with about 0.4 s of display-link frames (some 25 wake-ups of the
// agent's processes), where a replaced node costs the one repaint.
import { Fragment } from 'preact';
import { formatElapsed } from '../format';
import type { ActiveTimer } from '../services';
import { useElapsed } from '../use_elapsed';

export function ElapsedText({ timer }: { timer: ActiveTimer | null }) {
  const text = formatElapsed(useElapsed(timer));
  return <Fragment key={text}>{text}</Fragment>;
}
