import { describe, expect, it } from 'vitest';
import { firstName, trayStatusText } from './tray_text';

describe('trayStatusText', () => {
  it.each([
    {
      name: 'punched in with a timer, 135 minutes, online',
      args: [{ is_punched_in: true }, { id: 't1' }, { total_minutes: 135 }, true, 0] as const,
      text: 'Kelvo · First · In · Timer running · Today 2h 15m',
    },
    {
      name: 'offline with 3 pending and a 0-minute summary',
      args: [{ is_punched_in: false }, null, { total_minutes: 0 }, false, 3] as const,
      text: 'Kelvo · First · Out · Today 0m · Offline · 3 pending',
    },
    {
      name: 'no records yet',
      args: [null, null, null, true, 0] as const,
      text: 'Kelvo · First · Out',
    },
  ])('$name', ({ args: [attendance, timer, summary, online, pending], text }) => {
    expect(trayStatusText(firstName('First Last'), attendance, timer, summary, online, pending)).toBe(text);
  });
});

describe('firstName', () => {
  it.each([
    ['First Last', 'First'],
    ['Single', 'Single'],
    [' Leading', ''],
    ['', ''],
  ])('%j gives %j', (full, first) => expect(firstName(full)).toBe(first));
});
