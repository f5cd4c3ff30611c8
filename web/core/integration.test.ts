// @vitest-environment node
// The core against the real reference backend over loopback HTTP. The
// test runner names the binary in KELVO_DEVSERVER_BIN.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import * as commands from '../native/commands';
import { ApiClient } from './api_client';
import { describeError } from './errors';
import { LocalIdentity } from './identity';
import { NoticeBus } from './notice_bus';
import { OfflineQueue } from './offline_queue';
import { SessionManager } from './session';
import { installFakeNative, type FakeNative } from './test_support/fake_bridge';
import { Transport } from './transport';
import { resolveWorkspace } from './workspace';

const BIN = process.env.KELVO_DEVSERVER_BIN;

if (!BIN) {
  describe('integration with kelvo-devserver', () => {
    it.skip('skipped: set KELVO_DEVSERVER_BIN to the kelvo-devserver binary to run these tests', () => undefined);
  });
}

/** The webview's local storage, which does not exist under Node: a Map behind the Storage interface. */
class MapStorage implements Storage {
  private map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  clear() {
    this.map.clear();
  }
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  key(index: number) {
    return [...this.map.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

interface LoggedRequest {
  method: string;
  path: string;
  idempotency_key: string | null;
  status: number;
}

describe.runIf(Boolean(BIN))('integration with kelvo-devserver', () => {
  let child: ChildProcess;
  let dir: string;
  let base: string;
  let native: FakeNative;
  let session: SessionManager;
  let identity: LocalIdentity;
  let api: ApiClient;
  let queue: OfflineQueue;
  let notices: string[];

  const control = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(`${base}/control/${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    expect(res.ok).toBe(true);
    return res.json();
  };
  const logged = async (): Promise<LoggedRequest[]> => (await control('GET', 'requests')).requests;

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'kelvo-core-it-'));
    child = spawn(BIN!, ['--port', '0', '--db', join(dir, 'devserver.sqlite')], { stdio: ['ignore', 'pipe', 'inherit'] });
    base = await new Promise<string>((resolve, reject) => {
      let out = '';
      child.stdout!.on('data', (chunk) => {
        out += chunk;
        const m = /listening on (127\.0\.0\.1:\d+)/.exec(out);
        if (m) resolve(`http://${m[1]}`);
      });
      child.on('exit', (code) => reject(new Error(`kelvo-devserver exited with ${code}: ${out}`)));
    });
  });

  afterAll(() => {
    child?.kill();
    rmSync(dir, { recursive: true, force: true });
  });

  beforeEach(async () => {
    await control('POST', 'reset');
    native = installFakeNative();
    identity = new LocalIdentity(new MapStorage(), 'kelvo-ai');
    session = new SessionManager({
      supabaseUrl: base,
      supabaseAnonKey: 'dev-anon-key',
      authCallback: 'kelvo://auth/callback',
      keychain: { get: commands.keychainGet, set: commands.keychainSet, delete: commands.keychainDelete },
    });
    const transport = new Transport({ apiBaseUrl: `${base}/api/v1`, session, identity });
    api = new ApiClient({ transport });
    const bus = new NoticeBus();
    notices = [];
    bus.subscribe((text) => notices.push(text));
    queue = new OfflineQueue({
      transport,
      identity,
      notices: bus,
      isOnline: () => true,
      outbox: {
        enqueue: commands.outboxEnqueue,
        listPending: commands.outboxListPending,
        remove: commands.outboxRemove,
        count: commands.outboxCount,
        incrementAttempts: commands.outboxIncrementAttempts,
      },
    });
  });

  const signIn = async () => {
    await session.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    await resolveWorkspace(api, identity);
  };

  it('signs in, keeps the refresh token in the keychain and loads the profile', async () => {
    const s = await session.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    expect(native.keychain.get('refresh_token')).toBe(s.refresh_token);
    await signIn();
    const me = await api.getMe();
    expect(me.employee.full_name).toBeTruthy();
    expect(me.desktop_agent.activityTracking.mode).toBeTruthy();
  });

  it('a browser sign-in survives a restart between sending the link and opening it', async () => {
    await session.sendMagicLink('demo@norrel.test');
    const verifier = native.keychain.get('pkce_code_verifier');
    expect(verifier).toBeTruthy();
    const { links } = await control('GET', 'magic-links');
    const opened = await fetch(links.at(-1).link, { redirect: 'manual' });
    const callback = opened.headers.get('location')!;
    expect(session.isAuthCallbackUrl(callback)).toBe(true);

    const restarted = new SessionManager({
      supabaseUrl: base,
      supabaseAnonKey: 'dev-anon-key',
      authCallback: 'kelvo://auth/callback',
      keychain: { get: commands.keychainGet, set: commands.keychainSet, delete: commands.keychainDelete },
    });
    const signedIn = await restarted.completeBrowserSignIn(callback);
    expect(signedIn?.access_token).toBeTruthy();
    expect(native.keychain.has('pkce_code_verifier')).toBe(false);
    expect(native.keychain.get('refresh_token')).toBe(signedIn?.refresh_token);
  });

  it('a wrong password is described as incorrect credentials', async () => {
    const error = await session.passwordSignIn('demo@norrel.test', 'nope').catch((e: Error) => e);
    expect(describeError((error as Error).message).title).toBe('Incorrect email or password');
  });

  it('after the tokens expire, a request refreshes once and is retried', async () => {
    await signIn();
    const before = native.keychain.get('refresh_token');
    await control('POST', 'expire-tokens');
    await control('POST', 'reset');
    const me = await api.getMe();
    expect(me.workspace.slug).toBeTruthy();
    const seen = await logged();
    expect(seen.filter((r) => r.path === '/api/v1/me').map((r) => r.status)).toEqual([401, 200]);
    expect(seen.filter((r) => r.path === '/auth/v1/token')).toHaveLength(1);
    expect(native.keychain.get('refresh_token')).not.toBe(before);
  });

  it('a punch goes out at once when the API answers', async () => {
    await signIn();
    const type = (await api.getAttendanceToday()).is_punched_in ? 'out' : 'in';
    expect(await queue.punchAttendance(type, 'office')).toBe('online');
    const [post] = (await logged()).filter((r) => r.path === '/api/v1/attendance');
    const { applied } = await control('GET', 'applied');
    expect(post.idempotency_key).toMatch(/^attendance_punch-/);
    expect(applied.filter((a: { idempotency_key: string }) => a.idempotency_key === post.idempotency_key)).toHaveLength(1);
    expect(native.outbox).toHaveLength(0);
  });

  it('punches made while the API is down are queued, then replayed in order, each key seen once', async () => {
    await signIn();
    // The server's state outlives each test: punch the way that is valid from where it stands.
    const order: Array<'in' | 'out'> = (await api.getAttendanceToday()).is_punched_in ? ['out', 'in'] : ['in', 'out'];
    await control('POST', 'reset');
    await control('POST', 'down');
    for (const type of order) expect(await queue.punchAttendance(type, 'office')).toBe('queued');
    expect(notices).toEqual(['Offline — action queued for sync.', 'Offline — action queued for sync.']);
    const keys = native.outbox.map((i) => i.idempotency_key);

    expect(await queue.replayOutbox()).toBe(2);
    await control('POST', 'up');
    expect(await queue.replayOutbox()).toBe(0);
    expect(notices.at(-1)).toBe('Synced 2 offline actions.');

    const posts = (await logged()).filter((r) => r.method === 'POST' && r.path === '/api/v1/attendance');
    expect(posts.map((r) => r.idempotency_key)).toEqual(keys);
    const { applied } = await control('GET', 'applied');
    const appliedKeys = applied.map((a: { idempotency_key: string }) => a.idempotency_key);
    expect(appliedKeys.filter((k: string) => keys.includes(k))).toEqual(keys);
  });
});
