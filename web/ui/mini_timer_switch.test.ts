import { afterEach, describe, expect, it, vi } from 'vitest';
import { friendlyMessage } from '../core/errors';
import { CREATE_TIMED_OUT, WindowSwitcher, miniWindowOptions } from './mini_timer_switch';
import { fakeWindows } from './test_support/fake_services';

afterEach(() => vi.useRealTimers());

function setup(creation?: Parameters<typeof fakeWindows>[0]) {
  const fake = fakeWindows(creation);
  const notices: string[] = [];
  const switcher = new WindowSwitcher({
    windows: fake.ops,
    publishError: (text) => notices.push(text),
    friendlyMessage: (raw) => friendlyMessage(raw),
    pageUrl: () => ({ origin: 'kelvo-app://localhost', pathname: '/' }),
  });
  const state = (label: string) => {
    const w = fake.windows.get(label);
    return w && { visible: w.visible, focused: w.focused, onTop: w.onTop };
  };
  return { ...fake, notices, switcher, state };
}

describe('toggleMiniTimer', () => {
  it('creates the mini timer on the first collapse as a small, borderless, always-on-top page of our own', async () => {
    const t = setup();
    await t.switcher.toggleMiniTimer();
    const options = t.windows.get('mini-timer')!.options!;
    // The same page of our origin, opened on the hash the page starts the mini view for.
    const url = new URL(options.url, 'kelvo-app://localhost/');
    expect([url.protocol, url.host, url.pathname, url.hash]).toEqual(['kelvo-app:', 'localhost', '/', '#mini-timer']);
    // A strip that floats over other windows, draws its own frame and stays out of the taskbar.
    expect(options).toMatchObject({ label: 'mini-timer', alwaysOnTop: true, decorations: false, skipTaskbar: true });
    expect(options.resizable).toBe(false);
    expect(options.width).toBeLessThan(400);
    expect(options.height).toBeLessThan(options.width);
    expect(t.state('mini-timer')).toEqual({ visible: true, focused: true, onTop: true });
    expect(t.state('main')!.visible).toBe(false);
    expect(t.listeners.get('window://created')!.size + t.listeners.get('window://error')!.size).toBe(0);
  });

  it('later collapses show the same window again, or hide it when both windows are shown', async () => {
    const t = setup();
    await t.switcher.toggleMiniTimer();
    await t.switcher.expandToMain();
    expect([t.state('main'), t.state('mini-timer')!.visible]).toEqual([{ visible: true, focused: true, onTop: true }, false]);
    await t.switcher.toggleMiniTimer();
    expect([t.state('main')!.visible, t.state('mini-timer')]).toEqual([false, { visible: true, focused: true, onTop: true }]);
    // Main brought back through the tray while the mini timer is shown.
    await t.switcher.showMain();
    await t.switcher.toggleMiniTimer();
    expect([t.state('main'), t.state('mini-timer')!.visible]).toEqual([{ visible: true, focused: true, onTop: true }, false]);
    expect(t.calls.filter((c) => c.startsWith('create'))).toHaveLength(1);
  });

  it.each([
    ['an error event', 'error' as const, "a window can only show the application's own pages"],
    ['a refused request', 'refused' as const, 'webview|create_webview_window not allowed on window "main"'],
  ])('publishes the described failure on %s and leaves the main window shown', async (_, creation, text) => {
    const t = setup(creation);
    await expect(t.switcher.toggleMiniTimer()).rejects.toThrow();
    expect(t.notices).toEqual([friendlyMessage(text)]);
    expect(t.state('main')!.visible).toBe(true);
  });

  it('gives up after 8 s without an outcome', async () => {
    vi.useFakeTimers();
    const t = setup('silent');
    const done = t.switcher.toggleMiniTimer().then(() => 'opened', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(7_999);
    expect(t.notices).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await done).toBe(CREATE_TIMED_OUT);
    expect(t.notices).toEqual([friendlyMessage('Compact timer bar did not open in time')]);
    expect(t.state('main')!.visible).toBe(true);
  });
});

describe('window operations', () => {
  it('do nothing on a window that does not exist yet', async () => {
    const t = setup();
    await t.switcher.hideMiniTimer();
    await t.switcher.setMiniTimerOnTop(false);
    await t.switcher.dragMiniTimer();
    expect(t.calls).toEqual([]);
  });

  it('pin state reaches the mini timer window', async () => {
    const t = setup();
    await t.switcher.toggleMiniTimer();
    await t.switcher.setMiniTimerOnTop(false);
    expect(t.state('mini-timer')!.onTop).toBe(false);
  });

  it('the page URL keeps only the path, query and hash dropped', () => {
    expect(miniWindowOptions({ origin: 'kelvo-app://localhost', pathname: '/index.html' }).url).toBe('/index.html#mini-timer');
  });
});
