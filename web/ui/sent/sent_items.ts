// The sent log as the user reads it: one item per request, in local time,
// with what it carried (the idle and active seconds, the application names)
// and, when Norrel did not accept it, why. Grouped by day, newest first.
import type { SentEntry } from '../../core/sent_log';
import { modeLabel as modeName } from '../../core/workspace';
import type { DesktopAgentPolicy } from '../services';

export interface SentItem {
  /** Local "HH:MM" of the request. */
  time: string;
  title: string;
  /** Only what Norrel accepted counts as sent. */
  sent: boolean;
  /** Why it was not sent; null when it was. */
  reason: string | null;
  /** What the request carried, one line each. */
  lines: string[];
  /** The idempotency keys of the intervals it carried. */
  keys: string[];
  kind: SentEntry['kind'];
}

export interface SentDay {
  label: string;
  items: SentItem[];
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const pad = (n: number) => String(n).padStart(2, '0');
const clock = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
const dayStart = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** "45s", "4m 48s", "1h 2m". */
export function formatSpan(totalSeconds: number): string {
  const s = Math.max(0, Math.round(totalSeconds));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${s % 60}s`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

/** "Today", "Yesterday", else "Mon 2 Mar". */
export function dayLabel(at: Date, now: Date): string {
  const days = Math.round((dayStart(now) - dayStart(at)) / 86_400_000);
  if (days === 0) return 'Today';
  if (days === 1) return 'Yesterday';
  return `${WEEKDAYS[at.getDay()]} ${at.getDate()} ${MONTHS[at.getMonth()]}`;
}

/** The current policy in one line: "Policy · app names · idle after 10 min". */
export function policyLine(policy: DesktopAgentPolicy): string {
  const idle = policy.idleDetection;
  const mode = policy.activityTracking.mode;
  // The idle stop runs only with detection on, a positive threshold and a mode other than off.
  const stops = idle.enabled && idle.pauseTimerAfterMinutes > 0 && mode !== 'off';
  return `Policy · ${modeName(mode)} · ${stops ? `idle after ${idle.pauseTimerAfterMinutes} min` : 'no idle stop'}`;
}

function reasonFor(entry: SentEntry): string | null {
  if (entry.outcome === 'accepted') return null;
  if (entry.outcome === 'refused') return `Norrel refused it (error ${entry.status}).`;
  return "Norrel couldn't be reached.";
}

function parseBody(body: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(body);
    return value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

interface IntervalLike {
  idempotency_key?: unknown;
  started_at?: unknown;
  ended_at?: unknown;
  idle_seconds?: unknown;
  active_seconds?: unknown;
  foreground_app?: unknown;
}

function intervalLines(iv: IntervalLike): string[] {
  const parts: string[] = [];
  const start = new Date(String(iv.started_at));
  const end = new Date(String(iv.ended_at));
  if (!Number.isNaN(start.getTime()) && !Number.isNaN(end.getTime())) parts.push(`${clock(start)}–${clock(end)}`);
  if (typeof iv.idle_seconds === 'number') parts.push(`idle ${formatSpan(iv.idle_seconds)}`);
  if (typeof iv.active_seconds === 'number') parts.push(`active ${formatSpan(iv.active_seconds)}`);
  const lines = [parts.join(' · ')];
  // Present only where the mode sends it; null when no application was in front.
  if ('foreground_app' in iv) lines.push(typeof iv.foreground_app === 'string' ? `App · ${iv.foreground_app}` : 'App · none in front');
  return lines;
}

export function describeEntry(entry: SentEntry): SentItem {
  const body = parseBody(entry.body);
  const base = { time: clock(new Date(entry.at)), sent: entry.outcome === 'accepted', reason: reasonFor(entry), kind: entry.kind };
  if (entry.kind === 'registration') {
    const lines = [`Name · ${String(body.device_label ?? '')}`, `Consent · ${modeName(String(body.consent_mode ?? ''))}`];
    return { ...base, title: 'Device registration', lines, keys: [] };
  }
  const intervals = (Array.isArray(body.intervals) ? body.intervals : []) as IntervalLike[];
  const mode = entry.mode ? ` · ${modeName(entry.mode)}` : '';
  return {
    ...base,
    title: `${entry.kind === 'idle' ? 'Idle time' : 'Activity'}${mode}`,
    lines: intervals.flatMap(intervalLines),
    keys: intervals.map((iv) => String(iv.idempotency_key ?? '')),
  };
}

/** Entries (newest first) grouped by local day. */
export function groupByDay(entries: SentEntry[], now: Date): SentDay[] {
  const days: SentDay[] = [];
  for (const entry of entries) {
    const label = dayLabel(new Date(entry.at), now);
    const last = days[days.length - 1];
    if (last?.label === label) last.items.push(describeEntry(entry));
    else days.push({ label, items: [describeEntry(entry)] });
  }
  return days;
}
