import { afterEach, describe, expect, it } from 'vitest';
import { installBridge, type Bridge, type EventHandler } from '../native/bridge';
import { listenForDeepLinks } from './deep_link_listener';

// A stand-in for the shell's side of the bridge (the native process cannot
// run under the unit test runner): it keeps the last delivery, as the shell
// does, and sends later deliveries as events.
function fakeShell(held: string[] | null | (() => never)) {
  let listener: EventHandler | null = null;
  const bridge: Bridge = {
    invoke: async (cmd) => {
      if (cmd !== 'plugin:deep-link|get_current') throw `unexpected ${cmd}`;
      return typeof held === 'function' ? held() : held;
    },
    listen: (_event, handler) => {
      listener = handler;
      return () => (listener = null);
    },
  };
  installBridge(bridge);
  return {
    deliver(urls: string[]) {
      held = urls;
      listener?.({ event: 'deep-link://new-url', payload: urls });
    },
    get listening() {
      return listener !== null;
    },
  };
}

afterEach(() => installBridge(null));

describe('listenForDeepLinks', () => {
  it('hands over a URL that arrived before the page subscribed', async () => {
    const callback = 'kelvo://auth/callback?code=cold-start';
    fakeShell([callback]);
    const got: string[][] = [];
    await listenForDeepLinks((urls) => got.push(urls));
    expect(got).toEqual([[callback]]);
  });

  it('does not hand over the held URL again when an event brought it while the page subscribed', async () => {
    const callback = 'kelvo://auth/callback?code=early';
    let listener: EventHandler | null = null;
    const bridge: Bridge = {
      invoke: async () => {
        // The delivery lands between the subscription and the read of the held list.
        listener?.({ event: 'deep-link://new-url', payload: [callback] });
        return [callback];
      },
      listen: (_event, handler) => {
        listener = handler;
        return () => (listener = null);
      },
    };
    installBridge(bridge);
    const got: string[][] = [];
    await listenForDeepLinks((urls) => got.push(urls));
    expect(got).toEqual([[callback]]);
  });

  it('hands a held link over again when the user opens it again', async () => {
    const callback = 'kelvo://auth/callback?code=expired';
    const shell = fakeShell([callback]);
    const got: string[][] = [];
    await listenForDeepLinks((urls) => got.push(urls));
    shell.deliver([callback]);
    expect(got).toEqual([[callback], [callback]]);
  });

  it('passes every live delivery in order, a link opened again included', async () => {
    const shell = fakeShell(null);
    const got: string[][] = [];
    const stop = await listenForDeepLinks((urls) => got.push(urls));
    shell.deliver(['kelvo://auth/callback?code=a']);
    shell.deliver(['kelvo://auth/callback?code=a']);
    shell.deliver(['kelvo://auth/callback?code=b']);
    expect(got).toEqual([['kelvo://auth/callback?code=a'], ['kelvo://auth/callback?code=a'], ['kelvo://auth/callback?code=b']]);
    stop();
    expect(shell.listening).toBe(false);
  });

  it('still listens when the held URLs cannot be read', async () => {
    const shell = fakeShell(() => {
      throw 'deep-link|get_current not allowed';
    });
    const got: string[][] = [];
    await listenForDeepLinks((urls) => got.push(urls));
    shell.deliver(['kelvo://auth/callback?code=c']);
    expect(got).toEqual([['kelvo://auth/callback?code=c']]);
  });
});
