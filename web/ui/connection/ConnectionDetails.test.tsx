// The disclosure and the offline texts with a stand-in for the native check
// (no native side runs under Vitest); the words, the text for IT and the
// validation of the native answer are the real ones.
import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../native/bridge';
import { checkConnection, type ConnectionCheck } from '../../native/commands';
import { OFFLINE_NOTE, OfflineNote } from '../dashboard/OfflineNote';
import { fakeServices, renderWith, settle } from '../test_support/fake_services';
import { CERTIFICATE_UNTRUSTED, CHECK_FAILED } from './connection_words';
import { ConnectionDetails } from './ConnectionDetails';

afterEach(() => {
  cleanup();
  installBridge(null);
});

const base = { host: 'api.example.test', proxy: 'http://proxy.corp:3128', detail: 'checked https://api.example.test/api/v1' };

function mountDetails(check: () => Promise<ConnectionCheck>) {
  const fake = fakeServices({
    desktop: { checkConnection: vi.fn(check) },
    build: { apiBaseUrl: 'https://api.example.test/api/v1', appVersion: '1.4.2' },
  });
  renderWith(fake.services, <ConnectionDetails />);
  return fake.services;
}

async function open() {
  fireEvent.click(screen.getByRole('button', { name: 'Details' }));
  await settle();
}

describe('the Details disclosure', () => {
  it.each<[string, Partial<ConnectionCheck>, string[]]>([
    ['ok', {}, ['Norrel is reachable now.']],
    ['name', {}, ["The server's name wasn't found on this network."]],
    ['proxy_unreachable', {}, ["Your network's proxy can't be reached."]],
    ['proxy_refused', {}, ["Your network's proxy refused the connection to Norrel."]],
    ['proxy_auth', {}, ["Your network's proxy needs you to sign in."]],
    ['refused', {}, ['Norrel refused the connection.']],
    ['timeout', {}, ["Norrel didn't answer in time."]],
    ['certificate', { issuer: 'Example Corp Root CA' }, [CERTIFICATE_UNTRUSTED, 'Issued by Example Corp Root CA']],
    ['certificate', { issuer: '' }, [CERTIFICATE_UNTRUSTED]],
    ['http', { status: 502 }, ['Norrel answered with an error (HTTP 502).']],
    ['other', {}, ["The check couldn't tell what's wrong. Copy the details for your IT team."]],
  ])('names the step %s in our words, never the native detail', async (step, extra, lines) => {
    const detail = `libsoup said: step ${step} failed badly`;
    mountDetails(async () => ({ ...base, step: step as ConnectionCheck['step'], detail, ...extra }));
    await open();
    const body = document.querySelector('.connection-details__body') as HTMLElement;
    const shown = [...body.querySelectorAll('.connection-details__line')].map((p) => p.textContent);
    expect(shown).toEqual(lines);
    expect(body.textContent).toContain('Checked api.example.test through http://proxy.corp:3128');
    expect(body.textContent).not.toContain('libsoup');
  });

  it('shows "Checking…" until the answer, and runs once per opening and per "Check again", not per render', async () => {
    let answer!: (check: ConnectionCheck) => void;
    const check = vi.fn(() => new Promise<ConnectionCheck>((resolve) => (answer = resolve)));
    const fake = fakeServices({ desktop: { checkConnection: check } });
    let rerender!: () => void;
    function Host() {
      const [, setN] = useState(0);
      rerender = () => act(() => setN((n) => n + 1));
      return <ConnectionDetails />;
    }
    renderWith(fake.services, <Host />);
    await settle();
    expect(check).not.toHaveBeenCalled();

    await open();
    expect(screen.getByText('Checking…')).toBeTruthy();
    rerender();
    await settle();
    expect(check).toHaveBeenCalledTimes(1);
    answer({ ...base, step: 'timeout' });
    await settle();
    expect(screen.queryByText('Checking…')).toBeNull();
    rerender();
    await settle();
    expect(check).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'Check again' }));
    await settle();
    expect(check).toHaveBeenCalledTimes(2);
    expect(screen.getByText('Checking…')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Details' })); // closes
    await settle();
    expect(screen.queryByText('Checking…')).toBeNull();
    await open();
    expect(check).toHaveBeenCalledTimes(3);
  });

  it('copies a plain block for IT with the native detail as given and nothing of the session', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-04T09:10:11Z'));
    try {
      const services = mountDetails(async () => ({
        ...base,
        step: 'certificate',
        issuer: 'Example Corp Root CA',
        detail: 'address: https://api.example.test/api/v1\nTLS: unknown issuer',
      }));
      services.session.currentSession = () => ({ access_token: 'secret-access-token' });
      await open();
      fireEvent.click(screen.getByRole('button', { name: 'Copy details' }));
      await settle();
      expect(services.desktop.copyText).toHaveBeenCalledTimes(1);
      const text = vi.mocked(services.desktop.copyText).mock.calls[0][0];
      expect(text).toBe(
        [
          'Kelvo Time connection check',
          'Time: 2026-03-04T09:10:11.000Z',
          'App version: 1.4.2',
          'API host: api.example.test',
          'Proxy: http://proxy.corp:3128',
          'Step: certificate',
          'Issuer: Example Corp Root CA',
          'address: https://api.example.test/api/v1\nTLS: unknown issuer',
        ].join('\n'),
      );
      expect(text).not.toContain('secret-access-token');
      expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it('says so plainly when the check cannot run or the clipboard refuses, and still offers the details', async () => {
    const services = mountDetails(() => Promise.reject('unknown command: check_connection'));
    services.desktop.copyText = vi.fn(() => Promise.reject(new Error('NotAllowedError')));
    await open();
    expect(screen.getByText(CHECK_FAILED)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Copy details' }));
    await settle();
    const text = vi.mocked(services.desktop.copyText).mock.calls[0][0];
    expect(text).toContain('API host: api.example.test\nStep: the check could not run\nunknown command: check_connection');
    expect(screen.getByText("Couldn't copy. Try again.")).toBeTruthy();
    expect(screen.queryByText('Copied')).toBeNull();
  });

  it.each<[string, unknown]>([
    ['nothing', null],
    ['a string', 'ok'],
    ['an unknown step', { step: 'dns', host: 'h', proxy: '', detail: 'x' }],
    ['no detail', { step: 'ok', host: 'h', proxy: '' }],
    ['a status that is no number', { step: 'http', host: 'h', proxy: '', detail: 'x', status: '502' }],
  ])('shows a native answer of another shape (%s) as an unnamed cause, without failing', async (_name, answer) => {
    installBridge({ invoke: async () => answer, listen: () => () => undefined });
    mountDetails(checkConnection);
    await open();
    expect(screen.getByText("The check couldn't tell what's wrong. Copy the details for your IT team.")).toBeTruthy();
  });
});

describe('the offline texts', () => {
  it.each<[string, ConnectionCheck['step'], string]>([
    ['the certificate text when the check finds the certificate', 'certificate', CERTIFICATE_UNTRUSTED],
    ['the generic text for any other cause', 'timeout', OFFLINE_NOTE],
  ])('the dashboard says %s, from one check when it goes offline', async (_name, step, text) => {
    const fake = fakeServices({ desktop: { checkConnection: vi.fn(async () => ({ ...base, step })) } });
    let setOnline!: (online: boolean) => void;
    function Host() {
      const [online, set] = useState(true);
      setOnline = set;
      return <OfflineNote online={online} />;
    }
    const view = renderWith(fake.services, <Host />);
    await settle();
    expect(view.container.textContent).toBe('');
    expect(fake.services.desktop.checkConnection).not.toHaveBeenCalled();

    act(() => setOnline(false));
    await settle();
    expect(screen.getByRole('note').textContent).toContain(text);
    act(() => setOnline(false));
    await settle();
    expect(fake.services.desktop.checkConnection).toHaveBeenCalledTimes(1);

    act(() => setOnline(true));
    await settle();
    expect(screen.queryByRole('note')).toBeNull();
    act(() => setOnline(false));
    await settle();
    expect(fake.services.desktop.checkConnection).toHaveBeenCalledTimes(2);
  });

  it('keeps the generic text when the check cannot run, and takes a certificate finding from an opened Details', async () => {
    let calls = 0;
    const fake = fakeServices({
      desktop: {
        checkConnection: vi.fn(() => (++calls === 1 ? Promise.reject('unknown command') : Promise.resolve({ ...base, step: 'certificate' as const }))),
      },
    });
    renderWith(fake.services, <OfflineNote online={false} />);
    await settle();
    expect(screen.getByRole('note').textContent).toContain(OFFLINE_NOTE);
    await open();
    expect(screen.getByRole('note').querySelector('span')?.textContent).toBe(CERTIFICATE_UNTRUSTED);
  });
});
