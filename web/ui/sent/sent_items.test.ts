import { describe, expect, it } from 'vitest';
import type { SentEntry } from '../../core/sent_log';
import { makeProfile } from '../test_support/fake_services';
import { dayLabel, describeEntry, formatSpan, groupByDay, policyLine } from './sent_items';

// Local times, so the expected clock texts hold in any time zone.
const at = (h: number, m: number, day = 2) => new Date(2026, 2, day, h, m).toISOString();
const batch = (...intervals: object[]) => JSON.stringify({ intervals });
const sample = {
  idempotency_key: 'activity-interval-1',
  time_entry_id: 'e1',
  started_at: at(14, 0),
  ended_at: at(14, 5),
  idle_seconds: 12,
};

describe('describeEntry', () => {
  it.each<[string, Partial<SentEntry>, object]>([
    [
      'a sample in the names mode shows the application',
      { mode: 'app_names', body: batch({ ...sample, active_seconds: 288, foreground_app: 'firefox' }) },
      { title: 'Activity · app names', sent: true, reason: null, lines: ['14:00–14:05 · idle 12s · active 4m 48s', 'App · firefox'] },
    ],
    [
      'a sample without an application in front says so',
      { mode: 'app_names', body: batch({ ...sample, active_seconds: 288, foreground_app: null }) },
      { lines: ['14:00–14:05 · idle 12s · active 4m 48s', 'App · none in front'] },
    ],
    [
      'an idle-only sample carries the idle seconds alone',
      { mode: 'idle_only', body: batch(sample) },
      { title: 'Activity · idle only', lines: ['14:00–14:05 · idle 12s'], keys: ['activity-interval-1'] },
    ],
    [
      'a refused upload is not sent, with its status',
      { mode: 'idle_only', body: batch(sample), outcome: 'refused', status: 500 },
      { sent: false, reason: 'Norrel refused it (error 500).', lines: ['14:00–14:05 · idle 12s'] },
    ],
    [
      'an unanswered upload is not sent',
      { mode: 'idle_only', body: batch(sample), outcome: 'unanswered', status: undefined },
      { sent: false, reason: "Norrel couldn't be reached." },
    ],
    [
      'an idle interval',
      { kind: 'idle', mode: 'active_idle_summary', body: batch({ ...sample, idempotency_key: 'idle-interval-2', idle_seconds: 734 }) },
      { title: 'Idle time · active idle summary', lines: ['14:00–14:05 · idle 12m 14s'], keys: ['idle-interval-2'] },
    ],
    [
      'a device registration',
      { kind: 'registration', mode: undefined, body: JSON.stringify({ device_label: 'Office laptop', platform: 'linux', consent_mode: 'app_names' }) },
      { title: 'Device registration', lines: ['Name · Office laptop', 'Consent · app names'], keys: [] },
    ],
    [
      'a body that does not read shows no content, not a failure',
      { body: '{"intervals":' },
      { title: 'Activity · idle only', lines: [], keys: [] },
    ],
  ])('%s', (_, over, expected) => {
    const entry: SentEntry = { kind: 'activity', at: at(14, 5), mode: 'idle_only', body: '', outcome: 'accepted', status: 200, ...over };
    expect(describeEntry(entry)).toMatchObject({ time: '14:05', ...expected });
  });
});

describe('texts', () => {
  it.each([
    [0, '0s'],
    [59.4, '59s'],
    [60, '1m 0s'],
    [3599, '59m 59s'],
    [3720, '1h 2m'],
  ])('formatSpan(%s) is %s', (seconds, text) => expect(formatSpan(seconds)).toBe(text));

  it.each([
    [new Date(2026, 2, 2, 0, 1), 'Today'],
    [new Date(2026, 2, 1, 23, 59), 'Yesterday'],
    [new Date(2026, 1, 25, 9, 0), 'Wed 25 Feb'],
  ])('the day of %s is %s', (when, label) => expect(dayLabel(when, new Date(2026, 2, 2, 18, 0))).toBe(label));

  it.each<[string, boolean, number, string]>([
    ['app_names', true, 10, 'Policy · app names · idle after 10 min'],
    ['app_names', false, 10, 'Policy · app names · no idle stop'],
    ['off', true, 10, 'Policy · off · no idle stop'],
  ])('the policy line in mode %s with idle detection %s', (mode, enabled, minutes, line) => {
    const policy = makeProfile({}, mode).desktop_agent;
    expect(policyLine({ ...policy, idleDetection: { enabled, pauseTimerAfterMinutes: minutes } })).toBe(line);
  });
});

it('groups newest-first entries by day', () => {
  const entry = (when: string): SentEntry => ({ kind: 'registration', at: when, body: '{}', outcome: 'accepted', status: 201 });
  const days = groupByDay([entry(at(9, 0)), entry(at(8, 0)), entry(at(17, 0, 1))], new Date(2026, 2, 2, 12, 0));
  expect(days.map((d) => [d.label, d.items.map((i) => i.time)])).toEqual([
    ['Today', ['09:00', '08:00']],
    ['Yesterday', ['17:00']],
  ]);
});
