// The Settings screen: each control does from here what it did on the
// dashboard, Back and Escape leave, and the update check says its outcome.
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { START_AT_LOGIN_FAILED, START_AT_LOGIN_LABEL, START_AT_LOGIN_UNUSABLE_PATH } from './StartAtLoginSwitch';
import { reminderSwitchOn } from '../reminder/reminder_switch';
import { fakeServices, fakeStartAtLogin, renderWith, settle, type ServiceOverrides } from '../test_support/fake_services';
import { SettingsScreen } from './SettingsScreen';
import { CANNOT_SELF_UPDATE, CHECK_FAILED, NOT_VERIFIED, SERVER_UNREACHABLE, UP_TO_DATE } from './update_now';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

function mount(over: ServiceOverrides = {}) {
  const fake = fakeServices(over);
  const handoffs = { onBack: vi.fn(), onShowShared: vi.fn() };
  renderWith(fake.services, <SettingsScreen {...handoffs} />);
  return { ...fake, ...handoffs };
}

describe('SettingsScreen', () => {
  it('holds exactly its controls, named, and starts at its heading', async () => {
    mount({ startAtLogin: fakeStartAtLogin(true).access });
    await settle();
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Settings' }));
    expect(screen.getAllByRole('switch')).toEqual([
      screen.getByRole('switch', { name: START_AT_LOGIN_LABEL }),
      screen.getByRole('switch', { name: 'Remind me when no timer is running' }),
    ]);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      '‹ Back',
      'What Kelvo Time shares',
      'Check connection',
      'Check for updates',
    ]);
    expect(screen.getByText('Kelvo Time 0.1.0')).toBeTruthy();
  });

  it('leaves by Back and by Escape from any control, and opens what it shares', async () => {
    const { onBack, onShowShared } = mount();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.keyDown(screen.getByRole('button', { name: 'Check for updates' }), { key: 'Escape' });
    expect(onBack).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: 'What Kelvo Time shares' }));
    expect(onShowShared).toHaveBeenCalledTimes(1);
  });

  it('the reminder switch is kept on the device', () => {
    mount();
    const toggle = screen.getByRole('switch', { name: 'Remind me when no timer is running' }) as HTMLInputElement;
    expect(toggle.checked).toBe(true);
    fireEvent.click(toggle);
    expect(toggle.checked).toBe(false);
    expect(reminderSwitchOn()).toBe(false);
  });

  it('"Check connection" runs the same check and shows the same details', async () => {
    const { services } = mount();
    const button = screen.getByRole('button', { name: 'Check connection' });
    expect(button.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(button);
    await settle();
    expect(services.desktop.checkConnection).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Checked 127.0.0.1:9')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Check again' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Copy details' })).toBeTruthy();
  });
});

describe('Check for updates', () => {
  const failing = (message: string) => ({ check: vi.fn(async () => Promise.reject(message)) });
  it.each([
    ['no newer release', { check: vi.fn(async () => null) }, UP_TO_DATE, false],
    [
      'a newer release, installed for the next start',
      { check: vi.fn(async () => ({ rid: 7, version: '0.2.0' })), downloadAndInstall: vi.fn(async () => null) },
      'Kelvo Time 0.2.0 is ready. It installs the next time Kelvo Time starts.',
      true,
    ],
    ['a copy that cannot replace itself', failing('cannot update the installation in /usr: it is or holds /usr'), CANNOT_SELF_UPDATE, false],
    ['a signature by another key', failing('signature made with another key (key id 1234)'), NOT_VERIFIED, false],
    ['an older archive behind a newer manifest', failing('signed release "kelvo-time 0.1.0" does not match the manifest'), NOT_VERIFIED, false],
    ['no answer from the server', failing('download of https://127.0.0.1:9/latest.json failed: Could not connect'), SERVER_UNREACHABLE, false],
    ['a manifest it cannot read', failing('manifest: not a JSON object'), CHECK_FAILED, false],
    ['a server answering 404', failing('download of https://127.0.0.1:9/latest.json failed: HTTP status 404'), CHECK_FAILED, false],
  ])('%s', async (_, over, text, installs) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const restart = vi.fn(async () => null);
    const { services } = mount({ updater: { ...over, restart } });
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(screen.getByRole('status').textContent).toBe('Checking…');
    await settle();
    await settle();
    expect(screen.getByRole('status').textContent).toBe(text);
    if (installs) expect(services.updater.downloadAndInstall).toHaveBeenCalledWith(7);
    // Never a restart under the person's hands.
    expect(restart).not.toHaveBeenCalled();
  });
});

describe('Start at login switch', () => {
  const startSwitch = () => screen.getByRole('switch', { name: START_AT_LOGIN_LABEL }) as HTMLInputElement;

  it('shows the entry, changes it, and follows changes made in the tray or by the desktop at once', async () => {
    const entry = fakeStartAtLogin(true);
    mount({ startAtLogin: entry.access });
    await settle();
    expect(startSwitch().checked).toBe(true);
    fireEvent.click(startSwitch());
    await settle();
    expect(entry.access.set).toHaveBeenCalledWith(false);
    expect(entry.state.on).toBe(false);
    expect(startSwitch().checked).toBe(false);
    entry.desktop(true);
    await settle();
    expect(startSwitch().checked).toBe(true);
  });

  it('reads the entry again when the window comes back into view', async () => {
    const entry = fakeStartAtLogin(false);
    entry.access.onChange = async () => () => {}; // a change that sends no event
    mount({ startAtLogin: entry.access });
    await settle();
    entry.state.on = true;
    document.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(startSwitch().checked).toBe(true);
  });

  it.each<[string, boolean | string, string]>([
    ['a write that fails', true, START_AT_LOGIN_FAILED],
    [
      'an install path no entry can start',
      'cannot start at login from this path: it holds a %',
      START_AT_LOGIN_UNUSABLE_PATH,
    ],
  ])('%s: says so and shows the entry as it is', async (_name, fail, notice) => {
    const entry = fakeStartAtLogin(false);
    entry.state.fail = fail;
    const { notices } = mount({ startAtLogin: entry.access });
    await settle();
    fireEvent.click(startSwitch());
    await settle();
    expect(notices).toEqual([notice]);
    expect(startSwitch().checked).toBe(false);
    expect(startSwitch().disabled).toBe(false);
  });

  it('stays away where the setting cannot be read', async () => {
    const entry = fakeStartAtLogin(false);
    entry.access.get = vi.fn(async () => Promise.reject('start at login is not available'));
    mount({ startAtLogin: entry.access });
    await settle();
    expect(screen.queryByRole('switch', { name: START_AT_LOGIN_LABEL })).toBeNull();
  });
});
