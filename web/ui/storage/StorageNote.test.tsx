import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { KEYRING_LOCKED } from '../../core/keyring_notice';
import { fakeServices, renderWith } from '../test_support/fake_services';
import { KeyringNote, resetKeyringNote } from './KeyringNote';
import { StorageNote, resetStorageNote, storageNoticeText } from './StorageNote';

afterEach(() => {
  cleanup();
  resetStorageNote();
  resetKeyringNote();
});

describe('StorageNote', () => {
  it.each([
    [{ outbox: 'ok' } as const, null],
    [
      { outbox: 'unavailable', reason: 'disk_full' } as const,
      "Your disk is full, so Kelvo Time can't save actions you make while offline. It works as usual while Norrel is reachable.",
    ],
    [
      { outbox: 'unavailable', reason: 'not_writable' } as const,
      "Kelvo Time can't write to its folder, so it can't save actions you make while offline. It works as usual while Norrel is reachable.",
    ],
  ])('%j reads %j', (notice, text) => {
    expect(storageNoticeText(notice)).toBe(text);
  });

  it('a replaced queue names the last write of the damaged file, without technical words', () => {
    const when = new Date(2026, 11, 18, 9, 5).getTime();
    const text = storageNoticeText({ outbox: 'replaced', damagedBefore: when })!;
    const date = new Date(when).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
    expect(text).toBe(
      `Kelvo Time couldn't read its queue of offline actions. Actions you made offline before ${date} may not have been sent; the damaged file was kept for your IT team.`,
    );
    expect(text).not.toMatch(/sqlite|database|\//i);
  });

  it('is read once per page and stays dismissed when the dashboard comes back', async () => {
    const storageNotice = vi.fn(async () => ({ outbox: 'unavailable', reason: 'disk_full' }) as const);
    const { services } = fakeServices({ queue: { storageNotice } });
    const first = renderWith(services, <StorageNote />);
    await waitFor(() => expect(screen.getByRole('note').textContent).toContain('Your disk is full'));
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss: Offline actions' }));
    expect(screen.queryByRole('note')).toBeNull();
    first.unmount();
    renderWith(services, <StorageNote />);
    await act(async () => undefined);
    expect(screen.queryByRole('note')).toBeNull();
    expect(storageNotice).toHaveBeenCalledTimes(1);
  });
});

describe('KeyringNote', () => {
  it('follows the keyring and tells the desktop once while the window is out of sight', async () => {
    const { services, keyring } = fakeServices();
    const notify = vi.spyOn(services.notifications, 'notify');
    renderWith(services, <KeyringNote />);
    expect(screen.queryByRole('note')).toBeNull();
    const locked = keyring.watch({
      get: async () => {
        throw "Couldn't access platform secure storage: the keyring is locked";
      },
      set: async () => undefined,
      delete: async () => undefined,
    });
    await act(async () => {
      await locked.get('refresh_token').catch(() => undefined);
      await locked.get('refresh_token').catch(() => undefined);
    });
    expect(screen.getByRole('note').textContent).toBe(KEYRING_LOCKED);
    await waitFor(() => expect(notify).toHaveBeenCalledTimes(1));
    expect(notify.mock.calls[0]).toEqual(['Kelvo Time', KEYRING_LOCKED]);
    await act(async () => {
      await locked.set('refresh_token', 'x');
    });
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('says nothing to the desktop while the window is in front', async () => {
    const { services, keyring } = fakeServices({ windows: { mainInFront: vi.fn(async () => true) } });
    const notify = vi.spyOn(services.notifications, 'notify');
    renderWith(services, <KeyringNote />);
    const locked = keyring.watch({
      get: async () => {
        throw new Error('the keyring is locked');
      },
      set: async () => undefined,
      delete: async () => undefined,
    });
    await act(async () => {
      await locked.get('a').catch(() => undefined);
    });
    expect(screen.getByRole('note').textContent).toBe(KEYRING_LOCKED);
    expect(notify).not.toHaveBeenCalled();
  });
});
