// A text that changes while the window is shown (the running count, today's
// total): each new value is a new text node, never the old node's text
// changed in place. The web engine answers a text node whose data changes
// with about 0.4 s of display-link frames (some 25 wake-ups of the agent's
// processes), where a replaced node costs the one repaint.
import { Fragment } from 'preact';

export function ReplacedText({ text }: { text: string }) {
  return <Fragment key={text}>{text}</Fragment>;
}
