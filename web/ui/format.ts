// Duration and progress texts shared by the screens, the mini timer and the tray text.
import type { BootStep, BootStepStatus } from '../core/session_watcher';

/** "{h}:{mm}:{ss}" from one hour on, else "{m}:{ss}". */
export function formatElapsed(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  const pad = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${pad(m)}:${pad(r)}` : `${m}:${pad(r)}`;
}

/** "{h}h {m}m" from 60 minutes on, else "{m}m"; nothing zero-filled. */
export function formatMinutes(minutes: number): string {
  const n = Math.max(0, Math.floor(minutes));
  return n >= 60 ? `${Math.floor(n / 60)}h ${n % 60}m` : `${n}m`;
}

/** Wait text of a progress screen from whole seconds since it appeared. */
export function formatWaitTime(seconds: number): string {
  if (seconds < 1) return 'Just started';
  if (seconds < 60) return `${seconds}s elapsed`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s elapsed`;
}

export type { BootStep, BootStepStatus } from '../core/session_watcher';

/**
 * Filled width of the progress bar. A loading step counts as a third of a
 * step, once; without a checklist the bar creeps on with time up to 90.
 */
export function progressPercent(steps: BootStep[] | undefined, elapsedSeconds: number): number {
  if (!steps || steps.length === 0) return Math.min(90, 20 + 4 * Math.floor(elapsedSeconds));
  const done = steps.filter((s) => s.status === 'done').length;
  const loading = steps.some((s) => s.status === 'loading');
  const value = (100 * (done + (loading ? 0.35 : 0))) / steps.length;
  return Math.min(100, Math.round(value));
}

// Checklist operations; steps are counted from 0.

function build(labels: string[], statusAt: (i: number) => BootStepStatus): BootStep[] {
  return labels.map((label, i) => ({ label, status: statusAt(i) }));
}

export function startSteps(labels: string[], k = 0): BootStep[] {
  return build(labels, (i) => (i < k ? 'done' : i === k ? 'loading' : 'pending'));
}

export function advanceSteps(labels: string[], k: number): BootStep[] {
  return build(labels, (i) => (i <= k ? 'done' : i === k + 1 ? 'loading' : 'pending'));
}

export function completeSteps(labels: string[]): BootStep[] {
  return build(labels, () => 'done');
}

export function failSteps(labels: string[], k: number): BootStep[] {
  return build(labels, (i) => (i < k ? 'done' : i === k ? 'error' : 'pending'));
}
