import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, fakeStartAtLogin, makeProfile, renderWith, settle } from '../test_services';
import type { UiServices } from '../services';
import { AccountSection } from './AccountSection';
import { START_AT_LOGIN_FAILED, START_AT_LOGIN_LABEL, START_AT_LOGIN_UNUSABLE_PATH } from './StartAtLoginSwitch';

afterEach(cleanup);

const two = [
  { id: '1', slug: 'acme', name: 'Acme Inc' },
  { id: '2', slug: 'globex', name: 'Globex' },
];

function mount(listWorkspaces: () => Promise<typeof two>, over: Partial<UiServices> = {}) {
  const fake = fakeServices({ listWorkspaces: vi.fn(listWorkspaces), ...over });
  const handoffs = { onSignedOut: vi.fn(), onWorkspaceChanged: vi.fn(), onShowShared: vi.fn() };
  renderWith(fake.services, <AccountSection me={makeProfile()} {...handoffs} />);
  return { ...fake, ...handoffs };
}
const toggle = () => fireEvent.click(screen.getByRole('button', { name: /^(Switch|Close)$/ }));

describe('AccountSection', () => {
  it('marks the active workspace; choosing it only closes the list', async () => {
    const { onWorkspaceChanged, store } = mount(async () => two);
    toggle();
    expect(screen.getByText('Loading workspaces…')).toBeTruthy();
    await settle();
    expect(screen.getByRole('button', { name: /Acme Inc/ }).textContent).toContain('Active');
    fireEvent.click(screen.getByRole('button', { name: /Acme Inc/ }));
    expect(onWorkspaceChanged).not.toHaveBeenCalled();
    expect(store.get('slug')).toBeUndefined();
    expect(screen.getByRole('button', { name: 'Switch' })).toBeTruthy();
  });

  it('stores another workspace and hands the change over', async () => {
    const { onWorkspaceChanged, store } = mount(async () => two);
    toggle();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Globex' }));
    expect(store.get('slug')).toBe('globex');
    expect(onWorkspaceChanged).toHaveBeenCalledTimes(1);
  });

  it.each([
    [async () => [], 'No workspaces are linked to this account.'],
    [async () => [two[0]], 'You only have access to this workspace.'],
    [async () => Promise.reject('x'), 'Could not load workspaces'],
  ])('explains a short or failed list, and asks again only after reopening', async (answer, text) => {
    const { services } = mount(answer as () => Promise<typeof two>);
    toggle();
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
    toggle();
    toggle();
    await settle();
    expect(services.listWorkspaces).toHaveBeenCalledTimes(text.startsWith('You only') ? 1 : 2);
  });

  it('asks before signing out; Escape cancels, confirming signs out and hands over', async () => {
    const { services, onSignedOut } = mount(async () => two);
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    const dialog = screen.getByRole('dialog', { name: 'Sign out?' });
    expect(dialog.textContent).toContain('You will need to sign in again to use Kelvo Time on this device.');
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    const buttons = screen.getAllByRole('button', { name: 'Sign out' });
    fireEvent.click(buttons[buttons.length - 1]);
    await settle();
    expect(services.signOut).toHaveBeenCalledTimes(1);
    expect(onSignedOut).toHaveBeenCalledTimes(1);
  });

  it('keeps the dialog, busy, until the sign-out has finished', async () => {
    const { services, onSignedOut } = mount(async () => two);
    let finish!: () => void;
    services.signOut = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    const dialog = screen.getByRole('dialog', { name: 'Sign out?' });
    const confirm = () => dialog.querySelector('.dialog__actions button:last-child') as HTMLButtonElement;
    fireEvent.click(confirm());
    await settle();
    expect(screen.getByRole('dialog')).toBe(dialog);
    expect(confirm().disabled).toBe(true);
    expect(confirm().getAttribute('aria-busy')).toBe('true');
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBe(dialog);
    expect(onSignedOut).not.toHaveBeenCalled();
    finish();
    await settle();
    expect(onSignedOut).toHaveBeenCalledTimes(1);
  });

  it('a failed sign-out closes the dialog and says why', async () => {
    const { services, notices } = mount(async () => two);
    services.signOut = vi.fn(async () => Promise.reject(new Error('Platform secure storage failure: locked')));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    const buttons = screen.getAllByRole('button', { name: 'Sign out' });
    fireEvent.click(buttons[buttons.length - 1]);
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(notices).toEqual(['Platform secure storage failure: locked']);
  });
});

describe('Start at login switch', () => {
  const startSwitch = () => screen.getByRole('switch', { name: START_AT_LOGIN_LABEL }) as HTMLInputElement;

  it('shows the entry, changes it, and follows changes made in the tray or by the desktop at once', async () => {
    const entry = fakeStartAtLogin(true);
    mount(async () => two, { startAtLogin: entry.access });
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
    mount(async () => two, { startAtLogin: entry.access });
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
    const { notices } = mount(async () => two, { startAtLogin: entry.access });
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
    mount(async () => two, { startAtLogin: entry.access });
    await settle();
    expect(screen.queryByRole('switch', { name: START_AT_LOGIN_LABEL })).toBeNull();
  });
});
