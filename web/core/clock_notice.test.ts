import { describe, expect, it } from 'vitest';
import { ClockNotice, clockOffText } from './clock_notice';

const MIN = 60_000;
const HOUR = 60 * MIN;

describe('clock notice text', () => {
  it.each([
    [3 * HOUR, '3 hours'],
    [-3 * HOUR, '3 hours'],
    [3 * HOUR + 29 * MIN, '3 hours'],
    [2 * HOUR + 30 * MIN, '3 hours'],
    [80 * MIN, '1 hour'],
    [59 * MIN + 40_000, '1 hour'],
    [59 * MIN + 20_000, '59 minutes'],
    [5 * MIN + 10_000, '5 minutes'],
    [26 * HOUR, '26 hours'],
  ])('%d ms → %s', (skew, amount) => {
    expect(clockOffText(skew)).toBe(
      `Your computer's clock is off by about ${amount}. Kelvo Time works, but times you see may look wrong. Set the clock to update automatically.`,
    );
  });

  it('says 1 minute, not 1 minutes', () => {
    expect(clockOffText(MIN)).toContain('about 1 minute.');
  });
});

describe('ClockNotice', () => {
  it('is said once for a skew, whatever the refreshes measure, and again only when the skew moved or came back', () => {
    const notice = new ClockNotice();
    const shown: Array<string | null> = [];
    notice.subscribe((text) => shown.push(text && text.match(/about (\d+ \w+)/)![1]));

    notice.measured(null);
    notice.measured(4 * MIN);
    expect(notice.current()).toBeNull();
    notice.measured(-3 * HOUR);
    notice.measured(-3 * HOUR + 2_000);
    notice.measured(-3 * HOUR - 4 * MIN);
    expect(shown).toEqual(['3 hours']);

    notice.dismiss();
    notice.measured(-3 * HOUR + 1_000);
    expect(notice.current()).toBeNull();

    // The user set the clock, but to another wrong time: the new difference is news.
    notice.measured(-HOUR);
    // Set right at last: the note goes; a later drift is news again.
    notice.measured(1_000);
    notice.measured(10 * MIN);
    expect(shown).toEqual(['3 hours', null, '1 hour', null, '10 minutes']);
  });
});
