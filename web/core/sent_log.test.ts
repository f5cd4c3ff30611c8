import { describe, expect, it, vi } from 'vitest';
import { SentLog, outcomeOf, readEntry, type SentEntry } from './sent_log';
import { memorySentLogPort } from './test_support/memory_sent_log';

const entry = (over: Partial<SentEntry> = {}): SentEntry => ({
  kind: 'activity',
  at: '2026-03-02T09:00:00.000Z',
  mode: 'idle_only',
  body: '{"intervals":[]}',
  outcome: 'accepted',
  status: 200,
  ...over,
});

describe('outcomeOf', () => {
  it.each([
    [0, 'unanswered'],
    [200, 'accepted'],
    [201, 'accepted'],
    [299, 'accepted'],
    [199, 'refused'],
    [300, 'refused'],
    [401, 'refused'],
    [409, 'refused'],
    [500, 'refused'],
  ])('%i is %s', (status, outcome) => expect(outcomeOf(status)).toBe(outcome));
});

describe('readEntry', () => {
  it('reads what the log writes', () => {
    expect(readEntry(JSON.stringify(entry()))).toEqual(entry());
    const { mode: _, status: __, ...bare } = entry({ kind: 'registration', outcome: 'unanswered' });
    expect(readEntry(JSON.stringify(bare))).toEqual(bare);
  });

  it.each([
    ['not JSON', '{"kind":'],
    ['not an object', '"activity"'],
    ['an unknown kind', JSON.stringify(entry({ kind: 'screenshot' as SentEntry['kind'] }))],
    ['an unknown outcome', JSON.stringify(entry({ outcome: 'queued' as SentEntry['outcome'] }))],
    ['a time that is no time', JSON.stringify(entry({ at: 'yesterday-ish' }))],
    ['a body that is not text', JSON.stringify({ ...entry(), body: { intervals: [] } })],
    ['a status that is not a number', JSON.stringify({ ...entry(), status: '500' })],
  ])('leaves out %s', (_, text) => expect(readEntry(text)).toBeNull());
});

describe('SentLog', () => {
  it('records an entry stamped when the request went out, and tells its listeners', async () => {
    let now = Date.parse('2026-03-02T09:00:00.000Z');
    const log = new SentLog(memorySentLogPort(), () => now);
    const changes = vi.fn();
    log.onChange(changes);
    const pending = log.begin('idle', '{"intervals":[1]}', 'app_names');
    now += 5_000;
    await pending.finish(503);
    await pending.finish(200); // once only
    expect(await log.list()).toEqual([
      { kind: 'idle', at: '2026-03-02T09:00:00.000Z', mode: 'app_names', body: '{"intervals":[1]}', outcome: 'refused', status: 503 },
    ]);
    expect(changes).toHaveBeenCalledTimes(1);
  });

  it('an answer that arrives after a clear (a sign-out) is not recorded', async () => {
    const log = new SentLog(memorySentLogPort());
    const before = log.begin('activity', '{}', 'idle_only');
    await log.begin('registration', '{}').finish(201);
    await log.clear();
    await before.finish(200);
    expect(await log.list()).toEqual([]);
    await log.begin('activity', '{}', 'idle_only').finish(200);
    expect(await log.list()).toHaveLength(1);
  });

  it('lists newest request first, whatever order the answers came in, skipping rows it cannot read', async () => {
    const port = memorySentLogPort();
    const log = new SentLog(port);
    await port.add(JSON.stringify(entry({ at: '2026-03-02T09:05:00.000Z', body: 'b' })));
    await port.add(JSON.stringify(entry({ at: '2026-03-02T09:10:00.000Z', body: 'c' })));
    await port.add('garbage');
    await port.add(JSON.stringify(entry({ at: '2026-03-02T09:00:00.000Z', body: 'a' })));
    await port.add(JSON.stringify(entry({ at: '2026-03-02T09:10:00.000Z', body: 'd' })));
    expect((await log.list()).map((e) => e.body)).toEqual(['d', 'c', 'b', 'a']);
  });
});
