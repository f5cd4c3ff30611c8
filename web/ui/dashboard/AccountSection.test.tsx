import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, makeProfile, renderWith, settle, type ServiceOverrides } from '../test_support/fake_services';
import { AccountSection } from './AccountSection';

afterEach(cleanup);

const two = [
  { id: '1', slug: 'acme', name: 'Acme Inc' },
  { id: '2', slug: 'globex', name: 'Globex' },
];

function mount(listWorkspaces: () => Promise<typeof two>, over: ServiceOverrides = {}) {
  const fake = fakeServices({ api: { listWorkspaces: vi.fn(listWorkspaces) } }, over);
  const handoffs = { onSignedOut: vi.fn(), onWorkspaceChanged: vi.fn(), onShowSettings: vi.fn() };
  renderWith(fake.services, <AccountSection me={makeProfile()} {...handoffs} />);
  return { ...fake, ...handoffs };
}
const toggle = () => fireEvent.click(screen.getByRole('button', { name: /^(Switch|Close)$/ }));

describe('AccountSection', () => {
  it('shows who and where, with Switch, Settings and Sign out and no switches', async () => {
    const { onShowSettings } = mount(async () => two);
    await settle();
    expect(screen.queryAllByRole('switch')).toEqual([]);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Switch', 'Settings', 'Sign out']);
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(onShowSettings).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(document.body);
  });

  it('back from Settings, the keyboard continues at its button', () => {
    const fake = fakeServices({ api: { listWorkspaces: vi.fn(async () => two) } });
    renderWith(
      fake.services,
      <AccountSection me={makeProfile()} onSignedOut={vi.fn()} onWorkspaceChanged={vi.fn()} onShowSettings={vi.fn()} focusSettings />,
    );
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Settings' }));
  });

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
    expect(services.api.listWorkspaces).toHaveBeenCalledTimes(text.startsWith('You only') ? 1 : 2);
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
    expect(services.session.signOut).toHaveBeenCalledTimes(1);
    expect(onSignedOut).toHaveBeenCalledTimes(1);
  });

  it('keeps the dialog, busy, until the sign-out has finished', async () => {
    const { services, onSignedOut } = mount(async () => two);
    let finish!: () => void;
    services.session.signOut = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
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
    services.session.signOut = vi.fn(async () => Promise.reject(new Error('Platform secure storage failure: locked')));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    const buttons = screen.getAllByRole('button', { name: 'Sign out' });
    fireEvent.click(buttons[buttons.length - 1]);
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(notices).toEqual(['Platform secure storage failure: locked']);
  });
});
