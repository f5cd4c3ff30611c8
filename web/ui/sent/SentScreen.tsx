// "What Kelvo Time shares": what this device sent about the user in the last
// seven days, newest first, read from the sent log on this device. Shown in
// place of the dashboard's content while the tracking loops keep running.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { SentEntry } from '../../core/sent_log';
import { useServices, type DesktopAgentPolicy } from '../services';
import { groupByDay, policyLine, type SentItem } from './sent_items';
import './sent.css';

export const PAGE_SIZE = 50;

interface Props {
  policy: DesktopAgentPolicy;
  onBack: () => void;
}

function Item({ item }: { item: SentItem }) {
  return (
    <li class={`sent-item${item.sent ? '' : ' sent-item--not-sent'}`} data-kind={item.kind} data-sent={String(item.sent)} data-keys={item.keys.join(' ')}>
      <div class="sent-item__head">
        <span class="sent-item__time">{item.time}</span>
        <span class="sent-item__title">{item.title}</span>
        <span class={`badge${item.sent ? ' badge--on' : ' badge--warn'}`}>{item.sent ? 'Sent' : 'Not sent'}</span>
      </div>
      {item.lines.map((line, i) => (
        <p key={i} class="sent-item__line">
          {line}
        </p>
      ))}
      {item.reason && <p class="sent-item__reason">{item.reason}</p>}
    </li>
  );
}

export function SentScreen({ policy, onBack }: Props) {
  const { sentLog } = useServices();
  const [entries, setEntries] = useState<SentEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [shown, setShown] = useState(PAGE_SIZE);
  const heading = useRef<HTMLHeadingElement>(null);

  useEffect(() => {
    let live = true;
    const load = () =>
      void sentLog.list().then(
        (list) => live && (setEntries(list), setFailed(false)),
        () => live && setFailed(true),
      );
    load();
    // Screen readers start at the new screen's name.
    heading.current?.focus();
    // Uploads go on while the screen is open.
    const stop = sentLog.onChange(load);
    return () => {
      live = false;
      stop();
    };
  }, [sentLog]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') onBack();
  };

  let content;
  if (failed) content = <p class="sent-screen__note sent-screen__note--error">Couldn't read what was sent. Try again later.</p>;
  else if (entries === null) content = <p class="sent-screen__note">Loading…</p>;
  else if (entries.length === 0) content = <p class="sent-screen__note">Nothing was sent in the last 7 days.</p>;
  else
    content = (
      <>
        {groupByDay(entries.slice(0, shown), new Date()).map((day) => (
          <section key={day.label} class="sent-day" aria-label={day.label}>
            <h2 class="sent-day__label">{day.label}</h2>
            <ul class="sent-list">
              {day.items.map((item, i) => (
                <Item key={i} item={item} />
              ))}
            </ul>
          </section>
        ))}
        {entries.length > shown && (
          <button type="button" class="link-button" onClick={() => setShown(shown + PAGE_SIZE)}>
            Show older
          </button>
        )}
      </>
    );

  return (
    <div class="sent-screen" onKeyDown={onKeyDown}>
      <header class="sent-screen__head">
        <button type="button" class="link-button sent-screen__back" aria-label="Back" onClick={onBack}>
          ‹ Back
        </button>
        <h1 class="sent-screen__title" tabIndex={-1} ref={heading}>
          What Kelvo Time shares
        </h1>
        <p class="sent-screen__policy">{policyLine(policy)}</p>
        <p class="sent-screen__lead">What this device sent about you in the last 7 days. This list stays on this device.</p>
      </header>
      <div class="sent-screen__body">{content}</div>
    </div>
  );
}
