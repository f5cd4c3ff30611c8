// What the person should know about the outbox as it was found at start: a
// damaged queue that was kept aside and replaced, or no queue at all (the
// disk is full, the folder cannot be written). Said on the dashboard until
// dismissed; the native side reports a replacement only in the run that made it.
import { useEffect, useState } from 'preact/hooks';
import type { StorageNotice } from '../../native/commands';
import { useServices } from '../services';
import { DismissibleNote } from '../components/DismissibleNote';

export function storageNoticeText(notice: StorageNotice): string | null {
  if (notice.outbox === 'replaced') {
    const date = new Date(notice.damagedBefore).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
    return (
      "Kelvo Time couldn't read its queue of offline actions. Actions you made offline before " +
      `${date} may not have been sent; the damaged file was kept for your IT team.`
    );
  }
  if (notice.outbox === 'unavailable') {
    const why =
      notice.reason === 'disk_full'
        ? "Your disk is full, so Kelvo Time can't save actions you make while offline."
        : "Kelvo Time can't write to its folder, so it can't save actions you make while offline.";
    return `${why} It works as usual while Norrel is reachable.`;
  }
  return null;
}

// Read once per page: the answer does not change during a run.
let noticeRead: Promise<string | null> | null = null;
let dismissed = false;

export function StorageNote() {
  const services = useServices();
  const [text, setText] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    noticeRead ??= services
      .queue.storageNotice()
      .then(storageNoticeText)
      .catch(() => null);
    void noticeRead.then((found) => live && !dismissed && setText(found));
    return () => {
      live = false;
    };
  }, [services]);

  if (!text) return null;
  return (
    <DismissibleNote
      name="Offline actions"
      kind="warning"
      onDismiss={() => {
        dismissed = true;
        setText(null);
      }}
    >
      {text}
    </DismissibleNote>
  );
}

/** Forgets what this page read and dismissed, for tests. */
export function resetStorageNote(): void {
  noticeRead = null;
  dismissed = false;
}
