// Shows the window's notices: each one replaces the last, and 5 s after a
// notice arrives the toast clears, whatever it shows by then.
import { useEffect, useState } from 'preact/hooks';
import { useServices, type NoticeKind } from '../services';

export const NOTICE_MS = 5_000;

export function NoticeToast() {
  const services = useServices();
  const [notice, setNotice] = useState<{ text: string; kind: NoticeKind } | null>(null);

  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const unsubscribe = services.notices.subscribe((text, kind) => {
      setNotice({ text, kind: kind === 'error' ? 'error' : 'info' });
      const timer = setTimeout(() => {
        timers.delete(timer);
        setNotice(null);
      }, NOTICE_MS);
      timers.add(timer);
    });
    return () => {
      unsubscribe();
      timers.forEach(clearTimeout);
    };
  }, [services]);

  if (!notice) return null;
  return (
    <div class={`notice-toast notice-toast--${notice.kind}`} role={notice.kind === 'error' ? 'alert' : 'status'}>
      {notice.text}
    </div>
  );
}
