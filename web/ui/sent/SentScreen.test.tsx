import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SentLog } from '../../core/sent_log';
import { memorySentLogPort } from '../../core/test_support/memory_sent_log';
import { fakeServices, makeProfile, renderWith, settle } from '../test_support/fake_services';
import { PAGE_SIZE, SentScreen } from './SentScreen';

afterEach(cleanup);

const policy = makeProfile({}, 'app_names').desktop_agent;
const body = (key: string, app: string) =>
  JSON.stringify({ intervals: [{ idempotency_key: key, started_at: new Date().toISOString(), ended_at: new Date().toISOString(), idle_seconds: 3, active_seconds: 2, foreground_app: app }] });

function mount(log = new SentLog(memorySentLogPort())) {
  const onBack = vi.fn();
  const { services } = fakeServices({ sentLog: log });
  renderWith(services, <SentScreen policy={policy} onBack={onBack} />);
  return { log, onBack };
}

const items = () =>
  Array.from(document.querySelectorAll('.sent-item')).map((li) => [
    li.querySelector('.sent-item__title')!.textContent,
    li.querySelector('.badge')!.textContent,
    (li as HTMLElement).dataset.keys,
  ]);

describe('SentScreen', () => {
  it('shows the policy in one line and every entry newest first, following new ones as they come', async () => {
    const log = new SentLog(memorySentLogPort());
    await log.begin('registration', JSON.stringify({ device_label: 'Desk', consent_mode: 'app_names' })).finish(201);
    await log.begin('activity', body('k1', 'firefox'), 'app_names').finish(200);
    await log.begin('activity', body('k2', 'code'), 'idle_only').finish(500);
    mount(log);
    expect(screen.getByRole('heading', { name: 'What Kelvo Time shares' })).toBeTruthy();
    expect(screen.getByText('Policy · app names · idle after 10 min')).toBeTruthy();
    await settle();
    expect(items()).toEqual([
      ['Activity · idle only', 'Not sent', 'k2'],
      ['Activity · app names', 'Sent', 'k1'],
      ['Device registration', 'Sent', ''],
    ]);
    expect(screen.getByText('Norrel refused it (error 500).')).toBeTruthy();
    expect(screen.getByText('App · firefox')).toBeTruthy();

    await act(() => log.begin('idle', body('k3', 'x'), 'app_names').finish(200));
    await settle();
    expect(items()[0]).toEqual(['Idle time · app names', 'Sent', 'k3']);
  });

  it.each<[string, () => SentLog, string]>([
    ['an empty log', () => new SentLog(memorySentLogPort()), 'Nothing was sent in the last 7 days.'],
    ['a log that cannot be read', () => new SentLog({ ...memorySentLogPort(), list: async () => Promise.reject('the sent log is not available') }), "Couldn't read what was sent. Try again later."],
  ])('%s', async (_, log, text) => {
    mount(log());
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
    expect(document.querySelector('.sent-item')).toBeNull();
  });

  it('shows a page at a time', async () => {
    const log = new SentLog(memorySentLogPort());
    for (let i = 0; i <= PAGE_SIZE; i++) await log.begin('activity', body(`k${i}`, 'a'), 'app_names').finish(200);
    mount(log);
    await settle();
    expect(items()).toHaveLength(PAGE_SIZE);
    fireEvent.click(screen.getByRole('button', { name: 'Show older' }));
    expect(items()).toHaveLength(PAGE_SIZE + 1);
    expect(screen.queryByRole('button', { name: 'Show older' })).toBeNull();
  });

  it('Back and Escape return; the focus starts at the heading', async () => {
    const { onBack } = mount();
    await settle();
    const heading = screen.getByRole('heading', { name: 'What Kelvo Time shares' });
    expect(document.activeElement).toBe(heading);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.keyDown(heading, { key: 'Escape' });
    expect(onBack).toHaveBeenCalledTimes(2);
  });
});
