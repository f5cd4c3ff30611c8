import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, makeProfile, renderWith, settle } from '../test_support/fake_services';
import { ConsentScreen } from './ConsentScreen';
import { PolicyUpdateScreen } from './PolicyUpdateScreen';

afterEach(cleanup);
const policy = (mode: string) => makeProfile({}, mode).desktop_agent;

describe('ConsentScreen', () => {
  it('shows the mode and its summary, and registers under the platform name when the name is blank', async () => {
    const { services, store } = fakeServices();
    const done = vi.fn();
    renderWith(services, <ConsentScreen policy={policy('active_idle_summary')} onComplete={done} />);
    expect(screen.getByText('Privacy · active idle summary')).toBeTruthy();
    expect(screen.getByText('Active vs idle summaries may be collected during logged time per your workspace policy.')).toBeTruthy();
    fireEvent.input(screen.getByLabelText('Device name'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'I agree — register device' }));
    await settle();
    expect(services.api.registerDevice).toHaveBeenCalledWith('linux', 'linux', 'active_idle_summary');
    expect(store.get('registered')).toBe('true');
    expect(store.get('consent')).toBe('active_idle_summary');
    expect(done).toHaveBeenCalled();
  });

  it('sends the trimmed device name', async () => {
    const { services } = fakeServices();
    renderWith(services, <ConsentScreen policy={policy('off')} onComplete={() => {}} />);
    fireEvent.input(screen.getByLabelText('Device name'), { target: { value: '  Work laptop ' } });
    fireEvent.submit(screen.getByRole('button', { name: /register device/ }).closest('form')!);
    await settle();
    expect(services.api.registerDevice).toHaveBeenCalledWith('Work laptop', 'linux', 'off');
  });

  it.each([
    ['a rejected native command', 'not an error', 'Device registration failed'],
    ['an API failure', new Error('Forbidden'), 'Not allowed'],
  ])('keeps the flags unset after %s', async (_, failure, title) => {
    const { services, store } = fakeServices({ desktop: { getPlatform: vi.fn(async () => Promise.reject(failure)) } });
    const done = vi.fn();
    renderWith(services, <ConsentScreen policy={policy('idle_only')} onComplete={done} />);
    fireEvent.click(screen.getByRole('button', { name: 'I agree — register device' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain(title);
    expect(store.has('registered')).toBe(false);
    expect(done).not.toHaveBeenCalled();
  });
});

describe('ConsentScreen device name', () => {
  const field = () => screen.getByLabelText('Device name') as HTMLInputElement;

  it('offers the computer\'s name, which the user can replace', async () => {
    const { services } = fakeServices();
    renderWith(services, <ConsentScreen policy={policy('off')} onComplete={() => {}} />);
    await settle();
    expect(field().value).toBe('anna-thinkpad');
    expect(field().placeholder).not.toMatch(/MacBook/);
    fireEvent.input(field(), { target: { value: 'Front desk' } });
    fireEvent.click(screen.getByRole('button', { name: 'I agree — register device' }));
    await settle();
    expect(services.api.registerDevice).toHaveBeenCalledWith('Front desk', 'linux', 'off');
  });

  it('keeps what the user typed before the name arrived, and stays empty without a name', async () => {
    let answer!: (name: string) => void;
    const { services } = fakeServices({ desktop: { getHostName: () => new Promise((resolve) => (answer = resolve)) } });
    renderWith(services, <ConsentScreen policy={policy('off')} onComplete={() => {}} />);
    fireEvent.input(field(), { target: { value: 'Mine' } });
    answer('anna-thinkpad');
    await settle();
    expect(field().value).toBe('Mine');
    cleanup();

    const failing = fakeServices({ desktop: { getHostName: vi.fn(async () => Promise.reject('os|hostname not allowed')) } });
    renderWith(failing.services, <ConsentScreen policy={policy('off')} onComplete={() => {}} />);
    await settle();
    expect(field().value).toBe('');
  });
});

describe('PolicyUpdateScreen', () => {
  it.each([
    ['app_names', true],
    ['active_idle_summary', false],
  ])('for %s shows the application-names line: %s', (mode, shown) => {
    const { services } = fakeServices();
    renderWith(services, <PolicyUpdateScreen policy={policy(mode)} onComplete={() => {}} />);
    expect(screen.getByText(`Policy change · ${mode.replace(/_/g, ' ')}`)).toBeTruthy();
    const line = screen.queryByText(
      'Application names only — not screenshots, keystrokes, or window contents. Data is retained for 90 days.',
    );
    expect(!!line).toBe(shown);
    expect(screen.getByText('Device ID · 4f1c2a9e-0b7d-4c55-9a3e-2d8f6b1e7c90')).toBeTruthy();
  });

  it('re-registers with the platform name as label and stores the new mode', async () => {
    const { services, store } = fakeServices();
    store.set('consent', 'idle_only');
    const done = vi.fn();
    renderWith(services, <PolicyUpdateScreen policy={policy('app_names')} onComplete={done} />);
    fireEvent.click(screen.getByRole('button', { name: 'I agree — continue' }));
    await settle();
    expect(services.api.registerDevice).toHaveBeenCalledWith('linux', 'linux', 'app_names');
    expect(store.get('consent')).toBe('app_names');
    expect(done).toHaveBeenCalled();
  });

  it('leaves the consented mode unchanged after a failure', async () => {
    const { services, store } = fakeServices({ api: { registerDevice: vi.fn(async () => Promise.reject('x')) } });
    store.set('consent', 'idle_only');
    renderWith(services, <PolicyUpdateScreen policy={policy('app_names')} onComplete={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'I agree — continue' }));
    await settle();
    expect(store.get('consent')).toBe('idle_only');
    expect(screen.getByRole('alert').textContent).toContain('Could not update consent');
  });
});
