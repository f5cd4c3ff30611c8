// The one-line day summary shown as the tray icon's tooltip and title.
import { formatMinutes } from '../format';

/** The full name up to its first space; a leading space gives an empty name. */
export function firstName(fullName: string | null | undefined): string {
  const name = fullName ?? '';
  const blank = name.indexOf(' ');
  return blank < 0 ? name : name.slice(0, blank);
}

export function trayStatusText(
  name: string,
  attendance: { is_punched_in: boolean } | null | undefined,
  timer: unknown,
  todaySummary: { total_minutes: number } | null | undefined,
  online: boolean,
  pendingCount: number,
): string {
  let text = `Kelvo · ${name} · ${attendance?.is_punched_in ? 'In' : 'Out'}`;
  if (timer) text += ' · Timer running';
  if (todaySummary) text += ` · Today ${formatMinutes(todaySummary.total_minutes)}`;
  if (!online) text += ' · Offline';
  if (pendingCount > 0) text += ` · ${pendingCount} pending`;
  return text;
}
